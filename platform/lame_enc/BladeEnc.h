// The Blade-style MP3 encoder interface of liblame_enc.so ("lame_enc.dll"): the configuration record and the
// six entry points, with C linkage. The MP3 codec loads the library by name and resolves the entry points by
// these exact names; the function pointer types below are what it casts them to.
#pragma once

#include "platform/win32/WinTypes.h"

// Result codes: 0 is success.
#define BE_ERR_SUCCESSFUL 0x00000000u
#define BE_ERR_INVALID_FORMAT 0x00000001u
#define BE_ERR_INVALID_FORMAT_PARAMETERS 0x00000002u
#define BE_ERR_NO_MORE_HANDLES 0x00000003u
#define BE_ERR_INVALID_HANDLE 0x00000004u
#define BE_ERR_BUFFER_TOO_SMALL 0x00000005u

// Configuration kinds (BE_CONFIG::dwConfig). An MP3 configuration is constant bit rate at wBitrate and
// leaves every byte after bOriginal unread; the rate-mode kind is the same configuration with the two
// bytes after bOriginal read as well (byRateMode, byVbrQuality), so that a caller that fills only the first
// 27 bytes keeps its constant bit rate whatever the rest of the record holds.
#define BE_CONFIG_MP3 0u
#define BE_CONFIG_MP3_RATE_MODE 0x5652u

// Rate modes (BE_CONFIG::format.mp3.byRateMode, read in a BE_CONFIG_MP3_RATE_MODE configuration).
#define BE_MP3_RATE_CBR 0  // constant: wBitrate kbit/s
#define BE_MP3_RATE_VBR 1  // variable, by quality byVbrQuality: 0 (best) to 9, as lame's -V; wBitrate unread
#define BE_MP3_RATE_ABR 2  // variable about an average of wBitrate kbit/s

// Channel modes (BE_CONFIG::format.mp3.byMode).
#define BE_MP3_MODE_STEREO 0
#define BE_MP3_MODE_JSTEREO 1
#define BE_MP3_MODE_DUALCHANNEL 2
#define BE_MP3_MODE_MONO 3

using BE_ERR = DWORD;
// A stream handle: a 32-bit number that names one open encoder stream inside the library.
using HBE_STREAM = DWORD;

#pragma pack(push, 1)
// The encoder configuration, little-endian, without gaps. An MP3 configuration uses the first 27 bytes, a
// rate-mode one the first 29; the rest of the record belongs to other configuration kinds and is not read
// for them.
struct BE_CONFIG {
    DWORD dwConfig;  // 0: configuration kind
    union {
        struct {
            DWORD dwSampleRate;  // 4: rate of the PCM handed over, Hz
            BYTE byMode;         // 8: BE_MP3_MODE_*
            WORD wBitrate;       // 9: kbit/s
            BOOL bPrivate;       // 11: private bit of the frame header
            BOOL bCRC;           // 15: CRC protection
            BOOL bCopyright;     // 19: copyright bit of the frame header
            BOOL bOriginal;      // 23: original bit of the frame header
            BYTE byRateMode;     // 27: BE_MP3_RATE_*, in a BE_CONFIG_MP3_RATE_MODE configuration
            BYTE byVbrQuality;   // 28: 0 to 9, for BE_MP3_RATE_VBR
        } mp3;
        BYTE abOther[252];
    } format;
};
#pragma pack(pop)

static_assert(sizeof(BE_CONFIG) == 256, "BE_CONFIG is 256 bytes");
static_assert(offsetof(BE_CONFIG, format.mp3.dwSampleRate) == 4);
static_assert(offsetof(BE_CONFIG, format.mp3.byMode) == 8);
static_assert(offsetof(BE_CONFIG, format.mp3.wBitrate) == 9);
static_assert(offsetof(BE_CONFIG, format.mp3.bPrivate) == 11);
static_assert(offsetof(BE_CONFIG, format.mp3.bCRC) == 15);
static_assert(offsetof(BE_CONFIG, format.mp3.bCopyright) == 19);
static_assert(offsetof(BE_CONFIG, format.mp3.bOriginal) == 23);
static_assert(offsetof(BE_CONFIG, format.mp3.byRateMode) == 27);
static_assert(offsetof(BE_CONFIG, format.mp3.byVbrQuality) == 28);

extern "C" {
// Opens a stream. *samples: 16-bit samples (all channels) that one beEncodeChunk call takes; *bufferSize:
// minimum bytes of the output buffer of beEncodeChunk and beDeinitStream.
using BEINITSTREAM = BE_ERR (*)(const BE_CONFIG* config, DWORD* samples, DWORD* bufferSize, HBE_STREAM* stream);
// Encodes count 16-bit samples (interleaved for two channels); *produced gets the bytes written to output.
using BEENCODECHUNK = BE_ERR (*)(HBE_STREAM stream, DWORD count, const short* samples, BYTE* output, DWORD* produced);
// Flushes the last frames into output.
using BEDEINITSTREAM = BE_ERR (*)(HBE_STREAM stream, BYTE* output, DWORD* produced);
// Ends the stream and releases everything behind the handle.
using BECLOSESTREAM = BE_ERR (*)(HBE_STREAM stream);
// Variable bit rate header of a finished file: beWriteInfoTag writes it for every stream, so nothing is left
// to write here.
using BEWRITEVBRHEADER = BE_ERR (*)(const char* path);
// Fills in the Info frame (frame count, the encoder's delay and padding; for a variable rate a Xing frame
// that also holds the byte count and the seek table) reserved at the start of the file
// that holds the stream's bytes; after beDeinitStream, before beCloseStream.
using BEWRITEINFOTAG = BE_ERR (*)(HBE_STREAM stream, const char* path);

WINAPI_EXPORT BE_ERR beInitStream(const BE_CONFIG* config, DWORD* samples, DWORD* bufferSize, HBE_STREAM* stream);
WINAPI_EXPORT BE_ERR beEncodeChunk(HBE_STREAM stream, DWORD count, const short* samples, BYTE* output, DWORD* produced);
WINAPI_EXPORT BE_ERR beDeinitStream(HBE_STREAM stream, BYTE* output, DWORD* produced);
WINAPI_EXPORT BE_ERR beCloseStream(HBE_STREAM stream);
WINAPI_EXPORT BE_ERR beWriteVBRHeader(const char* path);
WINAPI_EXPORT BE_ERR beWriteInfoTag(HBE_STREAM stream, const char* path);
}
