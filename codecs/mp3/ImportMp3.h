// The MPEG audio codec: decodes layers I to III and encodes MP3.
#pragma once

#include "codecs/ImportAudio.h"

class CImportMp3 : public CImportAudio {
public:
    CImportMp3();
    ~CImportMp3() override;
};
