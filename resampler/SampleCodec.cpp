/*
 * Turns stored input samples into floats and floating-point results into stored output samples.
 * The block decoders pick their loop by width once per call, with direct loops for the common
 * widths and DecodeSample for the rest. The quantisers share one templated loop per output width;
 * only doubles going to 16 bits pass through the kernel set first, and the shared loop finishes
 * what it leaves. The caller provides the buffers, sized from width and count.
 */
#include "resampler/SampleCodec.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "platform/riff/LittleEndian.h"
#include "resampler/Kernels.h"

namespace resampler {

namespace {

// Up to 24 bits the scale is the largest positive code, so the lowest code lands just below -1: an
// 8-bit 0 gives -128/127, about -1.008. Integer samples are not clipped on input.
constexpr float kInverse8 = 1.0f / 127.0f;
constexpr float kInverse16 = 1.0f / 32767.0f;
constexpr float kInverse24 = 1.0f / 8388607.0f;
constexpr float kInverse32 = 1.0f / 2147483648.0f;

// x != x holds only for a NaN. The clipping happens in double, before narrowing, so a huge 64-bit
// value becomes 1 and not an infinite float.
float ClippedFloat(double x) { return x != x ? 0.0f : static_cast<float>(x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x); }

// A 16-bit little-endian sample as a float (one load on a little-endian machine, so that loops over
// samples run on vectors).
inline float Sample16(const std::uint8_t* p) {
    std::int16_t v;
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&v, p, 2);
    else
        v = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    return static_cast<float>(v) * kInverse16;
}

float DecodeFloat(const std::uint8_t* p, int width) {
    return ClippedFloat(width == kFloat64Input ? riff::GetLEFloat64(p) : riff::GetLEFloat32(p));
}

}  // namespace

float DecodeSample(const std::uint8_t* p, int bytes) {
    if (bytes == kFloat32Input || bytes == kFloat64Input) return DecodeFloat(p, bytes);
    switch (bytes) {
    case 1: return static_cast<float>(static_cast<int>(p[0]) - 128) * kInverse8;
    case 2: return Sample16(p);
    case 3: {
        std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
        // Bit 23 is the sign: the bytes FF FF FF make 16777215, and taking away 2^24 gives -1.
        if (p[2] & 0x80) s -= 1 << 24;
        return static_cast<float>(s) * kInverse24;
    }
    default: {
        // The bytes are joined as unsigned values so that the top one can be shifted by 24 without
        // reaching the sign bit of an int.
        const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
        return static_cast<float>(static_cast<std::int32_t>(u)) * kInverse32;
    }
    }
}

void DecodeSamples(const std::uint8_t* in, int bytes, std::size_t count, float* out) {
    switch (bytes) {
    case 1:
        for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * kInverse8;
        break;
    case 2:
        for (std::size_t i = 0; i < count; ++i) out[i] = Sample16(in + 2 * i);
        break;
    case kFloat32Input:
    case kFloat64Input:
        // The float widths are codes and not byte counts, so the step has to come from
        // InputSampleBytes: 0x108 gives 8. In the default branch the width is the step itself.
        for (std::size_t i = 0; i < count; ++i) out[i] = DecodeFloat(in + i * InputSampleBytes(bytes), bytes);
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) out[i] = DecodeSample(in + i * bytes, bytes);
        break;
    }
}

namespace {

// One channel of 16-bit frames `stride` bytes apart; inlined where the stride is a constant, so that the
// loop runs on vectors.
template <class Out>
[[gnu::always_inline]] inline void Decode16Run(const std::uint8_t* p, std::size_t stride, std::size_t frames,
                                               Out* out) {
    for (std::size_t i = 0; i < frames; ++i) out[i] = Sample16(p + stride * i);
}

template <class Out>
void DecodeChannelTo(const std::uint8_t* in, int bytes, int channels, int channel, std::size_t frames, Out* out) {
    const std::size_t width = static_cast<std::size_t>(InputSampleBytes(bytes));
    const std::size_t stride = width * static_cast<std::size_t>(channels);
    // With three channels of 24-bit samples, channel 1 starts at byte 3 and moves on by 9 bytes
    // per frame.
    const std::uint8_t* p = in + width * static_cast<std::size_t>(channel);
    if (bytes == 2) {
        if (channels == 1) return Decode16Run(p, 2, frames, out);
        if (channels == 2) return Decode16Run(p, 4, frames, out);
        return Decode16Run(p, stride, frames, out);
    }
    for (std::size_t i = 0; i < frames; ++i, p += stride) out[i] = DecodeSample(p, bytes);
}

}  // namespace

