// The Opus codec through the facade: saves and WAV encodes whose length ffmpeg decodes exactly (the pre-skip
// and the last granule position), channels in WAVE order both ways against ffmpeg's libopus, the bit rate
// reaching the encoder, a stream cut from the middle of another decoded as ffmpeg's libopus decodes it, and
// the failures with their reasons.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OggPages.h"
#include "facade/AudioImport.h"
#include "platform/riff/WaveFormat.h"
#include "resampler/WaveResampler.h"
#include "support/AudioTools.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;
using testsupport::ShellQuote;

// A 16-bit WAV file of `frames` frames whose channel c holds a tone of ToneOf(c, channels) Hz; the LFE of 5.1
// to 7.1, which the encoder codes below about 120 Hz, a low one.
double ToneOf(int channel, int channels) { return channels >= 6 && channel == 3 ? 90.0 : 300.0 + 250.0 * channel; }
std::string ChannelTones(const ScratchDir& dir, const std::string& name, int rate, int channels, std::size_t frames) {
    std::vector<std::int16_t> samples(frames * static_cast<std::size_t>(channels));
    for (std::size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples[f * channels + c] = static_cast<std::int16_t>(
                8000.0 * std::sin(2 * M_PI * ToneOf(c, channels) * static_cast<double>(f) / rate));
    const std::string path = dir.file(name);
    testsupport::WriteTestWav(path, rate, channels, 16, samples);
    return path;
}

// The first line ffprobe prints for one entry of the first audio stream.
std::string Probe(const std::string& path, const std::string& entry) {
    const std::string command = "ffprobe -v error -select_streams a:0 -show_entries " + entry +
                                " -of default=noprint_wrappers=1:nokey=1 " + ShellQuote(path) + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        if (std::fgets(buffer, sizeof buffer, pipe)) out = buffer;
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The pre-skip of the OpusHead that opens the file's first page (27 header bytes and one lacing value).
int PreSkip(const std::string& path) {
    const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(path);
    if (bytes.size() < 40 || std::string(bytes.begin() + 28, bytes.begin() + 36) != "OpusHead") return -1;
    return bytes[38] | (bytes[39] << 8);
}

// The frames of `wav` once the library's converter takes it to 48 kHz, as the codec converts.
long long FramesAt48k(const ScratchDir& dir, const std::string& wav, int channels) {
    const std::string out = dir.file("at48k.wav");
    CWaveResampler resampler;
    if (!resampler.ResampleFile(CString(wav), CString(out), 48000, channels, 2)) return -1;
    return static_cast<long long>(std::filesystem::file_size(out) - 44) / (2 * channels);
}

// A host's record of `path` opened and decoded into tracks in `temp`.
struct Decoded {
    CAudioImport facade;
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> tracks;
    int opened = 0, decoded = 0;
    Decoded(const std::string& path, const std::string& temp) {
        info.strFilePath = path;
        info.strTempFolder = temp;
        opened = facade.OpenFile(CString(path), &info);
        if (opened == 1) decoded = facade.GetPCMData(&info, nullptr);
        tracks.reset(info.pTrackList);
    }
    // The tracks' frames, read back in order.
    std::vector<std::int16_t> Samples() const {
        std::vector<std::int16_t> out;
        for (CTrack* t = tracks ? tracks->GetFirst() : nullptr; t; t = t->pNext) {
            std::vector<std::int16_t> block(static_cast<std::size_t>(t->dwFrames) * t->dwChannels);
            t->Get16PCMSamples(reinterpret_cast<BYTE*>(block.data()), 0, t->dwFrames);
            out.insert(out.end(), block.begin(), block.end());
        }
        return out;
    }
};

// Saves the decoded tracks of `from` as Opus at `out`, the target record's frame count `frames` (the source's
// when -1); the save's result.
int SaveAsOpus(Decoded& from, const std::string& out, DWORD kbps, int* reason = nullptr, long long frames = -1) {
    CSoundFileInfo dst = from.info;
    if (frames >= 0) dst.dwFrames = static_cast<DWORD>(frames);
    dst.pData = nullptr;
    dst.strFilePath = out;
    dst.dwAudioFormat = AF_OPUS;
    dst.dwBitRate = kbps;
    const int result = from.facade.SaveFile(&from.info, &dst, nullptr);
    if (reason) *reason = from.facade.m_nReason;
    return result;
}

// Encodes `wav` as Opus at `out` through WaveConvert; the call's result.
int EncodeAsOpus(const std::string& wav, const std::string& out, const std::string& temp, DWORD kbps,
                 int* reason = nullptr) {
    CAudioImport facade;
    CSoundFileInfo dst;
    dst.strFilePath = out;
    dst.strTempFolder = temp;
    dst.dwAudioFormat = AF_OPUS;
    dst.dwBitRate = kbps;
    const int result = facade.WaveConvert(CString(wav), &dst, nullptr, 0);
    if (reason) *reason = facade.m_nReason;
    return result;
}

struct LengthCase {
    int rate, channels;
    std::size_t frames;
};

TEST(ImportOpus, SavesAndEncodesDecodeToTheExactLength) {
    // Lengths of no whole number of 20 ms frames; a 44.1 kHz input takes the length the converter gives it.
    const LengthCase cases[] = {{48000, 1, 144000}, {48000, 2, 100001}, {44100, 2, 132301}, {48000, 6, 48017}};
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.frames) + " frames");
        ScratchDir dir;
        const std::string wav = ChannelTones(dir, "in.wav", c.rate, c.channels, c.frames);
        const long long expected =
            c.rate == 48000 ? static_cast<long long>(c.frames) : FramesAt48k(dir, wav, c.channels);
        ASSERT_GT(expected, 0);
        Decoded source(wav, dir.path().string());
        ASSERT_EQ(source.decoded, 1);
        const std::string saved = dir.file("saved.opus"), encoded = dir.file("encoded.opus");
        ASSERT_EQ(SaveAsOpus(source, saved, 0), 1);
        ASSERT_EQ(EncodeAsOpus(wav, encoded, dir.path().string(), 0), 1);
        for (const std::string& out : {saved, encoded}) {
            SCOPED_TRACE(out);
            const testsupport::Decoded back = testsupport::FfmpegDecode(dir, out);
            ASSERT_TRUE(back.ok);
            EXPECT_EQ(back.rate, 48000);
            EXPECT_EQ(back.channels, c.channels);
            EXPECT_EQ(static_cast<long long>(back.Frames()), expected);
            // ffprobe counts the pre-skip in the stream's duration.
            EXPECT_EQ(std::atoll(Probe(out, "stream=duration_ts").c_str()) - PreSkip(out), expected);
            // And the library reads back what it wrote, to the frame.
            Decoded ours(out, dir.path().string());
            ASSERT_EQ(ours.decoded, 1);
            EXPECT_EQ(ours.info.dwFrames, expected);
            EXPECT_EQ(static_cast<long long>(ours.Samples().size()), expected * c.channels);
        }
    }
}

