/*
 * Marks the codec object as WAV, replacing the format 0 set by the base.
 */
#include "codecs/ImportWave.h"

CImportWave::CImportWave() {
    m_dwAudioFormat = AF_WAV;
}

CImportWave::~CImportWave() = default;
