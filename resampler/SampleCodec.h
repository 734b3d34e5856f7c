// The sample rules that every conversion path shares: input samples of 1 to 4 bytes become floats, and
// floats become output samples of 1 to 3 bytes, rounded half away from zero and then clipped. No dither,
// no gain.
#pragma once

#include <cstddef>
#include <cstdint>

namespace resampler {

// Input widths are the bytes of one sample, 1 to 4, for integer PCM; these two name IEEE float samples of
// 4 and 8 bytes, which decode clipped to [-1, 1] (a NaN as 0).
constexpr int kFloat32Input = 0x104;
constexpr int kFloat64Input = 0x108;
// The bytes one input sample of a width takes.
constexpr int InputSampleBytes(int width) { return width & 0xFF; }
// True for the widths above.
constexpr bool ValidInputWidth(int width) {
    return (width >= 1 && width <= 4) || width == kFloat32Input || width == kFloat64Input;
}

// One input sample of `bytes` bytes (1 unsigned, 2 to 4 signed little-endian) as a float:
// (u - 128)·1/127, s·1/32767, s·1/8388607 or s·2^-31.
float DecodeSample(const std::uint8_t* p, int bytes);
// count samples, stored one after another, into out.
void DecodeSamples(const std::uint8_t* in, int bytes, std::size_t count, float* out);
// One channel of frames interleaved frames of `channels` samples: frame i's sample of channel into
// out[i], as DecodeSample gives it, widened where out holds doubles.
void DecodeChannel(const std::uint8_t* in, int bytes, int channels, int channel, std::size_t frames, float* out);
void DecodeChannel(const std::uint8_t* in, int bytes, int channels, int channel, std::size_t frames, double* out);

// One float as an output sample of `bytes` bytes (1 to 3): v·S (S = 127, 32767, 8388607) rounded half away
// from zero, clipped to the width's range; an 8-bit sample is stored plus 128.
void QuantiseSample(float v, int bytes, std::uint8_t* p);
void QuantiseSamples(const float* in, std::size_t count, int bytes, std::uint8_t* out);
// The same from double-precision values (the rule applies to the double value, unrounded).
void QuantiseSamples(const double* in, std::size_t count, int bytes, std::uint8_t* out);

}  // namespace resampler
