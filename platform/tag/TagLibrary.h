// The entry points of libTamMp3Info.so that libsonvey.so calls, loaded on the first call of one of them
// (TagLibrary.cpp); the definitions that stand for them in libsonvey.so are in TagLibrary.cpp and, for the
// MPEG frame scanner, MpegHeaderEntries.cpp.
#pragma once

#include "platform/tag/BareStreamLength.h"
#include "platform/tag/MpegHeader.h"
#include "platform/tag/TamID3Tag.h"

#include <type_traits>

namespace tamtag {

// X(name, type, symbol) for every entry point used: the member, the type of the function that stands for it
// and the symbol of the library's definition.
#define SONVEY_TAG_ENTRIES(X)                                                                     \
    X(construct, void (*)(CTamID3Tag*), "_ZN10CTamID3TagC1Ev")                                    \
    X(destroy, void (*)(CTamID3Tag*), "_ZN10CTamID3TagD1Ev")                                      \
    X(retainState, void (*)(CTamID3Tag*), "_ZN10CTamID3Tag11RetainStateEv")                       \
    X(releaseState, void (*)(CTamID3Tag*), "_ZN10CTamID3Tag12ReleaseStateEv")                     \
    X(loadMp3, int (*)(CTamID3Tag*, CString), "_ZN10CTamID3Tag7LoadMp3E7CString")                 \
    X(loadMp3From, int (*)(CTamID3Tag*, CString, int), "_ZN10CTamID3Tag7LoadMp3E7CStringi")       \
    X(saveMp3, int (*)(CTamID3Tag*, CString, int), "_ZN10CTamID3Tag7SaveMp3E7CStringi")           \
    X(getSampleCount, DWORD (*)(const CTamID3Tag*), "_ZNK10CTamID3Tag14GetSampleCountEv")         \
    X(adtsLength, tamtag::BareStreamLength (*)(int), "_ZN6tamtag10AdtsLengthEi")                  \
    X(amrLength, tamtag::BareStreamLength (*)(int), "_ZN6tamtag9AmrLengthEi")                     \
    X(parseFrameHeader, decltype(&tamtag::ParseFrameHeader), "_ZN6tamtag16ParseFrameHeaderEPKhi") \
    X(findStreamStart, decltype(&tamtag::FindStreamStart),                                        \
      "_ZN6tamtag15FindStreamStartERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE")       \
    X(gaplessSamples, decltype(&tamtag::GaplessSamples), "_ZN6tamtag14GaplessSamplesERKNS_11StreamStartE")

struct TagEntries {
#define SONVEY_TAG_POINTER(name, type, symbol) std::type_identity_t<type> name = nullptr;
    SONVEY_TAG_ENTRIES(SONVEY_TAG_POINTER)
#undef SONVEY_TAG_POINTER
};

// Every entry point, or none (all null) when the library or one of them is missing; loaded on the first call.
const TagEntries& Tag();

}  // namespace tamtag
