#include "codecs/dshow/ImportAac.h"

CImportAac::CImportAac() {
    m_dwAudioFormat = AF_AAC;
}

CImportAac::~CImportAac() = default;
