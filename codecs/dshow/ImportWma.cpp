#include "codecs/dshow/ImportWma.h"

CImportWma::CImportWma() {
    m_dwAudioFormat = AF_WMA;
    m_nReserved = 0;
}

CImportWma::~CImportWma() = default;
