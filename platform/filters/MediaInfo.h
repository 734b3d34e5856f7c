// The information interface of the in-house media source filter and its 176-byte record.
#pragma once

#include <cstddef>

#include "platform/com/Unknown.h"

#pragma pack(push, 1)
// Zero-filled by the caller, filled by GetMediaInfo. Little-endian; the bytes named reserved belong to the
// filter and stay zero.
struct MediaInfo {
    BYTE abReserved0[4];
    LONG nStreamKind;  // MEDIAINFO_KIND_*
    BYTE abReserved8[96];
    BYTE bHasAudio;  // non-zero when an audio stream was found and its decoder opens
    BYTE abReserved105[43];
    WORD wChannels;
    BYTE abReserved150[2];
    DWORD dwSampleRate;
    // Frames per channel, where the filter counted them: in a stream whose file states no length (ADTS,
    // AMR), and in a WMA stream, whose ASF header's duration is not its decoded length (the header's
    // duration stays in dDurationMs); 0 where the length is the container's.
    DWORD dwFrames;
    double dDurationMs;
    DWORD dwBitRate;  // bit/s
    BYTE abReserved172[4];
};
#pragma pack(pop)
static_assert(sizeof(MediaInfo) == 176, "MediaInfo is 176 bytes");
static_assert(offsetof(MediaInfo, nStreamKind) == 4 && offsetof(MediaInfo, bHasAudio) == 104 &&
                  offsetof(MediaInfo, wChannels) == 148 && offsetof(MediaInfo, dwSampleRate) == 152 &&
                  offsetof(MediaInfo, dwFrames) == 156 && offsetof(MediaInfo, dDurationMs) == 160 &&
                  offsetof(MediaInfo, dwBitRate) == 168,
              "MediaInfo field offsets");

#define MEDIAINFO_KIND_NONE 0
#define MEDIAINFO_KIND_MP4 1
#define MEDIAINFO_KIND_AMR 2
#define MEDIAINFO_KIND_RAW_AAC 3
#define MEDIAINFO_KIND_WMA 9
#define MEDIAINFO_KIND_QCP 13
#define MEDIAINFO_KIND_OTHER 20

inline constexpr IID IID_IMediaInfo = com::MakeGuid("AE01AFBB-DF6B-4338-9F62-F84F3822C99F");

struct IMediaInfo : IUnknown {
    COM_INTERFACE_IID(IID_IMediaInfo)
    // The size of the record the filter fills (176).
    virtual HRESULT GetInfoSize(ULONG* size) = 0;
    // Opens the file on its own (no Load needed) and describes its first audio stream.
    virtual HRESULT GetMediaInfo(LPCWSTR path, MediaInfo* info) = 0;
};
