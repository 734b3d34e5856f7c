// Emits the inline members of CTamID3Tag and CMp3Info in libsonvey.so, so that hosts find them there by
// name as well as inline.
#include "platform/tag/TamID3Tag.h"

namespace {

struct InlineMembers {
    _music_header_t* (CTamID3Tag::*getMusicHeader)();
    CTamID3Tag& (CTamID3Tag::*assignTag)(const CTamID3Tag&);
    ID3_Tag* (CMp3Info::*getID3Tag)();
    const void* (CMp3Info::*getMP3Header)();
    CMp3Info& (CMp3Info::*assignInfo)(const CMp3Info&);
};

[[gnu::used]] const InlineMembers kInlineMembers = {
    &CTamID3Tag::GetMusicHeader, &CTamID3Tag::operator=, &CMp3Info::GetID3Tag,
    &CMp3Info::GetMP3Header,     &CMp3Info::operator=,
};

}  // namespace