// A host's edits change the list, not always the record's count: the save writes every frame of the list.
TEST(ImportOpus, ASaveWritesEveryFrameOfTheList) {
    ScratchDir dir;
    const std::string wav = ChannelTones(dir, "in.wav", 48000, 2, 50000);
    Decoded source(wav, dir.path().string());
    ASSERT_EQ(source.decoded, 1);
    for (const long long stale : {0ll, 1000ll}) {
        const std::string out = dir.file("out.opus");
        ASSERT_EQ(SaveAsOpus(source, out, 0, nullptr, stale), 1);
        EXPECT_EQ(testsupport::FfmpegDecode(dir, out).Frames(), 50000u) << "record's count " << stale;
    }
}

TEST(ImportOpus, ChannelsKeepTheirOrderBothWays) {
    for (const int channels : {1, 2, 3, 6, 8}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        ScratchDir dir;
        const std::string wav = ChannelTones(dir, "in.wav", 48000, channels, 96000);
        // Ours decoded by ffmpeg.
        const std::string ours = dir.file("ours.opus");
        ASSERT_EQ(EncodeAsOpus(wav, ours, dir.path().string(), 0), 1);
        const testsupport::Decoded theirDecode = testsupport::FfmpegDecode(dir, ours);
        ASSERT_TRUE(theirDecode.ok);
        ASSERT_EQ(theirDecode.channels, channels);
        // ffmpeg's libopus file decoded by us.
        // ffmpeg takes a WAV file of three channels without a speaker mask for 2.1; it is 3.0 here, as in WAVE
        // order.
        const std::string theirs = testsupport::FfmpegEncode(
            dir, wav, "theirs.opus",
            std::string(channels == 3 ? "-af channelmap=channel_layout=3.0 " : "") + "-c:a libopus -b:a 256k");
        ASSERT_TRUE(std::filesystem::exists(theirs));
        Decoded ourDecode(theirs, dir.path().string());
        ASSERT_EQ(ourDecode.decoded, 1);
        ASSERT_EQ(ourDecode.info.wChannels, channels);
        EXPECT_EQ(ourDecode.info.dwFrames, 96000u);
        const std::vector<std::int16_t> samples = ourDecode.Samples();
        for (int c = 0; c < channels; ++c) {
            SCOPED_TRACE("channel " + std::to_string(c));
            EXPECT_NEAR(testsupport::ToneFrequency(theirDecode.Channel(c, 4800), 48000), ToneOf(c, channels), 5.0);
            EXPECT_NEAR(testsupport::ToneFrequency(testsupport::Channel(samples, channels, c, 4800), 48000),
                        ToneOf(c, channels), 5.0);
        }
    }
}

