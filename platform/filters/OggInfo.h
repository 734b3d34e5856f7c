// The information interface of the in-house Ogg filter and its 24-byte record.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"

#pragma pack(push, 1)
// Zero-filled by the caller, filled by GetOggInfo. Little-endian; the reserved bytes belong to the filter
// and stay zero.
struct OggInfo {
    WORD wChannels;
    BYTE abReserved2[2];
    LONG nBitRate;     // bit/s
    WORD wSampleRate;  // the rate's low 16 bits; the output pin's format holds a higher rate in full
    BYTE abReserved10[6];
    double dDurationMs;
};
#pragma pack(pop)
static_assert(sizeof(OggInfo) == 24, "OggInfo is 24 bytes");
static_assert(offsetof(OggInfo, nBitRate) == 4 && offsetof(OggInfo, wSampleRate) == 8 &&
                  offsetof(OggInfo, dDurationMs) == 16,
              "OggInfo field offsets");

inline constexpr IID IID_IOggInfo = com::MakeGuid("AF5A50FC-4550-4660-9EAF-4C4B93AEDE44");

struct IOggInfo : IUnknown {
    COM_INTERFACE_IID(IID_IOggInfo)
    // Describes the loaded file: the first stream's channels and rate, the bit rate and the whole duration.
    virtual HRESULT GetOggInfo(OggInfo* info) = 0;
};
