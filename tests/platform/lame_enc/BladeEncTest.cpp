// The encoder library, through its Blade-style entry points as the MP3 codec reaches them: loaded by name,
// configured through the record's bytes, its output decoded independently.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/lame_enc/BladeEnc.h"
#include "platform/tag/MpegHeader.h"
#include "platform/win32/Library.h"
#include "support/TestFiles.h"
#include "tests/codecs/mp3/Mp3TestSupport.h"

namespace {

// Loads the library anew for each test and looks up its functions by name. Encode takes a stream
// through the whole order of calls: init, encode for each chunk, deinit, the info tag, close.
// Tests about errors or several streams call the function pointers themselves.
class BladeEnc : public ::testing::Test {
protected:
    void SetUp() override {
        m_module = LoadLibraryW(CString("lame_enc.dll"));
        ASSERT_NE(m_module, nullptr) << "liblame_enc.so is built beside the library";
        // GetProcAddress gives an untyped address, so the compiler cannot check these casts. The
        // types must agree with the library's real signatures.
        init = reinterpret_cast<BEINITSTREAM>(GetProcAddress(m_module, "beInitStream"));
        encode = reinterpret_cast<BEENCODECHUNK>(GetProcAddress(m_module, "beEncodeChunk"));
        deinit = reinterpret_cast<BEDEINITSTREAM>(GetProcAddress(m_module, "beDeinitStream"));
        close = reinterpret_cast<BECLOSESTREAM>(GetProcAddress(m_module, "beCloseStream"));
        writeInfo = reinterpret_cast<BEWRITEINFOTAG>(GetProcAddress(m_module, "beWriteInfoTag"));
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null pointer.
        ASSERT_TRUE(init && encode && deinit && close && writeInfo);
        EXPECT_NE(GetProcAddress(m_module, "beWriteVBRHeader"), nullptr);
    }
    void TearDown() override {
        // TearDown runs even when SetUp failed, so the module may be null. After this the function
        // pointers are no longer valid.
        if (m_module) FreeLibrary(m_module);
    }

    // A configuration record filled byte by byte at the documented offsets.
    static BE_CONFIG Config(DWORD rate, BYTE mode, WORD kbps, BYTE flags = 0) {
        BE_CONFIG config;
        std::memset(&config, 0xCD, sizeof config);  // the bytes past the MP3 fields are left unset
        auto* b = reinterpret_cast<BYTE*>(&config);
        // Writes the lowest byte first at any offset, aligned or not. The rate 44100 is 0xAC44, so
        // bytes 4 to 7 become 44 AC 00 00. Going by bytes also tests the record's layout, which
        // naming its fields would not.
        auto put = [b](std::size_t at, std::uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<BYTE>(value >> (8 * i));
        };
        put(0, 0, 4);
        put(4, rate, 4);
        // One byte for the mode pushes the rate to offset 9 and the four flags to 11, 15, 19 and
        // 23, none of them aligned. The last field written ends at byte 26.
        put(8, mode, 1);
        put(9, kbps, 2);
        put(11, flags & 1, 4);         // private
        put(15, (flags >> 1) & 1, 4);  // CRC
        put(19, (flags >> 2) & 1, 4);  // copyright
        put(23, (flags >> 3) & 1, 4);  // original
        return config;
    }

    // The same with the rate-mode kind: byRateMode and byVbrQuality read too.
    static BE_CONFIG RateModeConfig(DWORD rate, BYTE mode, WORD kbps, BYTE rateMode, BYTE quality) {
        // Starts from the plain record and changes the kind at offset 0 and the two bytes right
        // after the last flag, 27 and 28. The rest stays the same, which lets the two kinds be
        // compared.
        BE_CONFIG config = Config(rate, mode, kbps);
        auto* b = reinterpret_cast<BYTE*>(&config);
        const DWORD kind = BE_CONFIG_MP3_RATE_MODE;
        std::memcpy(b, &kind, 4);
        b[27] = rateMode;
        b[28] = quality;
        return config;
    }