TEST(ImportOpus, TheBitRateReachesTheEncoder) {
    ScratchDir dir;
    // Noise takes whatever rate it is given.
    const std::string noise = dir.file("noise.wav"), mono = dir.file("mono.wav");
    ASSERT_EQ(testsupport::Shell("sox -R -n -r 48000 -c 2 -b 16 " + ShellQuote(noise) + " synth 10 whitenoise vol 0.5"),
              0);
    ASSERT_EQ(testsupport::Shell("sox -R -n -r 48000 -c 1 -b 16 " + ShellQuote(mono) + " synth 10 whitenoise vol 0.5"),
              0);
    struct RateCase {
        const std::string* wav;
        DWORD kbps;
        double expectedKbps;  // 0 asks for the default: 64 per channel
    };
    const RateCase cases[] = {{&noise, 96, 96}, {&noise, 192, 192}, {&noise, 0, 128}, {&mono, 0, 64}, {&mono, 96, 96}};
    for (const RateCase& c : cases) {
        SCOPED_TRACE(*c.wav + " at " + std::to_string(c.kbps));
        const std::string out = dir.file("out.opus");
        ASSERT_EQ(EncodeAsOpus(*c.wav, out, dir.path().string(), c.kbps), 1);
        const double kbps = static_cast<double>(std::filesystem::file_size(out)) * 8 / 10.0 / 1000;
        EXPECT_NEAR(kbps, c.expectedKbps, 0.1 * c.expectedKbps);
        Decoded back(out, dir.path().string());
        EXPECT_NEAR(static_cast<double>(back.info.dwBitRate), c.expectedKbps, 0.1 * c.expectedKbps);
    }
}

TEST(ImportOpus, FailuresTellTheirReason) {
    ScratchDir dir;
    const std::string temp = dir.path().string();
    const std::string wav = ChannelTones(dir, "in.wav", 48000, 2, 48000);
    const std::string good = dir.file("good.opus");
    ASSERT_EQ(EncodeAsOpus(wav, good, temp, 0), 1);
    // A Vorbis stream and plain bytes under the Opus extension.
    const std::string vorbis = testsupport::FfmpegEncode(dir, wav, "vorbis.opus", "-c:a libvorbis -f ogg");
    const std::string junk = dir.file("junk.opus");
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(5000, 0x4f));
    // Its audio pages overwritten in the middle: pages lost, the length its last page gives not reached.
    const std::string damaged = dir.file("damaged.opus");
    testsupport::WriteBytes(damaged, testsupport::WithNoisyMiddle(testsupport::ReadBytes(good)));
    for (const std::string& path : {vorbis, junk}) {
        CAudioImport facade;
        CSoundFileInfo info;
        EXPECT_EQ(facade.OpenFile(CString(path), &info), 0) << path;
        EXPECT_EQ(facade.m_nReason, SR_NOT_READABLE) << path;
    }
    Decoded broken(damaged, temp);
    EXPECT_EQ(broken.opened, 1);
    EXPECT_EQ(broken.decoded, 0);
    EXPECT_EQ(broken.facade.m_nReason, SR_CUT_SHORT) << broken.facade.GetLastErrorText();
    EXPECT_FALSE(broken.tracks && broken.tracks->GetFirst()) << "a failed decode leaves no tracks";

    // Bit rates outside 6 to 256 kbit/s per channel, and more channels than the Vorbis layouts.
    int reason = 0;
    EXPECT_EQ(EncodeAsOpus(wav, dir.file("low.opus"), temp, 11, &reason), 0);
    EXPECT_EQ(reason, SR_BAD_PARAMETER);
    Decoded source(wav, temp);
    ASSERT_EQ(source.decoded, 1);
    EXPECT_EQ(SaveAsOpus(source, dir.file("high.opus"), 513, &reason), 0);
    EXPECT_EQ(reason, SR_BAD_PARAMETER);
    const std::string nine = ChannelTones(dir, "nine.wav", 48000, 9, 4800);
    EXPECT_EQ(EncodeAsOpus(nine, dir.file("nine.opus"), temp, 0, &reason), 0);
    EXPECT_EQ(reason, SR_BAD_PARAMETER);
    for (const char* name : {"low.opus", "high.opus", "nine.opus"})
        EXPECT_FALSE(std::filesystem::exists(dir.file(name)));
}

