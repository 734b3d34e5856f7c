// The AAC codec: AAC in its own files and in MP4, M4A and 3GP containers.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportAac : public CImportAudio {
public:
    CImportAac();
    ~CImportAac() override;
};
