// The AMR narrow-band codec, which also handles QCP files.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportAmr : public CImportAudio {
public:
    CImportAmr();
    ~CImportAmr() override;
};
