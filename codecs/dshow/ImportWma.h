// The Windows Media Audio codec.
#pragma once

#include "codecs/ImportAudio.h"

class CImportWma : public CImportAudio {
public:
    CImportWma();
    ~CImportWma() override;
};
