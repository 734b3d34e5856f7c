// The Ogg Vorbis codec.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportOgg : public CImportAudio {
public:
    CImportOgg();
    ~CImportOgg() override;
};
