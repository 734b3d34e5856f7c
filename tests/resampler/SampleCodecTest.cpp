// Sample decoding to floating point and quantisation back to 8, 16 and 24 bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "resampler/Kernels.h"
#include "resampler/SampleCodec.h"

using namespace resampler;

namespace {

// The number of bytes is also the sample width handed to the decoder, so a case states it just
// once.
struct DecodeCase {
    std::vector<std::uint8_t> bytes;
    float value;
};

// Values are compared exactly, without a tolerance. That is why some expectations multiply by a
// reciprocal instead of dividing: the two can differ in the last bit of a float. The lowest 8-bit
// code decodes below -1 (-128/127 is about -1.008), whereas the lowest 32-bit code gives exactly
// -1.
TEST(SampleCodec, DecodingTable) {
    const DecodeCase cases[] = {
        {{0}, -128.0f / 127.0f},
        {{128}, 0.0f},
        {{255}, 1.0f},
        {{0xFF, 0x7F}, 1.0f},
        {{0x00, 0x80}, -32768.0f * (1.0f / 32767.0f)},
        {{0x01, 0x00}, 1.0f / 32767.0f},
        {{0xFF, 0xFF, 0x7F}, 1.0f},
        {{0x00, 0x00, 0x80}, -8388608.0f * (1.0f / 8388607.0f)},  // the sign comes from the third byte
        {{0xFF, 0xFF, 0xFF}, -1.0f / 8388607.0f},
        {{0x00, 0x00, 0x00, 0x80}, -1.0f},
        {{0x00, 0x00, 0x00, 0x40}, 0.5f},
    };
    for (const auto& c : cases) {
        const int bytes = static_cast<int>(c.bytes.size());
        EXPECT_EQ(DecodeSample(c.bytes.data(), bytes), c.value) << bytes << " bytes";
        float bulk = 0;
        DecodeSamples(c.bytes.data(), bytes, 1, &bulk);
        EXPECT_EQ(bulk, c.value);
    }
}

// IEEE float input decodes clipped to [-1, 1]; a NaN reads as silence.
TEST(SampleCodec, FloatInputIsClipped) {
    // memcpy carries the float's bit pattern over unchanged, which also keeps the NaN a NaN.
    auto f32 = [](float v) {
        std::vector<std::uint8_t> b(4);
        std::memcpy(b.data(), &v, 4);
        return b;
    };
    auto f64 = [](double v) {
        std::vector<std::uint8_t> b(8);
        std::memcpy(b.data(), &v, 8);
        return b;
    };
    // `width` is a code rather than a byte count: a 32-bit float and a 32-bit integer both take
    // four bytes but must decode differently. InputSampleBytes turns the code back into a size,
    // which the loop compares with the bytes supplied.
    const struct {
        std::vector<std::uint8_t> bytes;
        int width;
        float value;
    } cases[] = {
        {f32(-0.25f), kFloat32Input, -0.25f}, {f32(1.5f), kFloat32Input, 1.0f},
        {f32(-7.0f), kFloat32Input, -1.0f},   {f32(std::nanf("")), kFloat32Input, 0.0f},
        {f64(0.125), kFloat64Input, 0.125f},  {f64(-2.0), kFloat64Input, -1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeSample(c.bytes.data(), c.width), c.value);
        // 9 lies outside the clipped range, so a bulk decode that wrote nothing would fail the
        // comparison.
        float bulk = 9;
        DecodeSamples(c.bytes.data(), c.width, 1, &bulk);
        EXPECT_EQ(bulk, c.value);
        EXPECT_EQ(InputSampleBytes(c.width), static_cast<int>(c.bytes.size()));
    }
}

struct QuantiseCase {
    float value;
    int bytes;
    std::int32_t stored;  // as a signed value (8-bit: before adding 128)
};

// Reads a little-endian sample back as a signed value, so expectations can be written as plain
// numbers. Any width other than 1 or 2 is read as three bytes, whose top bit is the sign: FF FF FF
// is 16777215 - 16777216 = -1.
std::int32_t Stored(const std::uint8_t* p, int bytes) {
    if (bytes == 1) return static_cast<std::int32_t>(p[0]) - 128;
    if (bytes == 2) return static_cast<std::int16_t>(p[0] | (p[1] << 8));
    std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
    return (p[2] & 0x80) ? s - (1 << 24) : s;
}

// The scale is the largest positive code, so -1.0 gives -32767 at 16 bits, and the lowest code is
// reached just by values beyond -1. For example 1.5 scales to 49150.5 and is clipped to 32767.
TEST(SampleCodec, QuantisationRoundsHalfAwayFromZeroThenClips) {
    const QuantiseCase cases[] = {
        {0.0f, 2, 0},       {1.0f, 2, 32767},         {-1.0f, 2, -32767},
        {0.5f, 2, 16384},  // 16383.5: half a step rounds away from zero
        {-0.5f, 2, -16384}, {0.49f / 32767.0f, 2, 0}, {-128.0f / 127.0f, 2, -32768},  // -33025 before clipping
        {1.5f, 2, 32767},   {-1.5f, 1, -128},         {1.0f, 1, 127},
        {0.5f, 1, 64},                                                      // 63.5 rounds away from zero
        {1.0f, 3, 8388607}, {-2.0f, 3, -8388608},     {0.25f, 3, 2097152},  // 2097151.75
    };
    for (const auto& c : cases) {
        // Three bytes hold the widest output; narrower ones leave the rest zero.
        std::uint8_t out[3] = {};
        QuantiseSample(c.value, c.bytes, out);
        EXPECT_EQ(Stored(out, c.bytes), c.stored) << c.value << " to " << c.bytes << " bytes";
    }
}

// Byte 0 decodes to slightly below -1, so its -32768 comes from the clip and not from the scale.
// Byte 255 decodes to exactly 1 and reaches 32767 unclipped.
TEST(SampleCodec, EightBitInputToSixteenBits) {
    const std::uint8_t in[3] = {0, 128, 255};
    float v[3];
    DecodeSamples(in, 1, 3, v);
    std::uint8_t out[6];
    QuantiseSamples(v, 3, 2, out);
    EXPECT_EQ(Stored(out, 2), -32768);
    EXPECT_EQ(Stored(out + 2, 2), 0);
    EXPECT_EQ(Stored(out + 4, 2), 32767);
}

// Runs of doubles go through the kernel set's vectors eight at a time: every set gives what the
// one-sample rule gives, at the rounding and clipping edges, for NaN and both zeros, in and past the runs.
TEST(SampleCodec, SixteenBitRunsFollowTheOneSampleRuleInEveryKernelSet) {
    // One 16-bit step, so that the values below can sit exactly on or just beside a rounding edge.
    const double lsb = 1.0 / 32767;
    std::vector<double> v = {
        0.0,   -0.0,   0.5 * lsb, -0.5 * lsb, 0.49999 * lsb, -0.49999 * lsb, 1.0,  -1.0,  1.0 + lsb, -1.0 - 2 * lsb,
        1e300, -1e300, NAN,       -NAN,       32766.5 * lsb, -32767.5 * lsb, 0.25, -0.25, 1e-30,     -3.5 * lsb};
    // The 13 sine values bring the list to 33: four full groups of eight and one sample left over.
    // Their growing amplitude takes some of them past full scale.
    for (int i = 0; i < 13; ++i) v.push_back(std::sin(0.37 * i) * (1.0 + 0.1 * i));
    std::vector<std::uint8_t> one(2 * v.size());
    // The reference is made with calls of one sample, too short to fill a vector of eight.
    for (std::size_t i = 0; i < v.size(); ++i) QuantiseSamples(&v[i], 1, 2, one.data() + 2 * i);
    for (const auto choice : {KernelChoice::Generic, KernelChoice::Avx2, KernelChoice::Automatic}) {
        // A set that SelectKernels refuses is passed over, so the test still covers the others.
        if (!SelectKernels(choice)) continue;
        std::vector<std::uint8_t> runs(2 * v.size());
        QuantiseSamples(v.data(), v.size(), 2, runs.data());
        for (std::size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(Stored(runs.data() + 2 * i, 2), Stored(one.data() + 2 * i, 2))
                << Kernels().name << ", sample " << i << " = " << v[i];
        // Two channels at once, interleaved: v as the left channel, v backwards as the right.
        const std::vector<double> right(v.rbegin(), v.rend());
        // The 0xAA filler makes a write past the finished frames visible.
        std::vector<std::uint8_t> pair(4 * v.size(), 0xAA);
        // The pair kernel handles whole groups of eight and returns how many frames it did: 32 of
        // the 33 here. The last frame is left to the caller.
        const std::size_t done = Kernels().quantise16Pair(v.data(), right.data(), v.size(), pair.data());
        EXPECT_EQ(done, v.size() / 8 * 8);
        for (std::size_t i = 0; i < done; ++i) {
            EXPECT_EQ(Stored(pair.data() + 4 * i, 2), Stored(one.data() + 2 * i, 2))
                << Kernels().name << ", frame " << i;
            // The right channel runs backwards, so frame 0 must match reference sample 32.
            // Different data per channel exposes swapped or repeated channels.
            EXPECT_EQ(Stored(pair.data() + 4 * i + 2, 2), Stored(one.data() + 2 * (v.size() - 1 - i), 2))
                << Kernels().name << ", frame " << i;
        }
        EXPECT_EQ(pair[4 * done], 0xAA);  // nothing past the frames done
    }
    // The selection outlives this test, so it is put back for whatever runs next in the process.
    SelectKernels(KernelChoice::Automatic);
}

// One channel of interleaved frames decodes as its samples one by one, for every width.
TEST(SampleCodec, ChannelOfInterleavedFramesDecodesSampleBySample) {
    for (int width : {1, 2, 3, 4, kFloat32Input, kFloat64Input}) {
        // 37 frames is not a multiple of two, four or eight, so a decoder that works in groups has
        // some left to finish.
        const int bytes = InputSampleBytes(width), channels = 3, frames = 37;
        std::vector<std::uint8_t> in(static_cast<std::size_t>(bytes * channels * frames));
        // The step of 73 is odd, so the pattern goes through all 256 byte values before it
        // repeats, and reading at a wrong offset gives different samples.
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::uint8_t>(i * 73 + 11);
        // Arbitrary bytes could form a NaN, which compares unequal even to itself, so the float
        // widths get real numbers instead.
        if (width == kFloat32Input || width == kFloat64Input)
            for (std::size_t i = 0; i < in.size(); i += static_cast<std::size_t>(bytes)) {
                const double d = std::sin(0.1 * static_cast<double>(i)) * 1.2;  // some beyond full scale
                const float f = static_cast<float>(d);
                if (width == kFloat32Input)
                    std::memcpy(&in[i], &f, 4);
                else
                    std::memcpy(&in[i], &d, 8);
            }
        for (int channel = 0; channel < channels; ++channel) {
            std::vector<float> narrow(frames);
            std::vector<double> wide(frames);
            DecodeChannel(in.data(), width, channels, channel, frames, narrow.data());
            DecodeChannel(in.data(), width, channels, channel, frames, wide.data());
            for (int i = 0; i < frames; ++i) {
                // The sample's offset counts whole frames first: frame 2, channel 1 at three bytes
                // is (2 · 3 + 1) · 3 = 21.
                const float expected =
                    DecodeSample(&in[static_cast<std::size_t>((i * channels + channel) * bytes)], width);
                ASSERT_EQ(narrow[i], expected) << width << " " << channel << " " << i;
                // The double output must equal the float result widened, so it may not carry extra
                // precision even for 64-bit input.
                ASSERT_EQ(wide[i], static_cast<double>(expected)) << width << " " << channel << " " << i;
            }
        }
    }
}

// Covers all 65536 codes. -32768 is the delicate one: it decodes to just below -1 and would come
// back as -32767 if decoding clipped integers to [-1, 1].
TEST(SampleCodec, SixteenBitSamplesSurviveTheRoundTrip) {
    for (int s = -32768; s <= 32767; ++s) {
        // The low byte comes first: -2 becomes FE FF.
        const std::uint8_t in[2] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(s >> 8)};
        std::uint8_t out[2];
        QuantiseSample(DecodeSample(in, 2), 2, out);
        ASSERT_EQ(Stored(out, 2), s);
    }
}

}  // namespace
