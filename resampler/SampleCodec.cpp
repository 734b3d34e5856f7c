#include "resampler/SampleCodec.h"

#include <cmath>

namespace resampler {

namespace {

constexpr float kInverse8 = 1.0f / 127.0f;
constexpr float kInverse16 = 1.0f / 32767.0f;
constexpr float kInverse24 = 1.0f / 8388607.0f;
constexpr float kInverse32 = 1.0f / 2147483648.0f;

// v·scale rounded half away from zero, then clipped to [low, high]. Clipping in floating point first keeps
// the conversion to an integer defined for any value.
inline std::int32_t Quantise(float v, double scale, double low, double high) {
    double x = static_cast<double>(v) * scale;
    x = x >= 0.0 ? x + 0.5 : x - 0.5;
    if (!(x >= low)) x = std::isnan(x) ? 0.0 : low;
    if (x > high) x = high;
    return static_cast<std::int32_t>(x);
}

}  // namespace

float DecodeSample(const std::uint8_t* p, int bytes) {
    switch (bytes) {
    case 1:
        return static_cast<float>(static_cast<int>(p[0]) - 128) * kInverse8;
    case 2:
        return static_cast<float>(static_cast<std::int16_t>(p[0] | (p[1] << 8))) * kInverse16;
    case 3: {
        std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
        if (p[2] & 0x80) s -= 1 << 24;
        return static_cast<float>(s) * kInverse24;
    }
    default: {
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
        for (std::size_t i = 0; i < count; ++i)
            out[i] = static_cast<float>(static_cast<std::int16_t>(in[2 * i] | (in[2 * i + 1] << 8))) * kInverse16;
        break;
    default:
        for (std::size_t i = 0; i < count; ++i) out[i] = DecodeSample(in + i * bytes, bytes);
        break;
    }
}

void QuantiseSample(float v, int bytes, std::uint8_t* p) {
    switch (bytes) {
    case 1:
        p[0] = static_cast<std::uint8_t>(Quantise(v, 127.0, -128.0, 127.0) + 128);
        break;
    case 2: {
        const auto s = static_cast<std::uint32_t>(Quantise(v, 32767.0, -32768.0, 32767.0));
        p[0] = static_cast<std::uint8_t>(s);
        p[1] = static_cast<std::uint8_t>(s >> 8);
        break;
    }
    default: {
        const auto s = static_cast<std::uint32_t>(Quantise(v, 8388607.0, -8388608.0, 8388607.0));
        p[0] = static_cast<std::uint8_t>(s);
        p[1] = static_cast<std::uint8_t>(s >> 8);
        p[2] = static_cast<std::uint8_t>(s >> 16);
        break;
    }
    }
}

void QuantiseSamples(const float* in, std::size_t count, int bytes, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) QuantiseSample(in[i], bytes, out + i * bytes);
}

}  // namespace resampler
