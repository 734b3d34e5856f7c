#include "codecs/mp3/ImportMp3.h"

CImportMp3::CImportMp3() {
    m_dwAudioFormat = AF_MP3;
}

CImportMp3::~CImportMp3() = default;
