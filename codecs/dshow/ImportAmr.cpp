#include "codecs/dshow/ImportAmr.h"

CImportAmr::CImportAmr() {
    m_dwAudioFormat = AF_AMR;
}

CImportAmr::~CImportAmr() = default;
