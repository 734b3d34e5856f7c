#include "codecs/dshow/ImportConvert.h"

CImportConvert::CImportConvert() {
    m_dwAudioFormat = AF_CONVERT;
}

CImportConvert::~CImportConvert() = default;
