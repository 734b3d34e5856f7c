// The wave-format record of WAV files: the PCM record the system fills, and the reading of a "fmt " chunk
// body in its plain form and its extensible form (WAVE_FORMAT_EXTENSIBLE, whose sub-format GUID names the
// real format and which sox and ffmpeg write for 24-bit and multichannel files).
#pragma once

#include "platform/win32/WinTypes.h"

#ifndef WAVE_FORMAT_IEEE_FLOAT
#define WAVE_FORMAT_IEEE_FLOAT 3
#endif
#ifndef WAVE_FORMAT_EXTENSIBLE
#define WAVE_FORMAT_EXTENSIBLE 0xFFFE
#endif

namespace riff {

// A PCM record with the derived fields filled: block alignment channels x bits / 8, bytes per second
// block alignment x rate, cbSize 0. Inline, as is FullSampleRate, so that the program can use them.
inline WAVEFORMATEX PcmWaveFormat(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = channels;
    wfx.nSamplesPerSec = rate;
    wfx.wBitsPerSample = bits;
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = wfx.nBlockAlign * rate;
    wfx.cbSize = 0;
    return wfx;
}

// The real sample rate of a record that keeps it twice: a 16-bit field (which cannot hold rates above
// 65535 Hz) and a 32-bit one. The 32-bit value when its low 16 bits are the 16-bit field's, else the
// 16-bit field (a caller that changed only that field asked for its value).
inline DWORD FullSampleRate(WORD rate16, DWORD rate32) {
    return rate32 != 0 && (rate32 & 0xFFFFu) == rate16 ? rate32 : rate16;
}

// What a "fmt " body says.
struct FormatRecord {
    // The stored fields, with wFormatTag taken from the sub-format of an extensible record (0 when that
    // names no wave-format tag) and cbSize 0.
    WAVEFORMATEX wfx;
    bool extensible;
    WORD validBits;     // extensible only: the bits of each sample that carry audio
    DWORD channelMask;  // extensible only
};

enum class FormatVerdict {
    Ok,
    TooShort,          // fewer than the 16 bytes every fmt body has
    ExtensionMissing,  // an extensible tag without the 22 bytes of its extension
};

// Reads a fmt body of `size` bytes (of which `available` are at `body`; the rest was not kept). The tag
// is not judged here: see IsPcmOrFloat.
FormatVerdict ReadFormatBody(const BYTE* body, DWORD size, DWORD available, FormatRecord* out);

// Integer PCM of 8, 16, 24 or 32 bits, or IEEE float of 32 or 64 bits: the sample formats every WAV reader
// of the system takes.
bool IsPcmOrFloat(WORD tag, WORD bits);

}  // namespace riff