    // Encodes interleaved PCM chunk by chunk; the whole MP3 stream.
    std::vector<std::uint8_t> Encode(const BE_CONFIG& config, const std::vector<std::int16_t>& pcm,
                                     DWORD* samplesPerCall = nullptr) {
        // The checks here are EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        DWORD samples = 0, bufferSize = 0;
        HBE_STREAM stream = 0;
        EXPECT_EQ(init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
        if (samplesPerCall) *samplesPerCall = samples;
        // The size comes from init, and the same buffer serves the chunks and the final flush. Its
        // contents are copied out after each call.
        std::vector<BYTE> buffer(bufferSize);
        std::vector<std::uint8_t> out;
        for (std::size_t at = 0; at < pcm.size(); at += samples) {
            // `samples` counts the values of all channels together, so it can step through
            // interleaved data directly. The last chunk may be shorter: 264,600 values in steps of
            // 2304 make 114 full chunks and one of 1,944.
            const auto count = static_cast<DWORD>(std::min<std::size_t>(samples, pcm.size() - at));
            DWORD produced = 0;
            EXPECT_EQ(encode(stream, count, pcm.data() + at, buffer.data(), &produced), BE_ERR_SUCCESSFUL);
            EXPECT_LE(produced, bufferSize);
            out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
        }
        DWORD produced = 0;
        // The encoder holds back samples between calls, and deinit returns the frames still
        // pending. Without appending them the end of the audio would be missing.
        EXPECT_EQ(deinit(stream, buffer.data(), &produced), BE_ERR_SUCCESSFUL);
        out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
        // This comes after deinit, when the stream is complete, and before close, because the
        // handle is still needed and close makes it invalid.
        out = WithInfoFrame(stream, out);
        EXPECT_EQ(close(stream), BE_ERR_SUCCESSFUL);
        return out;
    }

    // The stream's bytes as a file, with the Info frame the library fills in at the start.
    std::vector<std::uint8_t> WithInfoFrame(HBE_STREAM stream, const std::vector<std::uint8_t>& bytes) {
        // The library's function works on a file given by name, so the bytes go out to a scratch
        // folder and are read back before that folder's object goes out of scope.
        testsupport::ScratchDir dir;
        testsupport::WriteBytes(dir.file("stream.mp3"), bytes);
        EXPECT_EQ(writeInfo(stream, dir.file("stream.mp3").c_str()), BE_ERR_SUCCESSFUL);
        return testsupport::ReadBytes(dir.file("stream.mp3"));
    }

    // Set in SetUp and usable while the module is loaded. Within the tests these names are the
    // members, so `close(stream)` does not mean the system's close.
    BEINITSTREAM init = nullptr;
    BEENCODECHUNK encode = nullptr;
    BEDEINITSTREAM deinit = nullptr;
    BECLOSESTREAM close = nullptr;
    BEWRITEINFOTAG writeInfo = nullptr;

private:
    HMODULE m_module = nullptr;
};

TEST_F(BladeEnc, EncodesAToneThatDecodesToTheSameFrequencyAndLevel) {
    const int rate = 44100;
    const auto pcm = testsupport::SineTone(rate, 2, rate * 3, 1000.0, 0.5);
    const auto mp3 = Encode(Config(rate, BE_MP3_MODE_STEREO, 128), pcm);
    const auto decoded = mp3test::DecodeMp3(mp3);
    ASSERT_EQ(decoded.rate, rate);
    ASSERT_EQ(decoded.channels, 2);
    // An MP3 holds whole frames of 1152 samples plus the encoder's delay and padding. The
    // tolerance of 3000 leaves room for about two and a half frames.
    EXPECT_NEAR(static_cast<double>(decoded.Frames()), rate * 3.0, 3000.0);
    for (int c = 0; c < 2; ++c) {
        const auto x = mp3test::Channel(decoded.samples, 2, c, 4000);
        EXPECT_NEAR(mp3test::ToneFrequency(x, rate), 1000.0, 1.0);
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354. The ratio to it in
        // decibels must be within 0.5, which is about 6 percent in amplitude.
        EXPECT_NEAR(20 * std::log10(mp3test::Rms(x) / (0.5 / std::sqrt(2.0))), 0.0, 0.5);
    }
}

TEST_F(BladeEnc, FramesFollowTheConfiguration) {
    // `samplesPerCall` is one frame over all channels: 1152 per channel for MPEG-1 and 576 for
    // MPEG-2 and 2.5, so 2304 for stereo at 44,100 Hz and 576 for mono at 22,050 Hz. `version` is
    // ten times the MPEG version, 25 standing for 2.5.
    const struct {
        DWORD rate;
        BYTE mode;
        WORD kbps;
        BYTE flags;
        DWORD samplesPerCall;
        int version;
    } cases[] = {
        {44100, BE_MP3_MODE_STEREO, 128, 0, 2304, 10},   {48000, BE_MP3_MODE_MONO, 64, 0, 1152, 10},
        {32000, BE_MP3_MODE_STEREO, 320, 0xF, 2304, 10}, {22050, BE_MP3_MODE_MONO, 32, 0x2, 576, 20},
        {16000, BE_MP3_MODE_STEREO, 64, 0, 1152, 20},    {8000, BE_MP3_MODE_MONO, 16, 0x4, 576, 25},
        {11025, BE_MP3_MODE_STEREO, 32, 0x8, 1152, 25},
    };
    for (const auto& c : cases) {
        const int channels = c.mode == BE_MP3_MODE_MONO ? 1 : 2;
        const auto pcm = testsupport::SineTone(static_cast<int>(c.rate), channels, c.rate, 440.0, 0.3);
        DWORD samplesPerCall = 0;
        const auto mp3 = Encode(Config(c.rate, c.mode, c.kbps, c.flags), pcm, &samplesPerCall);
        EXPECT_EQ(samplesPerCall, c.samplesPerCall) << c.rate;
        // The checks below read the four header bytes directly, so a shorter result has to end the
        // test here.
        ASSERT_GE(mp3.size(), 4u);
        // This is the header of the Info frame the library filled in, so that frame must carry the
        // configured values too.
        const auto h = tamtag::ParseFrameHeader(mp3.data());
        ASSERT_TRUE(h) << c.rate;
        EXPECT_EQ(h->version, c.version) << c.rate;
        EXPECT_EQ(h->sampleRate, static_cast<int>(c.rate));
        EXPECT_EQ(h->bitrateKbps, c.kbps) << c.rate;
        EXPECT_EQ(h->layer, 3);
        EXPECT_EQ(h->channels, channels);
        EXPECT_EQ(h->crc, (c.flags & 2) != 0) << c.rate;
        EXPECT_EQ((mp3[2] & 1) != 0, (c.flags & 1) != 0) << "private bit at " << c.rate;
        EXPECT_EQ((mp3[3] & 8) != 0, (c.flags & 4) != 0) << "copyright bit at " << c.rate;
        EXPECT_EQ((mp3[3] & 4) != 0, (c.flags & 8) != 0) << "original bit at " << c.rate;
        if (c.mode == BE_MP3_MODE_STEREO) {
            // The top two bits of byte 3 are the channel mode, where 0 is stereo and 1 joint
            // stereo. The encoder must not choose joint stereo by itself.
            EXPECT_EQ(mp3[3] >> 6, 0) << "plain stereo";
        }
        const auto decoded = mp3test::DecodeMp3(mp3);
        EXPECT_EQ(decoded.rate, static_cast<int>(c.rate));
        EXPECT_NEAR(
            mp3test::ToneFrequency(mp3test::Channel(decoded.samples, channels, 0, 2000), static_cast<int>(c.rate)),
            440.0, 1.0);
    }
}

// Goes from the record to the pointers to the handles. Up to the last block no init has succeeded,
// so no handle is valid.
TEST_F(BladeEnc, RefusesBadConfigurationsAndHandles) {
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    BE_CONFIG config = Config(44100, BE_MP3_MODE_STEREO, 128);
    config.dwConfig = 1;
    EXPECT_NE(init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL) << "not an MP3 configuration";
    // Each record has one unusable value: no bit rate, a mode past the last one, no sample rate,
    // and a bit rate that MP3 does not have.
    const BE_CONFIG bad[] = {
        Config(44100, BE_MP3_MODE_STEREO, 0),
        Config(44100, 4, 128),
        Config(0, BE_MP3_MODE_MONO, 128),
        Config(44100, BE_MP3_MODE_STEREO, 999),
    };
    for (const auto& c : bad) EXPECT_NE(init(&c, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    // The record was given another kind above. It has to be valid again, or the null-pointer
    // checks would pass for the wrong reason.
    config = Config(44100, BE_MP3_MODE_STEREO, 128);
    EXPECT_NE(init(nullptr, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    EXPECT_NE(init(&config, nullptr, &bufferSize, &stream), BE_ERR_SUCCESSFUL);

    BYTE out[16384];
    DWORD produced = 0;
    const short pcm[4] = {};
    EXPECT_EQ(encode(12345, 4, pcm, out, &produced), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(deinit(12345, out, &produced), BE_ERR_INVALID_HANDLE);
    EXPECT_EQ(close(12345), BE_ERR_INVALID_HANDLE);

    ASSERT_EQ(init(&config, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
    // Zero must not be a handle, so that a variable still at its initial 0 cannot name a live
    // stream.
    EXPECT_NE(stream, 0u);
    // The handle is valid here and the samples are null, so the error must be the one for
    // parameters and not the one for handles.
    EXPECT_EQ(encode(stream, 4, nullptr, out, &produced), BE_ERR_INVALID_FORMAT_PARAMETERS);
    // Closing is allowed without deinit before it. The second close then shows that the handle is
    // not accepted again.
    EXPECT_EQ(close(stream), BE_ERR_SUCCESSFUL);
    EXPECT_EQ(close(stream), BE_ERR_INVALID_HANDLE) << "a handle is gone once closed";
}

// The bit rate of every frame after the first (the Info frame), walked by the frame headers.
std::vector<int> FrameRates(const std::vector<std::uint8_t>& mp3) {
    std::vector<int> rates;
    // The condition keeps the four bytes of a header inside the buffer. Each frame's own length
    // leads to the next one.
    for (std::size_t at = 0; at + 4 <= mp3.size();) {
        const auto h = tamtag::ParseFrameHeader(mp3.data() + at);
        // Ends the walk at anything that is not a frame. A length of zero would otherwise keep the
        // loop at the same place for good.
        if (!h || h->length <= 0) break;
        if (at > 0) rates.push_back(h->bitrateKbps);
        at += static_cast<std::size_t>(h->length);
    }
    return rates;
}

// A second of a quiet tone, then a second of loud noise: a variable rate spends few bits on the first and
// many on the second.
std::vector<std::int16_t> ToneThenNoise(int rate) {
    std::vector<std::int16_t> pcm = testsupport::SineTone(rate, 2, static_cast<std::size_t>(rate), 440.0, 0.05);
    // A fixed seed gives the same noise in each run, so the sizes compared later do not vary by
    // chance.
    std::uint32_t state = 12345;
    // Twice the rate because the samples are interleaved: one second of stereo, with different
    // noise on the two channels.
    for (int i = 0; i < 2 * rate; ++i) {
        state = state * 1664525u + 1013904223u;
        // Takes the upper 16 bits of the state, moves them to -32768..32767 and halves them. So 0
        // becomes -16384 and 65535 becomes 16383, about half of full scale.
        pcm.push_back(static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768) / 2);
    }
    return pcm;
}

TEST_F(BladeEnc, RateModesGiveVariableFramesBehindAXingFrame) {
    const int rate = 44100;
    const auto pcm = ToneThenNoise(rate);
    // The variable-rate cases leave the bit rate at 0, as the quality alone governs them. The
    // average-rate case needs its 96 kbit/s.
    const struct {
        BYTE rateMode, quality;
        WORD kbps;
    } cases[] = {{BE_MP3_RATE_VBR, 0, 0}, {BE_MP3_RATE_VBR, 2, 0}, {BE_MP3_RATE_VBR, 9, 0}, {BE_MP3_RATE_ABR, 0, 96}};
    std::vector<std::size_t> vbrSizes;
    for (const auto& c : cases) {
        const auto mp3 = Encode(RateModeConfig(rate, BE_MP3_MODE_STEREO, c.kbps, c.rateMode, c.quality), pcm);
        ASSERT_GT(mp3.size(), 1000u);
        // The first frame is the Xing frame of a variable rate, not the Info frame of a constant one.
        const auto first = tamtag::ParseFrameHeader(mp3.data());
        ASSERT_TRUE(first);
        // Only the first frame is searched, so the same four letters further on would not count.
        const std::string head(mp3.begin(), mp3.begin() + first->length);
        EXPECT_NE(head.find("Xing"), std::string::npos) << "quality " << int{c.quality};
        const std::vector<int> rates = FrameRates(mp3);
        // Two seconds are about 77 frames of 1152 samples. This also ensures that the minimum and
        // maximum below exist.
        ASSERT_GT(rates.size(), 50u);
        const auto [low, high] = std::minmax_element(rates.begin(), rates.end());
        // The quiet tone and the noise must get clearly different rates. At a constant rate the
        // two would be equal and the check would fail.
        EXPECT_GE(*high, 2 * *low) << "quality " << int{c.quality};
        // Filled in the order of the table, so the entries stand for qualities 0, 2 and 9. The
        // comparisons after the loop depend on that order.
        if (c.rateMode == BE_MP3_RATE_VBR) vbrSizes.push_back(mp3.size());
        if (c.rateMode == BE_MP3_RATE_ABR) {
            double sum = 0;
            for (const int r : rates) sum += r;
            // Every frame lasts equally long, so the plain mean of their rates is the average rate
            // of the stream. It may lie between 72 and 120.
            EXPECT_NEAR(sum / static_cast<double>(rates.size()), 96.0, 24.0);
        }
        const auto decoded = mp3test::DecodeMp3(mp3);
        EXPECT_NEAR(static_cast<double>(decoded.Frames()), 2.0 * rate, 3000.0);
    }
    // Quality 0 spends the most bits, 9 the fewest.
    EXPECT_GT(vbrSizes[0], vbrSizes[1]);
    EXPECT_GT(vbrSizes[1], vbrSizes[2]);
}

TEST_F(BladeEnc, TheRateModeKindAtAConstantRateIsThePlainConfiguration) {
    const auto pcm = ToneThenNoise(44100);
    // The quality 0xCD is far outside the range accepted for a variable rate, which shows that it
    // is ignored at a constant one. The outputs must agree byte for byte, Info frame included.
    EXPECT_EQ(Encode(RateModeConfig(44100, BE_MP3_MODE_STEREO, 128, BE_MP3_RATE_CBR, 0xCD), pcm),
              Encode(Config(44100, BE_MP3_MODE_STEREO, 128), pcm));
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM stream = 0;
    // In turn: a quality just past the last valid 9, a rate mode that does not exist, and an
    // average rate with no target. The bit rate of 0 is an error only in that last mode, since the
    // variable rate accepts it above.
    const BE_CONFIG bad[] = {
        RateModeConfig(44100, BE_MP3_MODE_STEREO, 128, BE_MP3_RATE_VBR, 10),
        RateModeConfig(44100, BE_MP3_MODE_STEREO, 128, 3, 2),
        RateModeConfig(44100, BE_MP3_MODE_STEREO, 0, BE_MP3_RATE_ABR, 0),
    };
    for (const auto& c : bad) EXPECT_NE(init(&c, &samples, &bufferSize, &stream), BE_ERR_SUCCESSFUL);
}

TEST_F(BladeEnc, StreamsAreIndependent) {
    const auto low = testsupport::SineTone(44100, 1, 44100, 300.0, 0.4);
    const auto high = testsupport::SineTone(44100, 1, 44100, 3000.0, 0.4);
    DWORD samples = 0, bufferSize = 0;
    HBE_STREAM a = 0, b = 0;
    const BE_CONFIG config = Config(44100, BE_MP3_MODE_MONO, 96);
    ASSERT_EQ(init(&config, &samples, &bufferSize, &a), BE_ERR_SUCCESSFUL);
    ASSERT_EQ(init(&config, &samples, &bufferSize, &b), BE_ERR_SUCCESSFUL);
    ASSERT_NE(a, b);
    // One buffer can serve both streams, as each result is copied out before the next call. Both
    // use the same configuration, so the sizes from the second init hold for the first as well.
    std::vector<BYTE> buffer(bufferSize);
    std::vector<std::uint8_t> outA, outB;
    // Both tones have the same length, so the bounds of `low` are right for `high` too.
    // Alternating the calls would expose any state the two streams shared.
    for (std::size_t at = 0; at < low.size(); at += samples) {
        const auto count = static_cast<DWORD>(std::min<std::size_t>(samples, low.size() - at));
        DWORD produced = 0;
        ASSERT_EQ(encode(a, count, low.data() + at, buffer.data(), &produced), BE_ERR_SUCCESSFUL);
        outA.insert(outA.end(), buffer.begin(), buffer.begin() + produced);
        ASSERT_EQ(encode(b, count, high.data() + at, buffer.data(), &produced), BE_ERR_SUCCESSFUL);
        outB.insert(outB.end(), buffer.begin(), buffer.begin() + produced);
    }
    // The pairs hold pointers, so the flushed bytes reach outA and outB and not copies. Stream `a`
    // is closed while `b` still has frames pending, which must not disturb `b`.
    for (auto [stream, out] : {std::pair{a, &outA}, std::pair{b, &outB}}) {
        DWORD produced = 0;
        ASSERT_EQ(deinit(stream, buffer.data(), &produced), BE_ERR_SUCCESSFUL);
        out->insert(out->end(), buffer.begin(), buffer.begin() + produced);
        *out = WithInfoFrame(stream, *out);
        EXPECT_EQ(close(stream), BE_ERR_SUCCESSFUL);
    }
    const auto da = mp3test::DecodeMp3(outA);
    const auto db = mp3test::DecodeMp3(outB);
    // The pitches are ten times apart, so samples that ended up in the wrong stream would move the
    // measured frequency well past the tolerance.
    EXPECT_NEAR(mp3test::ToneFrequency(mp3test::Channel(da.samples, 1, 0, 2000), 44100), 300.0, 1.0);
    EXPECT_NEAR(mp3test::ToneFrequency(mp3test::Channel(db.samples, 1, 0, 2000), 44100), 3000.0, 2.0);
}

}  // namespace
