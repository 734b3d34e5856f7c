/*
 * Decodes a fmt chunk body into a record, replacing the extensible tag with the one its sub-format
 * GUID carries, so that IsPcmOrFloat can judge plain and extensible files alike.
 */
#include "platform/riff/WaveFormat.h"

#include <cstring>

#include "platform/riff/LittleEndian.h"

namespace riff {

namespace {

// The sub-format GUIDs of the extensible record are the wave-format tag in their first two bytes followed
// by these bytes (the audio base GUID 0000xxxx-0000-0010-8000-00AA00389B71 as stored).
constexpr BYTE kAudioGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr DWORD kPlainBodyBytes = 16;
constexpr DWORD kExtensibleBodyBytes = 40;
constexpr WORD kExtensionBytes = 22;

}  // namespace

FormatVerdict ReadFormatBody(const BYTE* body, DWORD size, DWORD available, FormatRecord* out) {
    *out = FormatRecord{};
    // The size is what the chunk claims and available is what the buffer holds; both must cover
    // the fields read below.
    if (size < kPlainBodyBytes || available < kPlainBodyBytes) return FormatVerdict::TooShort;
    WAVEFORMATEX& wfx = out->wfx;
    wfx.wFormatTag = GetLE16(body);
    wfx.nChannels = GetLE16(body + 2);
    wfx.nSamplesPerSec = GetLE32(body + 4);
    wfx.nAvgBytesPerSec = GetLE32(body + 8);
    wfx.nBlockAlign = GetLE16(body + 12);
    wfx.wBitsPerSample = GetLE16(body + 14);
    if (wfx.wFormatTag != WAVE_FORMAT_EXTENSIBLE) return FormatVerdict::Ok;
    // The field at byte 16 counts the extension bytes behind it: 16 + 2 + 22 makes the 40
    // required.
    if (size < kExtensibleBodyBytes || available < kExtensibleBodyBytes || GetLE16(body + 16) < kExtensionBytes)
        return FormatVerdict::ExtensionMissing;
    out->extensible = true;
    out->validBits = GetLE16(body + 18);
    out->channelMask = GetLE32(body + 20);
    const BYTE* sub = body + 24;
    // A GUID that starts 03 00 and ends in the known tail gives tag 3. Any other tail gives 0,
    // which IsPcmOrFloat refuses.
    wfx.wFormatTag = std::memcmp(sub + 2, kAudioGuidTail, sizeof kAudioGuidTail) == 0 ? GetLE16(sub) : 0;
    return FormatVerdict::Ok;
}

bool IsPcmOrFloat(WORD tag, WORD bits) {
    if (tag == WAVE_FORMAT_PCM) return bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (tag == WAVE_FORMAT_IEEE_FLOAT) return bits == 32 || bits == 64;
    return false;
}

}  // namespace riff
