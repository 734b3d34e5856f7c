// The WAV codec: probes, loads and saves RIFF WAVE files.
#pragma once

#include "codecs/ImportAudio.h"

class CImportWave : public CImportAudio {
public:
    CImportWave();
    ~CImportWave() override;
};