void DecodeChannel(const std::uint8_t* in, int bytes, int channels, int channel, std::size_t frames, float* out) {
    DecodeChannelTo(in, bytes, channels, channel, frames, out);
}

void DecodeChannel(const std::uint8_t* in, int bytes, int channels, int channel, std::size_t frames, double* out) {
    DecodeChannelTo(in, bytes, channels, channel, frames, out);
}

namespace {

// v·S rounded half away from zero (by adding a half with v's sign), then clipped to the width's range; the
// comparisons also send a NaN to the low end. Written so that the compiler can vectorise it.
template <int Bytes, class Sample>
void QuantiseRun(const Sample* in, std::size_t count, std::uint8_t* out) {
    constexpr double scale = Bytes == 1 ? 127.0 : Bytes == 2 ? 32767.0 : 8388607.0;
    constexpr double low = -scale - 1.0, high = scale;
    for (std::size_t i = 0; i < count; ++i) {
        double x = static_cast<double>(in[i]) * scale;
        // This half and the truncating cast below make the rounding: at 16 bits 0.5 scales to
        // 16383.5 and becomes 16384, and -0.5 becomes -16384.
        x += std::copysign(0.5, x);
        // The limits must be applied before the cast, because converting a double outside the
        // int32 range is undefined. Full scale 1.0 reaches 32767.5 at 16 bits and is brought back
        // to 32767.
        x = x < low ? low : x;
        x = x > high ? high : x;
        x = x == x ? x : low;  // NaN
        const auto s = static_cast<std::int32_t>(x);
        if constexpr (Bytes == 1) {
            // s lies in -128..127 after clipping, so the sum fits a byte exactly.
            out[i] = static_cast<std::uint8_t>(s + 128);
        } else if constexpr (Bytes == 2 && std::endian::native == std::endian::little) {
            const auto v = static_cast<std::int16_t>(s);
            std::memcpy(out + 2 * i, &v, 2);
        } else if constexpr (Bytes == 2) {
            out[2 * i] = static_cast<std::uint8_t>(s);
            out[2 * i + 1] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(s) >> 8);
        } else {
            const auto v = static_cast<std::uint32_t>(s);
            out[3 * i] = static_cast<std::uint8_t>(v);
            out[3 * i + 1] = static_cast<std::uint8_t>(v >> 8);
            out[3 * i + 2] = static_cast<std::uint8_t>(v >> 16);
        }
    }
}

// Turns the run-time width into a template argument, which makes the scale and the limits
// constants inside the loop.
template <class Sample>
void QuantiseAll(const Sample* in, std::size_t count, int bytes, std::uint8_t* out) {
    switch (bytes) {
    case 1: QuantiseRun<1>(in, count, out); break;
    case 2: QuantiseRun<2>(in, count, out); break;
    default: QuantiseRun<3>(in, count, out); break;
    }
}

}  // namespace

void QuantiseSamples(const float* in, std::size_t count, int bytes, std::uint8_t* out) {
    QuantiseAll(in, count, bytes, out);
}

void QuantiseSamples(const double* in, std::size_t count, int bytes, std::uint8_t* out) {
    // The 16-bit output of the converter goes mostly through the kernel set's vectors.
    const std::size_t done = bytes == 2 ? Kernels().quantise16(in, count, out) : 0;
    // done counts the leading samples the kernel has finished. The scalar loop takes the
    // remainder, or the whole block at other widths, where done is 0.
    QuantiseAll(in + done, count - done, bytes, out + done * static_cast<std::size_t>(bytes));
}

// The float pointer selects the float overload, so a single sample follows the same rounding as a
// block.
void QuantiseSample(float v, int bytes, std::uint8_t* p) { QuantiseSamples(&v, 1, bytes, p); }

}  // namespace resampler
