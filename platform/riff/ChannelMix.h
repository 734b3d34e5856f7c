// Where the channels of interleaved PCM sit, and how more channels are folded into fewer. PCM carries only a
// channel count through the system (track files, the records, the 16-bit WAV files between filters), so
// every count stands for one speaker layout in WAVE order: 3.0, quad, 5.0, 5.1, 6.1 and 7.1 for three to
// eight channels, the layouts the decoders give for those counts. Every route that takes more channels to
// one or two mixes by the same matrix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace riff {

// Speaker positions of a WAVE channel mask (WAVEFORMATEXTENSIBLE), in WAVE channel order.
inline constexpr DWORD kSpeakerFrontLeft = 0x1;
inline constexpr DWORD kSpeakerFrontRight = 0x2;
inline constexpr DWORD kSpeakerFrontCenter = 0x4;
inline constexpr DWORD kSpeakerLowFrequency = 0x8;
inline constexpr DWORD kSpeakerBackLeft = 0x10;
inline constexpr DWORD kSpeakerBackRight = 0x20;
inline constexpr DWORD kSpeakerBackCenter = 0x100;
inline constexpr DWORD kSpeakerSideLeft = 0x200;
inline constexpr DWORD kSpeakerSideRight = 0x400;

// The channel mask that `channels` channels stand for: mono (front centre), stereo, 3.0, quad, 5.0, 5.1,
// 6.1, 7.1; 0 for any other count (no positions).
DWORD ChannelMaskOf(int channels);

// The gains that take `inChannels` channels to `outChannels` when that is a reduction to one or two,
// gains[out * inChannels + in]; empty otherwise. Into two: each front channel to its own side at full
// level, the centre and each surround at -3 dB (1/sqrt 2) into its side (a centre one into both), the
// back centre at -6 dB into both, the low-frequency channel dropped; a channel without a position (past
// eight) counts as a centre. Into one: the mean of those two sides, so stereo becomes (L+R)/2.
std::vector<double> DownmixGains(int inChannels, int outChannels);

// Mixes `frames` frames of interleaved 16-bit samples of `inChannels` into `outChannels` by `gains` (as
// DownmixGains gives them), rounding half away from zero and clipping to the 16-bit range.
void MixFrames(const std::vector<double>& gains, const std::int16_t* in, int inChannels, std::size_t frames,
               std::int16_t* out, int outChannels);

}  // namespace riff
