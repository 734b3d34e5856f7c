// The interfaces of the in-house encoder filter "Tamrel Encoder" and the records given to them.
#pragma once

#include "platform/com/Unknown.h"

// Settings, given before the encoder is connected: five 32-bit fields.
struct EncoderSettings {
    LONG nOutputKind;  // ENCODER_KIND_*
    LONG nReserved1;   // 0
    LONG nCodingCode;  // 1 with M4A and AAC, 2 with AMR (ENCODER_CODING_QCP: the QCP layout), 3 with WAV
    LONG nReserved2;   // 0
    LONG nConstant;    // 1
};
static_assert(sizeof(EncoderSettings) == 20, "EncoderSettings is five 32-bit fields");

#define ENCODER_KIND_M4A 2
#define ENCODER_KIND_AAC 3
#define ENCODER_KIND_AMR 4
#define ENCODER_KIND_WAV 5

// The coding code that asks kind 4 for QCELP-13K in a QCP file rather than AMR (a ".qcp" name asks as well).
#define ENCODER_CODING_QCP 4

// Bit rate: the first field in bit/s (AAC, M4A; QCP: 14000 for every frame at full rate, anything else a
// variable rate), the second the AMR mode index 0 to 7 (AMR).
struct EncoderBitrate {
    LONG nBitRate;
    LONG nAmrMode;
};
static_assert(sizeof(EncoderBitrate) == 8, "EncoderBitrate is two 32-bit fields");

// Events the encoder puts on the graph's queue; the first parameter is the position written, in ms.
#define EC_ENCODER_PROGRESS 0x8001  // while it writes, at least every 100 ms of audio
#define EC_ENCODER_COMPLETE 0x8002  // once, as it completes its file

inline constexpr IID IID_IEncoderSettings = com::MakeGuid("098DD8E4-BA78-4C56-BE28-295AAD74B887");
inline constexpr IID IID_IEncoderBitrate = com::MakeGuid("EAE8BF68-0128-4F63-A131-D67BB0715A9E");
inline constexpr IID IID_IEncoderControl = com::MakeGuid("CE0A9A70-614C-41BC-B6A7-4F02101E3048");
inline constexpr IID IID_IEncoderStopPosition = com::MakeGuid("5B2C4E1D-8F3A-4D7B-9C61-2E0F7A4B8D35");
inline constexpr IID IID_IEncoderOutputLength = com::MakeGuid("36F93442-0D14-4E3F-A311-C9CCC54E9F3C");

struct IEncoderSettings : IUnknown {
    COM_INTERFACE_IID(IID_IEncoderSettings)
    virtual HRESULT SetSettings(const EncoderSettings* settings) = 0;
};

struct IEncoderBitrate : IUnknown {
    COM_INTERFACE_IID(IID_IEncoderBitrate)
    virtual HRESULT SetBitrate(const EncoderBitrate* bitrate) = 0;
};

struct IEncoderControl : IUnknown {
    COM_INTERFACE_IID(IID_IEncoderControl)
    // Completes the file with what was written so far; the run then ends with EC_COMPLETE.
    virtual HRESULT EndOfInput() = 0;
};

// Where the encoder ends its file. A graph runs as fast as the machine allows, so an EndOfInput sent when
// the caller sees a progress event lands seconds of audio later; a position set before the run ends the
// file exactly there.
struct IEncoderStopPosition : IUnknown {
    COM_INTERFACE_IID(IID_IEncoderStopPosition)
    // No audio past `positionMs` is written; reaching it completes the file as EndOfInput does. 0 writes
    // the whole input. Only while stopped.
    virtual HRESULT SetStopPosition(DWORD positionMs) = 0;
};

// How long the file is expected to grow, told before the run: a WAV file that may pass the 32-bit sizes
// starts with room for the ds64 chunk of RF64, which cannot be made later without moving every sample.
struct IEncoderOutputLength : IUnknown {
    COM_INTERFACE_IID(IID_IEncoderOutputLength)
    // The most sample bytes the file is expected to hold; 0 (as before any call) when that is not known.
    // Kept for every later run until changed; VFW_E_NOT_STOPPED while running.
    virtual HRESULT SetExpectedBytes(unsigned long long bytes) = 0;
};
