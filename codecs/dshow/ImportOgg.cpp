#include "codecs/dshow/ImportOgg.h"

CImportOgg::CImportOgg() {
    m_dwAudioFormat = AF_OGG;
    m_nReserved = 0;
}

CImportOgg::~CImportOgg() = default;
