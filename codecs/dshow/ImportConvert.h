// The generic converter for anything the platform plays.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportConvert : public CImportAudio {
public:
    CImportConvert();
    ~CImportConvert() override;
};