// A stream cut from the middle of another at a page boundary keeps its granule positions: it starts where
// its first audio page's granule position less that page's samples says, and its decoder's first pre-skip
// samples are dropped, as ffmpeg's libopus decode of the same file drops them.
TEST(ImportOpus, AStreamCutFromTheMiddleStartsWhereItsFirstPageSays) {
    struct CutCase {
        int channels;
        double seconds, cutAt;
    };
    const CutCase cases[] = {{1, 30.0, 3.0}, {2, 12.0, 7.5}};
    for (const CutCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, cut at " + std::to_string(c.cutAt) + " s");
        ScratchDir dir;
        const std::string whole = dir.file("whole.opus");
        ASSERT_TRUE(testsupport::Ffmpeg(testsupport::ToneInput(c.seconds, 48000, c.channels) + " -c:a libopus " +
                                        ShellQuote(whole)));
        const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(whole);
        const std::vector<testsupport::OggPage> pages = testsupport::ReadOggPages(bytes);
        // The two header pages, then the audio from the first page past the cut that begins a packet of its own.
        std::size_t first = 3;
        while (first < pages.size() && (pages[first - 1].granule < c.cutAt * 48000 || (pages[first].flags & 1)))
            ++first;
        ASSERT_LT(first + 1, pages.size());
        std::vector<testsupport::OggPage> kept{pages[0], pages[1]};
        kept.insert(kept.end(), pages.begin() + static_cast<std::ptrdiff_t>(first), pages.end());
        const std::string cut = dir.file("cut.opus");
        testsupport::WriteBytes(cut, testsupport::WriteOggPages(bytes, kept));

        const long long start = pages[first - 1].granule;
        const long long expected = pages.back().granule - start - PreSkip(whole);
        const std::string theirs = dir.file("theirs.wav");
        ASSERT_TRUE(testsupport::Ffmpeg("-c:a libopus -i " + ShellQuote(cut) +
                                        " -fflags +bitexact -flags +bitexact -map_metadata -1 -c:a pcm_s16le -f wav " +
                                        ShellQuote(theirs)));
        const std::vector<std::uint8_t> wav = testsupport::ReadBytes(theirs);
        ASSERT_GT(wav.size(), 44u);
        std::vector<std::int16_t> reference((wav.size() - 44) / 2);
        std::memcpy(reference.data(), wav.data() + 44, reference.size() * 2);
        EXPECT_EQ(static_cast<long long>(reference.size()) / c.channels, expected);

        Decoded ours(cut, dir.path().string());
        ASSERT_EQ(ours.opened, 1);
        EXPECT_EQ(ours.info.dwFrames, expected);
        ASSERT_EQ(ours.decoded, 1) << ours.facade.GetLastErrorText();
        const std::vector<std::int16_t> samples = ours.Samples();
        ASSERT_EQ(samples.size(), reference.size());
        // The same decoder: the first tenth of a second alike but for rounding.
        int worst = 0;
        for (std::size_t i = 0; i < static_cast<std::size_t>(4800 * c.channels); ++i)
            worst = std::max(worst, std::abs(samples[i] - reference[i]));
        EXPECT_LE(worst, 2);
    }
}

}  // namespace
