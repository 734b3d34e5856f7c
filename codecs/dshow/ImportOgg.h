// The Ogg Vorbis codec.
#pragma once

#include "codecs/ImportAudio.h"

class CImportOgg : public CImportAudio {
public:
    CImportOgg();
    ~CImportOgg() override;
};
