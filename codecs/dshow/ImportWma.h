// The Windows Media Audio codec.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportWma : public CImportAudio {
public:
    CImportWma();
    ~CImportWma() override;
};
