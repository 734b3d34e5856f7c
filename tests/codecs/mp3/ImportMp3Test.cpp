// The MP3 codec: probe, decoding into tracks and into WAV files, encoding from tracks and from WAV files, the
// tag carry-over, and bad inputs. MPEG inputs are built frame by frame (silent frames of exact counts) or
// made with the lame program from test tones; decoded audio is compared with ffmpeg's decoder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <thread>

#include "codecs/mp3/ImportMp3.h"
#include "facade/AudioImport.h"
#include "platform/tag/MpegHeader.h"
#include "platform/win32/Library.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tests/codecs/mp3/Mp3TestSupport.h"
#include "tests/platform/tag/MpegFrames.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

using mpegtest::FrameSpec;
using testsupport::Le32;
using testsupport::ReadBytes;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Owns a record's track list.
struct Record : CSoundFileInfo {
    // The decode hands the list over through a raw pointer in the record, so every early return of
    // an ASSERT would leak it without this. Deleting a null pointer does nothing, so a record
    // whose probe or decode failed needs no special case.
    ~Record() { delete pTrackList; }
};

// Reads the whole track from frame 0 in one call. The buffer holds dwFrames x dwChannels
// interleaved samples, so a stereo track of 11,520 frames gives 23,040 values. The vector starts
// out zeroed and the call's result is not looked at, so frames that are not delivered show up as
// silence in the comparison that follows.
std::vector<std::int16_t> TrackSamples(CTrack* track) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(track->dwFrames) * track->dwChannels);
    track->Get16PCMSamples(reinterpret_cast<BYTE*>(out.data()), 0, track->dwFrames);
    return out;
}

// Joins the tracks in list order, which removes the cuts the decoder makes every 100 seconds and
// gives one run of interleaved samples to compare with another decoder's output.
std::vector<std::int16_t> AllSamples(CTrackList* list) {
    std::vector<std::int16_t> out;
    for (CTrack* t = list->GetFirst(); t; t = t->pNext) {
        const auto s = TrackSamples(t);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// Takes the data to start at byte 44 and to run to the end of the file, so it suits only WAV files
// with the plain header. The file must hold at least those 44 bytes, or the unsigned subtraction
// wraps; callers check the size first.
std::vector<std::int16_t> WaveSamples(const std::string& path) {
    const auto bytes = ReadBytes(path);
    std::vector<std::int16_t> out((bytes.size() - 44) / 2);
    std::memcpy(out.data(), bytes.data() + 44, out.size() * 2);
    return out;
}

// Makes an MP3 of a test tone with the lame program.
std::string LameTone(const ScratchDir& dir, const std::string& name, int rate, int channels, double seconds,
                     const std::string& options = "-b 128") {
    // Both names keep the given one as their stem, so two tones made in one scratch folder need
    // different names. The WAV file stays beside the MP3.
    const std::string wav = dir.file(name + ".wav");
    const std::string mp3 = dir.file(name + ".mp3");
    testsupport::WriteTestWav(
        wav, rate, channels, 16,
        testsupport::SineTone(rate, channels, static_cast<std::size_t>(rate * seconds), 440.0, 0.5));
    // EXPECT and not ASSERT, because ASSERT needs a function that returns void. When lame fails,
    // the path is still returned and the caller's own probe or decode then fails as well.
    EXPECT_EQ(mp3test::Run("lame --quiet " + options + " " + mp3test::Quote(wav) + " " + mp3test::Quote(mp3)), 0)
        << "the lame program makes the MP3 inputs";
    return mp3;
}

// Opens and decodes a file into tracks through a fresh codec object.
int Decode(Record& info, const std::string& path, const std::string& temp, CWnd* wnd = nullptr) {
    // The result keeps the two steps apart: -1 when the probe refuses the file, otherwise what
    // GetPCMData returned. Callers compare with 1, so both kinds of failure end the test. The last
    // argument, 1, asks for tracks; 0 would give a single WAV file instead.
    CImportMp3 codec;
    info.strFilePath = path;
    info.strTempFolder = temp;
    if (codec.OpenFile(path, &info) != 1) return -1;
    return codec.GetPCMData(&info, wnd, 1);
}

// A codec that has probed an MP3 file, and the record of the WAV file to convert it into, in the probed format.
struct WaveConversion {
    // The probe and the conversion run on the same codec object. The tests use a new
    // WaveConversion for each run, so nothing a codec keeps from one conversion can colour the
    // next.
    CImportMp3 codec;
    CSoundFileInfo src;
    CSoundFileInfo dst;

    // False when the probe fails.
    bool Open(const std::string& mp3, const std::string& wav) {
        src.strFilePath = mp3;
        if (codec.OpenFile(mp3, &src) != 1) return false;
        dst.strFilePath = wav;
        // The target takes the probed format, since the conversion is meant to change the
        // container and not the rate or the channels. A test can still replace it before
        // converting.
        dst.wfx = src.wfx;
        return true;
    }
};

TEST(Mp3Samples, RoundAndClipTo16Bits) {
    // libmad's samples have 28 fractional bits and 16-bit samples have 15, so one output step is
    // 2^13 = 8192 and half a step is 4096. The cases sit on both sides of that half: 4095 above
    // 0x1234 stays, 4096 goes up to 0x1235. MAD_F_ONE - 1 would round to 32768, so it must be
    // clipped after rounding and not before. The last cases lie far outside full scale, out to
    // both ends of the 32-bit range.
    const struct {
        mad_fixed_t in;
        std::int16_t out;
    } cases[] = {
        {MAD_F_ONE, 32767},
        {-MAD_F_ONE, -32768},
        {0, 0},
        {0x1234 << 13, 0x1234},
        {(0x1234 << 13) + 4095, 0x1234},
        {(0x1234 << 13) + 4096, 0x1235},
        {-(0x1234 << 13), -0x1234},
        {-(0x1234 << 13) - 4097, -0x1235},
        {MAD_F_ONE - 1, 32767},
        {7 * MAD_F_ONE, 32767},
        {-7 * MAD_F_ONE, -32768},
        {0x7FFFFFFF, 32767},
        {static_cast<mad_fixed_t>(0x80000000u), -32768},
    };
    for (const auto& c : cases) EXPECT_EQ(CImportMp3::ToPcm16(c.in), c.out) << std::hex << c.in;
}

TEST(ImportMp3, ProbeFillsTheRecord) {
    ScratchDir dir;
    // The Xing frame disagrees with the stream on purpose. It announces 1000 frames and 577,536
    // bytes; at 1152 samples a frame and 48,000 Hz that is 24 s, and 577,536 x 8 / 24 = 192,512
    // bit/s. The frames themselves say 128, so a rate of 192 shows that the probe took the average
    // from the Xing frame.
    WriteBytes(dir.file("a.mp3"), mpegtest::Concat({mpegtest::XingFrame({10, 3, 128, 48000}, "Xing", 1000, 577536),
                                                    mpegtest::SilentStream({10, 3, 128, 48000}, 1000)}));
    CImportMp3 codec;
    CSoundFileInfo info;
    ASSERT_EQ(codec.OpenFile(dir.file("a.mp3"), &info), 1);
    EXPECT_EQ(info.dwAudioFormat, AF_MP3);
    EXPECT_EQ(info.dwBitRate, 192u) << "192,512 bit/s";
    EXPECT_EQ(info.wSampleRate, 48000);
    EXPECT_EQ(info.wChannels, 2);
    EXPECT_EQ(info.dwDuration, 24u);
    // 1000 x 1152 = 48,000 x 24 = 1,152,000: the frame that carries the Xing header is not counted
    // as audio.
    EXPECT_EQ(info.dwFrames, 48000u * 24);
    EXPECT_EQ(info.dwReserved3, 0u);

    CSoundFileInfo bad;
    // Set to another format beforehand, so that the 0 checked below must come from the failed
    // probe and not from a fresh record. The bytes, all 0x55, hold no 0xFF and so no frame sync.
    bad.dwAudioFormat = AF_WAV;
    WriteBytes(dir.file("b.mp3"), std::vector<std::uint8_t>(3000, 0x55));
    EXPECT_EQ(codec.OpenFile(dir.file("b.mp3"), &bad), 0);
    EXPECT_EQ(bad.dwAudioFormat, 0u);
}

// One stream and the tracks it must fall into: `mpegFrames` frames are written, and `tracks` lists
// the expected length of each track in sample frames.
struct LayoutCase {
    const char* name;
    FrameSpec spec;
    int mpegFrames;
    std::vector<DWORD> tracks;
};

TEST(ImportMp3, CollectsHundredSecondTracks) {
    const LayoutCase cases[] = {
        {"exactly 100 s", {20, 1, 32, 24000, true}, 6250, {2400000}},
        {"exactly 200 s", {20, 1, 32, 24000, true}, 12500, {2400000, 2400000}},
        {"the last block crosses the boundary", {10, 1, 32, 44100, true}, 11485, {4410000, 240}},
        {"250 s of stereo", {10, 1, 64, 48000, false}, 31250, {4800000, 4800000, 2400000}},
        {"a short stream", {10, 3, 128, 44100, false}, 10, {11520}},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder because every decode numbers its files from wav00.tmp, and
        // the file sizes checked below must belong to this case.
        ScratchDir dir;
        WriteBytes(dir.file("in.mp3"), mpegtest::SilentStream(c.spec, c.mpegFrames));
        Record info;
        RecordingWindow wnd;
        ASSERT_EQ(Decode(info, dir.file("in.mp3"), dir.path().string(), &wnd), 1) << c.name;
        // An ASSERT, because the loop below indexes c.tracks by the position in the list and a
        // surplus track would read past its end.
        ASSERT_EQ(info.pTrackList->GetCount(), static_cast<int>(c.tracks.size())) << c.name;
        DWORD sum = 0;
        int i = 0;
        for (CTrack* t = info.pTrackList->GetFirst(); t; t = t->pNext, ++i) {
            EXPECT_EQ(t->dwFrames, c.tracks[i]) << c.name << " track " << i;
            EXPECT_EQ(t->dwFileFrames, c.tracks[i]);
            EXPECT_EQ(t->dwDataOffset, 44u);
            EXPECT_EQ(t->dwChannels, c.spec.mono ? 1u : 2u);
            char name[32];
            std::snprintf(name, sizeof name, "wav%02d.tmp", i);
            EXPECT_EQ(t->strFileName.ToUtf8(), dir.file(name));
            EXPECT_EQ(std::filesystem::file_size(dir.file(name)), 44 + std::uintmax_t{c.tracks[i]} * t->dwChannels * 2);
            sum += c.tracks[i];
        }
        EXPECT_EQ(info.dwFrames, sum) << c.name;
        EXPECT_EQ(info.wfx.nChannels, c.spec.mono ? 1 : 2);
        EXPECT_EQ(info.wfx.nSamplesPerSec, static_cast<DWORD>(c.spec.rate));
        wnd.Pump();
        const auto progress = wnd.Messages(WM_IMPORT_PROGRESS);
        ASSERT_GE(progress.size(), 2u);
        // Decoding into tracks measures progress in bytes of the MP3 file: the whole is the file's
        // size, the first message reports 0 and the last reports the full size, even when the
        // stream's length in samples is not known beforehand.
        const auto size = static_cast<WPARAM>(std::filesystem::file_size(dir.file("in.mp3")));
        EXPECT_EQ(progress.front().wParam, size);
        EXPECT_EQ(progress.front().lParam, 0);
        EXPECT_EQ(progress.back().wParam, size);
        EXPECT_EQ(progress.back().lParam, static_cast<LPARAM>(size));
    }
}

// The lag (of b against a) with the highest correlation, within +-range samples.
long BestLag(const std::vector<double>& a, const std::vector<double>& b, long range) {
    // Tries every lag and keeps the highest sum. A 440 Hz tone at 44,100 Hz repeats about every
    // 100 samples, so there is a peak near each period and a search that stopped at the first one
    // could settle on the wrong one. Only samples 20,000 to 60,000 of `a` are used, which keeps
    // clear of the start and limits the work to 40,000 products per lag. Equal sums keep the
    // smaller lag.
    long best = 0;
    double bestValue = -1e30;
    for (long lag = -range; lag <= range; ++lag) {
        double sum = 0;
        for (std::size_t i = 20000; i < 60000 && i < a.size(); ++i) {
            const long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(b.size())) sum += a[i] * b[static_cast<std::size_t>(j)];
        }
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

TEST(ImportMp3, DecodesAsAnIndependentDecoderDoes) {
    ScratchDir dir;
    for (const int channels : {1, 2}) {
        const std::string mp3 = LameTone(dir, "tone" + std::to_string(channels), 44100, channels, 4.0);
        Record info;
        ASSERT_EQ(Decode(info, mp3, dir.path().string()), 1);
        const auto ours = AllSamples(info.pTrackList);
        const std::string raw = dir.file("ffmpeg.raw");
        ASSERT_EQ(mp3test::Run("ffmpeg -nostdin -v error -y -i " + mp3test::Quote(mp3) +
                               " -f s16le -acodec pcm_s16le " + mp3test::Quote(raw)),
                  0);
        const auto rawBytes = ReadBytes(raw);
        std::vector<std::int16_t> theirs(rawBytes.size() / 2);
        std::memcpy(theirs.data(), rawBytes.data(), theirs.size() * 2);
        for (int c = 0; c < channels; ++c) {
            const auto a = mp3test::Channel(ours, channels, c);
            const auto b = mp3test::Channel(theirs, channels, c);
            // The two decoders need not drop the same number of samples at the start, so the
            // outputs are aligned before they are subtracted; without this a shift of a few
            // samples would look like a large error.
            const long lag = BestLag(a, b, 3000);
            double signal = 0, difference = 0;
            // Leaves out 5000 samples at each end, where the encoder's delay and padding lie. The
            // bound is written as a sum because a.size() - 5000 would wrap for a short decode.
            for (std::size_t i = 5000; i + 5000 < a.size(); ++i) {
                const long j = static_cast<long>(i) + lag;
                if (j < 0 || j >= static_cast<long>(b.size())) continue;
                signal += a[i] * a[i];
                const double d = a[i] - b[static_cast<std::size_t>(j)];
                difference += d * d;
            }
            ASSERT_GT(signal, 0);
            // The power of the difference must be below a millionth of the signal's, about a
            // thousandth in amplitude. This leaves room for different rounding in the two decoders
            // but not for a wrong sample or a misplaced block.
            EXPECT_LT(10 * std::log10(difference / signal), -60.0) << channels << " channel(s), channel " << c;
            EXPECT_NEAR(mp3test::ToneFrequency(mp3test::Channel(ours, channels, c, 5000), 44100), 440.0, 0.5);
        }
        if (channels == 2) {
            // The channels keep their own samples (the tone's channels are a quarter period apart).
            const auto l = mp3test::Channel(ours, 2, 0, 5000), r = mp3test::Channel(ours, 2, 1, 5000);
            double dot = 0;
            // The mean product of two tones a quarter period apart is near 0. Had one channel been
            // copied into both, it would be that of the tone with itself, 0.5 x 0.5 / 2 = 0.125,
            // well above the limit of 0.01.
            for (std::size_t i = 0; i < l.size(); ++i) dot += l[i] * r[i];
            EXPECT_LT(std::abs(dot) / l.size(), 0.01);
        }
    }
}

// Sets the frame count of the Info or Xing frame at the start of an MP3 file made by lame.
void SetHeaderFrameCount(const std::string& path, std::uint32_t frames) {
    auto bytes = ReadBytes(path);
    // The marker sits after the first frame's header and side information, at an offset that
    // depends on version and channels, so it is searched for in the first 200 bytes. lame writes
    // "Info" in constant bit rate files and "Xing" in variable ones. The file must be at least 200
    // bytes long.
    const std::string head(bytes.begin(), bytes.begin() + 200);
    std::size_t at = head.find("Xing");
    if (at == std::string::npos) at = head.find("Info");
    ASSERT_NE(at, std::string::npos);
    // Four bytes of flags follow the marker, highest byte first, so the lowest flags are at offset
    // 7. Bit 0 says that a frame count follows; without it, offset 8 would hold another field and
    // the write would damage that.
    ASSERT_TRUE(bytes[at + 7] & 1) << "the frame count is given";
    // The count is stored with its highest byte first: k = 0 writes bits 24 to 31 and k = 3 writes
    // bits 0 to 7.
    for (int k = 0; k < 4; ++k) bytes[at + 8 + k] = static_cast<std::uint8_t>(frames >> (24 - 8 * k));
    WriteBytes(path, bytes);
}

std::uint32_t HeaderFrameCount(const std::string& path) {
    const auto bytes = ReadBytes(path);
    const std::string head(bytes.begin(), bytes.begin() + 200);
    std::size_t at = head.find("Xing");
    if (at == std::string::npos) at = head.find("Info");
    // 0 stands for a file without the header. The flag for the count is not looked at here, so the
    // result is meaningful only for files that carry one.
    if (at == std::string::npos) return 0;
    return (std::uint32_t{bytes[at + 8]} << 24) | (std::uint32_t{bytes[at + 9]} << 16) |
           (std::uint32_t{bytes[at + 10]} << 8) | bytes[at + 11];
}

// Files whose header frame counts frames the file cannot hold, and files with megabytes of zeros before the
// first frame, decode to the whole stream as ffmpeg decodes it (the zeros: as it decodes the stream without
// them), and their probe gives the stream's length.
TEST(ImportMp3, HeaderCountsAreHintsAndJunkBeforeTheStreamIsSkipped) {
    ScratchDir dir;
    const std::string cbr = LameTone(dir, "cbr", 44100, 2, 3.0, "-b 128");
    const std::string vbr = LameTone(dir, "vbr", 44100, 2, 3.0, "-V 2");
    // Writes a copy with `zeros` zero bytes in front and returns its path, so the table below both
    // creates the files and names them. The originals stay unchanged and serve as references for
    // the padded copies.
    const auto copy = [&](const std::string& from, const std::string& name, std::size_t zeros) {
        const auto bytes = ReadBytes(from);
        std::vector<std::uint8_t> out(zeros, 0);
        out.insert(out.end(), bytes.begin(), bytes.end());
        WriteBytes(dir.file(name), out);
        return dir.file(name);
    };
    const struct {
        std::string path;
        std::string oracle;  // what ffmpeg decodes to compare with
    } cases[] = {
        {copy(cbr, "cbr-max.mp3", 0), dir.file("cbr-max.mp3")},
        {copy(vbr, "vbr-max.mp3", 0), dir.file("vbr-max.mp3")},
        {copy(vbr, "vbr-plus-one.mp3", 0), dir.file("vbr-plus-one.mp3")},
        {copy(cbr, "zeros-3mb.mp3", 3u << 20), cbr},
        {copy(cbr, "zeros-5mb.mp3", 5u << 20), cbr},
        {copy(vbr, "zeros-9mb.mp3", 9u << 20), vbr},
    };
    // The counts are changed only after the table has made the copies, so cbr.mp3 and vbr.mp3 keep
    // their true counts. The largest 32-bit count is absurd for a three-second file; one frame too
    // many is the smallest error, and easily taken for a correct count.
    SetHeaderFrameCount(dir.file("cbr-max.mp3"), 0xFFFFFFFF);
    SetHeaderFrameCount(dir.file("vbr-max.mp3"), 0xFFFFFFFF);
    SetHeaderFrameCount(dir.file("vbr-plus-one.mp3"), HeaderFrameCount(vbr) + 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Record info;
        ASSERT_EQ(Decode(info, c.path, dir.path().string()), 1);
        EXPECT_EQ(info.dwDuration, 3u);
        const auto ours = AllSamples(info.pTrackList);
        const auto theirs = mp3test::FfmpegChannel(c.oracle, 2);
        // FfmpegChannel gives one channel, so the interleaved stereo decode must hold exactly
        // twice as many values. With equal lengths no search for a lag is needed: the loop below
        // compares the left samples (index 2 * i) one to one, which also catches a decode that
        // starts a frame early or late.
        ASSERT_EQ(ours.size(), 2 * theirs.size());
        double signal = 0, difference = 0;
        for (std::size_t i = 0; i < theirs.size(); ++i) {
            const double a = ours[2 * i], b = theirs[i];
            signal += a * a;
            difference += (a - b) * (a - b);
        }
        ASSERT_GT(signal, 0);
        EXPECT_LT(10 * std::log10(difference / signal), -60.0);
    }
}

TEST(ImportMp3, ConvertsToWaveWithAndWithoutALimit) {
    ScratchDir dir;
    const std::string mp3 = LameTone(dir, "tone", 44100, 2, 3.0);
    Record tracks;
    ASSERT_EQ(Decode(tracks, mp3, dir.path().string()), 1);
    const auto decoded = AllSamples(tracks.pTrackList);

    // The limit counts hundredths of a second and 0 means the whole file. 123 hundredths would be
    // 54,243 frames in exact arithmetic; the table below expects 54,242, because the product falls
    // just short in single precision and is cut, as at 100.
    for (const DWORD limit : {0u, 100u, 123u}) {
        WaveConversion run;
        ASSERT_TRUE(run.Open(mp3, dir.file("out.wav")));
        run.dst.wfx = tracks.wfx;
        RecordingWindow wnd;
        ASSERT_EQ(run.codec.ConvertToWave(&run.src, &run.dst, &wnd, limit), 1) << limit;
        // The source record is told where the WAV file went, so a following encode step can read
        // it from there.
        EXPECT_EQ(run.src.strWavePath, run.dst.strFilePath);
        const auto bytes = ReadBytes(dir.file("out.wav"));
        // 100 hundredths at 44,100 Hz are 44,099 frames (0.01 is a single-precision constant); that ends
        // inside an MPEG frame.
        const std::size_t frames = limit == 0 ? decoded.size() / 2 : limit == 100 ? 44099 : 54242;
        ASSERT_EQ(bytes.size(), 44 + frames * 4) << limit;
        // The header must match the shortened output: the RIFF size at byte 4 is the file size
        // less 8, which is 36 + data, and the data size stands at byte 40. For 44,099 stereo
        // frames the data is 176,396 bytes.
        EXPECT_EQ(Le32(bytes, 4), 36 + frames * 4);
        EXPECT_EQ(Le32(bytes, 40), frames * 4);
        EXPECT_EQ(run.src.dwDataSize, frames * 4);
        EXPECT_EQ(Le32(bytes, 24), 44100u);
        const auto samples = WaveSamples(dir.file("out.wav"));
        // A limited conversion must be an exact prefix of the full decode. Only the end is cut, so
        // std::equal over the shorter range is enough; the length has already been checked above.
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), decoded.begin())) << limit;
        wnd.Pump();
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.front().lParam, 0);
        // Converting to WAV reports in thousandths of the work, unlike the decode into tracks,
        // which reports bytes. A conversion with a limit ends at 1000 too, since its whole is the
        // limited length.
        EXPECT_EQ(progress.back().lParam, 1000);
    }
}

TEST(ImportMp3, SteppedConversionPostsTenSteps) {
    ScratchDir dir;
    const std::string mp3 = LameTone(dir, "tone", 44100, 2, 20.0, "-b 320");
    // `base` shifts the step numbers, so one conversion can fill part of a longer bar: from base
    // 40 the steps are 41 to 50. The limit of 1000 hundredths covers half of the 20 s file and
    // must still give ten steps, so the steps divide the limited length and not the file.
    const struct {
        int base;
        DWORD limit;
    } runs[] = {{0, 0}, {40, 1000}, {40, 0}};
    for (const auto& [base, limit] : runs) {
        WaveConversion run;
        ASSERT_TRUE(run.Open(mp3, dir.file("out.wav")));
        RecordingWindow wnd;
        ASSERT_EQ(run.codec.ConvertToWaveStepped(&run.src, &run.dst, &wnd, limit, base), 1);
        wnd.Pump();
        const auto steps = wnd.Messages(WM_CONVERT_STEP);
        ASSERT_EQ(steps.size(), 10u) << "base " << base;
        for (int i = 0; i < 10; ++i) EXPECT_EQ(steps[i].wParam, static_cast<WPARAM>(base + i + 1));
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_EQ(progress.size(), 2u) << "only the start and the end";
    }
}

TEST(ImportMp3, StopAfterTheFirstTrackKeepsItAndThePartialOne) {
    ScratchDir dir;
    // 75,000 frames of 384 samples at 48,000 Hz are 600 s, enough for six tracks if nothing
    // stopped the decode.
    WriteBytes(dir.file("long.mp3"), mpegtest::SilentStream({10, 1, 32, 48000, true}, 75000));  // 600 s
    Record info;
    info.strFilePath = dir.file("long.mp3");
    info.strTempFolder = dir.path().string();
    CImportMp3 codec;
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    RecordingWindow wnd;
    // The second track starts when the first is complete; the stop is asked for there, on the decoding
    // thread, so the decode cannot run past the second track whatever the scheduler does.
    codec.SetTrackStartedHook([&](CTrack&) {
        // The new track is already in the list when the hook runs, so a count of 2 means that the
        // first track is finished and the second has just begun.
        if (info.pTrackList->GetCount() == 2) codec.SetStopProcess();
    });
    const int result = codec.GetPCMData(&info, &wnd, 1);
    // A stopped decode returns 0 like a failed one, yet the record keeps its list: the first track
    // at its full 100 s, 4,800,000 frames, and the second with whatever was decoded before the
    // stop took effect.
    EXPECT_EQ(result, 0);
    ASSERT_EQ(info.pTrackList->GetCount(), 2);
    EXPECT_EQ(info.pTrackList->GetFirst()->dwFrames, 4800000u);
    const DWORD partial = info.pTrackList->GetLast()->dwFrames;
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, 4800000u);
    // The partial track has to agree with its file, at two bytes per mono frame after the header.
    // Otherwise a later read of the kept track would run past the end or miss samples.
    EXPECT_EQ(std::filesystem::file_size(dir.file("wav01.tmp")), 44 + std::uintmax_t{partial} * 2);
    wnd.Pump();
    const auto aborted = wnd.Messages(WM_IMPORT_ABORTED);
    ASSERT_EQ(aborted.size(), 1u);
    EXPECT_EQ(aborted[0].wParam, static_cast<WPARAM>(-1));
    EXPECT_EQ(aborted[0].lParam, -1);
}

TEST(ImportMp3, KeepsTheProbedChannelLayout) {
    ScratchDir dir;
    const FrameSpec stereo{10, 3, 128, 44100, false}, mono{10, 3, 128, 44100, true};
    WriteBytes(dir.file("stereo.mp3"), mpegtest::SilentStream(stereo, 100));
    WriteBytes(dir.file("changes.mp3"),
               mpegtest::Concat({mpegtest::SilentStream(stereo, 60), mpegtest::SilentStream(mono, 60)}));
    // Each layer III frame gives 1152 sample frames whatever its channel count: 100 frames make
    // 115,200, and 60 stereo plus 60 mono frames make 138,240. Only the size of a sample frame
    // follows the record, so mono frames must be spread to two channels and stereo frames brought
    // down to one.
    const struct {
        const char* file;
        WORD channels;
        DWORD frames;
    } cases[] = {{"stereo.mp3", 1, 115200}, {"changes.mp3", 2, 138240}, {"changes.mp3", 1, 138240}};
    for (const auto& c : cases) {
        Record info;
        info.strFilePath = dir.file(c.file);
        info.strTempFolder = dir.path().string();
        CImportMp3 codec;
        ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
        // Overrides the probe's value before the decode. The track's layout is fixed by the record
        // at the start, so a change of channels in mid-stream cannot alter the size of a frame
        // within the file.
        info.wChannels = c.channels;  // what the caller says, whatever the stream holds
        ASSERT_EQ(codec.GetPCMData(&info, nullptr, 1), 1) << c.file;
        EXPECT_EQ(info.pTrackList->GetFirst()->dwChannels, c.channels);
        EXPECT_EQ(info.dwFrames, c.frames) << c.file << " as " << c.channels;
        EXPECT_EQ(std::filesystem::file_size(dir.file("wav00.tmp")), 44 + std::uintmax_t{c.frames} * c.channels * 2);
        // The codec does not remove its track files when the list goes, so the file is deleted
        // here and the next case's size check cannot see an old one.
        std::filesystem::remove(dir.file("wav00.tmp"));
    }
}

TEST(ImportMp3, DecodingIntoTheTemporaryFolderForAnEncoder) {
    ScratchDir dir;
    const std::string mp3 = LameTone(dir, "tone", 22050, 1, 2.0, "-b 64");
    CImportMp3 codec;
    Record info;
    info.strFilePath = mp3;
    info.strTempFolder = dir.path().string();
    ASSERT_EQ(codec.OpenFile(mp3, &info), 1);
    // With 0 as its last argument GetPCMData writes one WAV file into the temporary folder and
    // reports it in strWavePath, where an encoder can pick it up. The track list stays null.
    ASSERT_EQ(codec.GetPCMData(&info, nullptr, 0), 1);
    EXPECT_EQ(info.pTrackList, nullptr) << "no tracks";
    EXPECT_EQ(info.strWavePath.ToUtf8(), dir.file("wav00.tmp"));
    const auto bytes = ReadBytes(dir.file("wav00.tmp"));
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(Le32(bytes, 24), 22050u);
    // The channel count is a 16-bit field at byte 22; its low byte is enough for a mono file.
    EXPECT_EQ(bytes[22], 1);
    // The data size is known only at the end of the decode, so this shows that the header was
    // completed afterwards.
    EXPECT_EQ(Le32(bytes, 40), bytes.size() - 44);
}

TEST(ImportMp3, BadInputsFailCleanly) {
    ScratchDir dir;
    std::mt19937 random(3);
    std::vector<std::uint8_t> noise(100000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    const FrameSpec cbr{10, 3, 128, 44100, false};
    const auto real = ReadBytes(LameTone(dir, "tone", 44100, 2, 3.0));
    // Half the file plus 77 bytes cuts the MP3 at a place chosen without regard to frames, so the
    // decoder has to cope with an incomplete last frame.
    const std::vector<std::uint8_t> truncated(real.begin(), real.begin() + static_cast<long>(real.size() / 2 + 77));

    // `opens` is what the probe must answer. Files with at least some proper frames open and
    // decode to what they hold, even with garbage or another sample rate after them; files in
    // which no audio can be found are refused.
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool opens;
    } cases[] = {
        {"empty", {}, false},
        {"random bytes", noise, false},
        {"an ID3v2 tag larger than the file",
         mpegtest::Concat({mpegtest::Id3v2Tag(1 << 22, 10), mpegtest::SilentStream(cbr, 5)}), false},
        {"an ID3v2 tag and no audio", mpegtest::Id3v2Tag(2000, 2000), false},
        {"a truncated MP3", truncated, true},
        {"the sample rate changes midway",
         mpegtest::Concat({mpegtest::SilentStream(cbr, 100), mpegtest::SilentStream({20, 3, 64, 22050, true}, 100),
                           mpegtest::SilentStream({10, 3, 128, 48000, false}, 50)}),
         true},
        {"a frame header and garbage", mpegtest::Concat({mpegtest::SilentStream(cbr, 3), noise}), true},
    };
    for (const auto& c : cases) {
        WriteBytes(dir.file("bad.mp3"), c.bytes);
        CAudioImport facade;
        Record info;
        info.strFilePath = dir.file("bad.mp3");
        info.strTempFolder = dir.path().string();
        EXPECT_EQ(facade.OpenFile(info.strFilePath, &info), c.opens ? 1 : 0) << c.name;
        if (c.opens) {
            EXPECT_EQ(facade.GetPCMData(&info, nullptr), 1) << c.name;
            EXPECT_GT(info.dwFrames, 0u) << c.name;
            EXPECT_EQ(facade.ConvertToWave(&info, dir.file("bad.wav"), nullptr, 0, 0, 0), 1) << c.name;
        }
        // The decoder itself, given a record as if the probe had passed.
        Record forced;
        // These fields are what the probe would have filled in. Setting them by hand sends even
        // the empty file and the noise through the decoder, which must come to an end and return 1
        // with or without audio.
        forced.strFilePath = dir.file("bad.mp3");
        forced.strTempFolder = dir.path().string();
        forced.wChannels = 2;
        forced.wSampleRate = 44100;
        CImportMp3 codec;
        EXPECT_EQ(codec.GetPCMData(&forced, nullptr, 1), 1) << c.name << ": a file without frames gives no tracks";
        // Both decodes leave numbered track files in the folder; they are cleared so that each
        // case starts without those of the one before.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().extension() == ".tmp") std::filesystem::remove(entry.path());
    }
}

// Runs `job` in a child process and waits for it up to `deadline`: true when it ended by itself with exit
// status 0, false when it failed or had to be killed at the deadline (so a job that never ends fails the test
// rather than hanging it).
bool EndsInChild(const std::function<int()>& job, std::chrono::seconds deadline) {
    const pid_t child = fork();
    if (child < 0) return false;
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program, which would otherwise print the parent's pending output twice. Failed
    // gtest checks in the child would not reach the parent, so the job reports through its return
    // value.
    if (child == 0) _exit(job());
    const auto until = std::chrono::steady_clock::now() + deadline;
    int status = 0;
    // With WNOHANG waitpid returns 0 while the child is still running, which lets the loop watch
    // the deadline and sleep 10 ms between looks.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > until) {
            kill(child, SIGKILL);
            // A killed child remains as a zombie until it is waited for. This wait blocks, but
            // only briefly, as SIGKILL cannot be caught or ignored.
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // WIFEXITED comes first because a child that crashed was ended by a signal and has no exit
    // status to compare.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ImportMp3, FreeFormatHeadersOfAnotherKindCannotStallTheDecode) {
    // Three free-format MPEG-2.5 layer III frames of 5 bytes (so the stream's free bit rate is 556 bit/s),
    // one MPEG-1 layer I frame of 32 kbit/s, then a free-format MPEG-1 layer I header at 48 kHz, for which
    // that bit rate gives a frame of no bytes, and a run of 0xFF: 57 bytes in all.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 3; ++i) bytes.insert(bytes.end(), {0xFF, 0xE3, 0x08, 0xC0, 0x00});
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x14, 0xC0});
    // The header before this asks for 32 kbit/s at 48 kHz, so its frame is 12 x 32,000 / 48,000 x
    // 4 = 32 bytes: the 4 of the header and these 28 zeros. The next header must follow directly
    // for the decoder to reach it in step.
    bytes.resize(bytes.size() + 28, 0);
    bytes.insert(bytes.end(), {0xFF, 0xFF, 0x04, 0xC0});
    // Appends only what is missing: 15 + 32 + 4 = 51 bytes are there, so six bytes of 0xFF follow.
    bytes.resize(57, 0xFF);
    ScratchDir dir;
    WriteBytes(dir.file("stall.mp3"), bytes);
    // The host's path: open, decode into tracks, decode into a WAV file. It ends, whatever the audio is.
    const bool ended = EndsInChild(
        [&] {
            CAudioImport facade;
            Record info;
            info.strFilePath = dir.file("stall.mp3");
            info.strTempFolder = dir.path().string();
            // Each step has its own nonzero code. EndsInChild treats them alike, but they must
            // differ from 0, which is the only status that counts as success.
            if (facade.OpenFile(info.strFilePath, &info) != 1) return 1;
            if (facade.GetPCMData(&info, nullptr) != 1) return 2;
            return facade.ConvertToWave(&info, dir.file("stall.wav"), nullptr, 0, 0, 0) == 1 ? 0 : 3;
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(ended);
}

TEST(ImportMp3, DecodingFailsWhenFilesCannotBeMade) {
    ScratchDir dir;
    WriteBytes(dir.file("in.mp3"), mpegtest::SilentStream({10, 3, 128, 44100, false}, 100));
    CImportMp3 codec;
    Record info;
    info.strFilePath = dir.file("in.mp3");
    info.strTempFolder = dir.file("no-such-folder");
    ASSERT_EQ(codec.OpenFile(info.strFilePath, &info), 1);
    EXPECT_EQ(codec.GetPCMData(&info, nullptr, 1), 0);
    // The probe passed and the decode had begun, so the list exists but holds no track: a track
    // whose file could not be made must not stay in it.
    EXPECT_EQ(info.pTrackList->GetCount(), 0);

    CSoundFileInfo dst;
    dst.strFilePath = dir.file("no-such-folder/out.wav");
    dst.wfx = info.wfx;
    EXPECT_EQ(codec.ConvertToWave(&info, &dst, nullptr, 0), 0);
    // Here the source itself is missing. The channels and rate are given by hand because no probe
    // could supply them, and the decode must fail before it touches the record, so the list stays
    // null instead of empty.
    CSoundFileInfo missing;
    missing.strFilePath = dir.file("missing.mp3");
    missing.wChannels = 2;
    missing.wSampleRate = 44100;
    EXPECT_EQ(codec.GetPCMData(&missing, nullptr, 1), 0);
    EXPECT_EQ(missing.pTrackList, nullptr) << "nothing in the record changes";
}

// --- Encoding ---------------------------------------------------------------------------------------------

// A record with one track of the given interleaved samples, written behind a 44-byte header.
void MakeTrack(Record& info, const ScratchDir& dir, const std::string& name, int rate, int channels,
               const std::vector<std::int16_t>& samples) {
    testsupport::WriteTestWav(dir.file(name), rate, channels, 16, samples);
    info.wChannels = static_cast<WORD>(channels);
    info.wSampleRate = static_cast<WORD>(rate);
    // The record holds this track's own frame count while the CTrack is built from it; the last
    // line then replaces it with the total of the list. Keep that order when changing this, and
    // note that calling the function again adds a further track to the same list.
    info.dwFrames = static_cast<DWORD>(samples.size() / channels);
    if (!info.pTrackList) info.pTrackList = new CTrackList();
    auto* track = new CTrack(&info, CString(dir.file(name)));
    // Samples start right after the 44-byte header WriteTestWav produces; any other offset would
    // feed header bytes to the encoder as audio or shift the channels.
    track->dwDataOffset = 44;
    info.pTrackList->Add(track);
    info.dwFrames = info.pTrackList->GetTotalSampleSize();
}

// A save takes two records: what was opened, which gives the source's format, and what to write,
// which carries the tracks. Both are Records, so whichever holds a list frees it.
struct SaveSetup {
    Record sound;  // the record of the file that was opened
    Record save;   // the target with the tracks
};

void PrepareSave(SaveSetup& s, const ScratchDir& dir, int inChannels, int outChannels, std::size_t frames, DWORD kbps,
                 int rate = 44100) {
    s.sound.wChannels = static_cast<WORD>(inChannels);
    s.sound.wSampleRate = static_cast<WORD>(rate);
    s.sound.dwAudioFormat = AF_WAV;
    MakeTrack(s.save, dir, "track.wav", rate, inChannels, testsupport::SineTone(rate, inChannels, frames, 440.0, 0.5));
    // MakeTrack has just set the record to the format of the tracks, so the output's channels and
    // rate must be assigned after it. The bit rate is in kbit/s for a save. No temporary folder is
    // set; tests whose save goes through the converter add one.
    s.save.wChannels = static_cast<WORD>(outChannels);
    s.save.wSampleRate = static_cast<WORD>(rate);
    s.save.dwBitRate = kbps;
    s.save.strFilePath = dir.file("out.mp3");
}

TEST(ImportMp3Save, ChannelRatiosPassTheRightSamples) {
    ScratchDir dir;
    const struct { int in, out; } cases[] = {{1, 2}, {2, 1}, {2, 2}, {1, 1}};
    for (const auto& c : cases) {
        SaveSetup s;
        // 10,000 frames are eight chunks of 1152 and a last one of 784, so the short final chunk
        // is checked too. The bit rate of 1 selects the echo mode, in which the output file is
        // exactly the samples the encoder was handed.
        PrepareSave(s, dir, c.in, c.out, 10000, 1);  // the echoing stand-in encoder
        CImportMp3 codec(CString("fake_enc.dll"));
        ASSERT_TRUE(codec.EncoderAvailable());
        ASSERT_EQ(codec.SaveFile(&s.sound, &s.save, nullptr), 1) << c.in << " to " << c.out;
        const auto source = testsupport::SineTone(44100, c.in, 10000, 440.0, 0.5);
        const auto bytes = ReadBytes(dir.file("out.mp3"));
        std::vector<std::int16_t> passed(bytes.size() / 2);
        std::memcpy(passed.data(), bytes.data(), passed.size() * 2);
        // The output's channel count alone decides the length: 1 to 2 doubles every sample and 2
        // to 1 halves the data, while the number of frames stays at 10,000.
        ASSERT_EQ(passed.size(), 10000u * c.out) << c.in << " to " << c.out;
        for (std::size_t f = 0; f < 10000; ++f) {
            for (int ch = 0; ch < c.out; ++ch) {
                // Stereo to mono is the mean of both sides, rounded half away from zero.
                const auto expected =
                    static_cast<std::int16_t>(c.in == 1    ? source[f]
                                              : c.out == 1 ? std::round((source[f * 2] + source[f * 2 + 1]) / 2.0)
                                                           : source[f * 2 + ch]);
                ASSERT_EQ(passed[f * c.out + ch], expected) << c.in << " to " << c.out << " frame " << f;
            }
        }
    }
}

TEST(ImportMp3Save, StagingBufferWritesWholeBlocksInOrder) {
    ScratchDir dir;
    // The three lengths meet the 128 KiB buffer differently. 9216 frames are 8 chunks of 16,384
    // bytes and fill it exactly, one frame more needs a ninth chunk, and 19 chunks fill it twice
    // with three left over for the end.
    for (const std::size_t frames : {std::size_t{1152 * 8}, std::size_t{1152 * 8 + 1}, std::size_t{1152 * 19}}) {
        SaveSetup s;
        PrepareSave(s, dir, 2, 2, frames, 2);  // 16,384 bytes per chunk: eight fill the buffer exactly
        RecordingWindow wnd;
        CImportMp3 codec(CString("fake_enc.dll"));
        ASSERT_EQ(codec.SaveFile(&s.sound, &s.save, &wnd), 1);
        // Rounds up to whole chunks: (9217 + 1151) / 1152 = 9, while 9216 frames still give 8.
        const std::size_t chunks = (frames + 1151) / 1152;
        std::vector<std::uint8_t> expected;
        // In this mode every byte of a chunk's output is the chunk's number, so a block that is
        // lost, repeated or written out of order changes the file.
        for (std::size_t i = 1; i <= chunks; ++i) expected.insert(expected.end(), 16384, static_cast<std::uint8_t>(i));
        expected.insert(expected.end(), 100, 0xEE);  // the flush
        EXPECT_EQ(ReadBytes(dir.file("out.mp3")), expected) << frames;
        wnd.Pump();
        // A reading per chunk, over a whole one above the frames until the last; posted at the pacer's rate,
        // so the window gets the first, the last and some of those between, in order.
        std::vector<std::pair<WPARAM, LPARAM>> made = {{frames, 0}};
        // For 9217 frames the ninth reading is 9217 of 9218, and only the closing message says
        // 9217 of 9217. The extra one keeps the bar from looking finished before the flush and the
        // final writes are done.
        for (std::size_t i = 1; i <= chunks; ++i) made.emplace_back(frames + 1, std::min(i * 1152, frames));
        made.emplace_back(frames, frames);
        std::vector<std::pair<WPARAM, LPARAM>> got;
        for (const auto& m : wnd.Messages(WM_IMPORT_PROGRESS)) got.emplace_back(m.wParam, m.lParam);
        EXPECT_TRUE(testsupport::IsPacedFrom(got, made)) << frames << ": " << ::testing::PrintToString(got);
    }
}

TEST(ImportMp3Save, FailuresLeaveTheTargetAsItWas) {
    ScratchDir dir;
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    const struct {
        const char* name;
        const char* library;
        DWORD kbps;
        WORD soundChannels;
    } cases[] = {
        {"no encoder library", "no_such_encoder.dll", 128, 2},
        {"an entry point missing", "fake_enc_partial.dll", 2, 2},
        {"an encode call fails", "fake_enc.dll", 3, 2},
        {"the flush fails", "fake_enc.dll", 4, 2},
        {"the encoder refuses the configuration", "lame_enc.dll", 0, 2},
        {"a sound record without channels", "lame_enc.dll", 128, 0},
    };
    for (const auto& c : cases) {
        for (const bool existing : {true, false}) {
            SaveSetup s;
            PrepareSave(s, dir, 2, 2, 30000, c.kbps);
            s.sound.wChannels = c.soundChannels;
            // The previous round may have left its old file here; without removing it the check
            // for a target that did not exist would fail.
            std::filesystem::remove(dir.file("out.mp3"));
            if (existing) WriteBytes(dir.file("out.mp3"), before);
            CImportMp3 codec{CString(c.library)};
            EXPECT_EQ(codec.SaveFile(&s.sound, &s.save, nullptr), 0) << c.name;
            if (existing)
                EXPECT_EQ(ReadBytes(dir.file("out.mp3")), before) << c.name;
            else
                EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp3"))) << c.name;

            // EncodeFile and ConvertToMP3 from a WAV file.
            CSoundFileInfo target;
            target.strFilePath = dir.file("out.mp3");
            target.wChannels = 2;
            target.wSampleRate = 44100;
            target.dwBitRate = c.kbps * 1000;
            // The record without channels matters to SaveFile alone; the other two calls take
            // their input from the WAV file that PrepareSave left behind and would not fail for
            // that reason.
            if (c.soundChannels != 0) {
                EXPECT_EQ(codec.EncodeFile(CString(dir.file("track.wav")), &target, nullptr, 0), 0) << c.name;
                CSoundFileInfo src;
                src.strWavePath = dir.file("track.wav");
                EXPECT_EQ(codec.ConvertToMP3(&src, &target, nullptr, 0), 0) << c.name;
            }
            if (existing)
                EXPECT_EQ(ReadBytes(dir.file("out.mp3")), before) << c.name;
            else
                EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp3"))) << c.name;
            // No temporary output is left behind.
            for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
                EXPECT_EQ(entry.path().filename().string().find("mp3part"), std::string::npos) << c.name;
        }
    }
    HMODULE fake = LoadLibraryW(CString("fake_enc.dll"));
    ASSERT_NE(fake, nullptr);
    using OpenStreams = int (*)();
    auto open = reinterpret_cast<OpenStreams>(GetProcAddress(fake, "fakeOpenStreams"));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open(), 0) << "every failing path closed its stream";
    FreeLibrary(fake);
}

TEST(ImportMp3Save, ATonePassesThroughTheRealEncoder) {
    ScratchDir dir;
    const struct {
        int in, out, rate;
        DWORD kbps;
    } cases[] = {{2, 2, 44100, 128}, {1, 2, 48000, 192}, {2, 1, 22050, 64}};
    for (const auto& c : cases) {
        SaveSetup s;
        PrepareSave(s, dir, c.in, c.out, static_cast<std::size_t>(c.rate) * 3, c.kbps, c.rate);
        CImportMp3 codec;
        ASSERT_TRUE(codec.EncoderAvailable());
        ASSERT_EQ(codec.SaveFile(&s.sound, &s.save, nullptr), 1);
        const auto mp3 = ReadBytes(dir.file("out.mp3"));
        // Parsed at byte 0: without a tag to carry over, the saved file begins directly with an
        // MPEG frame.
        const auto header = tamtag::ParseFrameHeader(mp3.data());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->bitrateKbps, static_cast<int>(c.kbps));
        EXPECT_EQ(header->sampleRate, c.rate);
        EXPECT_EQ(header->channels, c.out);
        const auto decoded = mp3test::DecodeMp3(mp3);
        // The raw decode also contains the encoder's delay and the padding of the last frame,
        // hence the margin of about two frames.
        EXPECT_NEAR(static_cast<double>(decoded.Frames()), c.rate * 3.0, 2500.0);
        const auto x = mp3test::Channel(decoded.samples, c.out, 0, 4000);
        EXPECT_NEAR(mp3test::ToneFrequency(x, c.rate), 440.0, 0.5);
        // Stereo to mono takes the mean of two channels a quarter period apart: 1/sqrt(2) of the level.
        const double levelDb = c.in > c.out ? -3.01 : 0.0;
        // A sine of amplitude 0.5 has an RMS of 0.5 / sqrt(2), about 0.354, so the ratio is 0 dB
        // when the level is kept.
        EXPECT_NEAR(20 * std::log10(mp3test::Rms(x) / (0.5 / std::sqrt(2.0))), levelDb, 0.5);
        // Other decoders agree on the length.
        CSoundFileInfo probe;
        CImportMp3 reader;
        ASSERT_EQ(reader.OpenFile(dir.file("out.mp3"), &probe), 1);
        EXPECT_EQ(probe.dwDuration, 3u);
        EXPECT_EQ(probe.dwBitRate, c.kbps);
    }
}

TEST(ImportMp3Save, CarriesTheTagOnlyFromTaggedFormats) {
    ScratchDir dir;
    const std::string source = LameTone(dir, "source", 44100, 2, 1.0, "-b 128 --tt Carried --ta Someone");
    const struct {
        DWORD format;
        bool carried;
    } cases[] = {{AF_MP3, true},  {AF_AAC, true},  {AF_M4A, true},  {AF_OGG, true},
                 {AF_WAV, false}, {AF_WMA, false}, {AF_AMR, false}, {AF_QCP, false}};
    for (const auto& c : cases) {
        SaveSetup s;
        PrepareSave(s, dir, 2, 2, 44100, 128);
        s.sound.dwAudioFormat = c.format;
        // The source is the same tagged MP3 in every round and only dwAudioFormat changes, so it
        // is the record's format that decides and not what the file holds.
        s.sound.strFilePath = source;
        CImportMp3 codec;
        ASSERT_EQ(codec.SaveFile(&s.sound, &s.save, nullptr), 1);
        TagLib::FileRef ref(dir.file("out.mp3").c_str());
        ASSERT_FALSE(ref.isNull());
        // Compares two truth values, so the title must be there for the tagged formats and must be
        // missing for the others.
        EXPECT_EQ(ref.tag()->title() == "Carried", c.carried) << std::hex << c.format;
        EXPECT_EQ(ref.tag()->artist() == "Someone", c.carried) << std::hex << c.format;
    }
}

TEST(ImportMp3Encode, EncodesAWaveFileInFiveSecondBlocks) {
    ScratchDir dir;
    const int rate = 32000;
    // 224,123 frames at 32,000 Hz: the first block takes 160,000 and the second the remaining
    // 64,123, which is not a multiple of 1152 either.
    const std::size_t frames = rate * 7 + 123;  // one full block, one short one, a short last chunk
    testsupport::WriteTestWav(dir.file("in.wav"), rate, 2, 16, testsupport::SineTone(rate, 2, frames, 1000.0, 0.4));
    CImportMp3 codec;
    CSoundFileInfo target;
    target.strFilePath = dir.file("out.mp3");
    target.wChannels = 2;
    target.wSampleRate = rate;
    target.dwBitRate = 96000;  // bit/s here
    RecordingWindow wnd;
    ASSERT_EQ(codec.EncodeFile(CString(dir.file("in.wav")), &target, &wnd, 0), 1);
    const auto mp3 = ReadBytes(dir.file("out.mp3"));
    const auto header = tamtag::ParseFrameHeader(mp3.data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->bitrateKbps, 96);
    const auto decoded = mp3test::DecodeMp3(mp3);
    EXPECT_NEAR(mp3test::ToneFrequency(mp3test::Channel(decoded.samples, 2, 1, 3000), rate), 1000.0, 1.0);
    // The Info frame gives ffmpeg the exact length.
    EXPECT_EQ(mp3test::FfmpegChannel(dir.file("out.mp3"), 2).size(), frames);
    wnd.Pump();
    const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
    // One message at the start, one after each of the two blocks and one at the end. The first
    // block gives 160,000 / 224,123 x 1000 = 713.9, cut to 713; the second already reaches 1000,
    // and the closing message repeats it.
    ASSERT_EQ(progress.size(), 4u);
    EXPECT_EQ(progress[0].lParam, 0);
    EXPECT_EQ(progress[1].lParam, static_cast<LPARAM>(5.0 * rate / frames * 1000.0));
    EXPECT_EQ(progress[2].lParam, 1000);
    EXPECT_EQ(progress[3].lParam, 1000);
    EXPECT_TRUE(wnd.Messages(WM_IMPORT_ABORTED).empty());
}

TEST(ImportMp3Encode, TruncatedWaveFileEnds) {
    ScratchDir dir;
    testsupport::WriteTestWav(dir.file("in.wav"), 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 6, 440.0, 0.4));
    auto bytes = ReadBytes(dir.file("in.wav"));
    // The header still announces 6 s, but a third of the 1,058,444 bytes is left: 352,814, less
    // the header 352,770, or 88,192 whole stereo frames. That is the 2 s expected below, and the
    // odd two bytes after the last whole frame must do no harm.
    bytes.resize(bytes.size() / 3);
    WriteBytes(dir.file("cut.wav"), bytes);
    CImportMp3 codec;
    CSoundFileInfo target;
    target.strFilePath = dir.file("out.mp3");
    target.wChannels = 2;
    target.wSampleRate = 44100;
    target.dwBitRate = 128000;
    // The reader sees the shorter length: what is there is encoded.
    ASSERT_EQ(codec.EncodeFile(CString(dir.file("cut.wav")), &target, nullptr, 0), 1);
    EXPECT_NEAR(static_cast<double>(mp3test::FfmpegChannel(dir.file("out.mp3"), 2).size()), 44100 * 2.0, 20.0);
}

TEST(ImportMp3Facade, ReencodesAnMp3AtAnotherBitRate) {
    ScratchDir dir;
    const std::string mp3 = LameTone(dir, "tone", 44100, 2, 3.0, "-b 192");
    CAudioImport facade;
    Record src;
    src.strFilePath = mp3;
    src.strTempFolder = dir.path().string();
    ASSERT_EQ(facade.OpenFile(mp3, &src), 1);
    Record dst;
    dst.dwAudioFormat = AF_MP3;
    dst.strFilePath = dir.file("out.mp3");
    // The facade takes kbit/s here, whereas the codec's function of the same name takes bit/s.
    dst.dwBitRate = 64;
    ASSERT_EQ(facade.ConvertToMP3(&src, &dst, nullptr, 0), 1);
    const auto out = ReadBytes(dir.file("out.mp3"));
    const auto header = tamtag::ParseFrameHeader(out.data());
    ASSERT_TRUE(header);
    EXPECT_EQ(header->bitrateKbps, 64);
    CSoundFileInfo probe;
    CImportMp3 reader;
    ASSERT_EQ(reader.OpenFile(dir.file("out.mp3"), &probe), 1);
    EXPECT_EQ(probe.dwDuration, 3u);
    const auto decoded = mp3test::DecodeMp3(out);
    EXPECT_NEAR(mp3test::ToneFrequency(mp3test::Channel(decoded.samples, 2, 0, 4000), 44100), 440.0, 0.5);
}

// Progress messages of one kind, each within its whole and never running backwards.
void ExpectMonotonicProgress(const std::vector<RecordingWindow::Message>& progress, const char* what) {
    ASSERT_FALSE(progress.empty()) << what;
    // Starts below zero so that a first message of 0 passes the comparison.
    double last = -1;
    for (const auto& m : progress) {
        ASSERT_GT(m.wParam, 0u) << what;
        const double share = static_cast<double>(m.lParam) / static_cast<double>(m.wParam);
        EXPECT_LE(share, 1.0) << what;
        EXPECT_GE(share, last) << what;
        last = share;
    }
    EXPECT_EQ(static_cast<WPARAM>(progress.back().lParam), progress.back().wParam) << what << " ends at its whole";
}

TEST(ImportMp3Save, AnotherRateOrChannelCountIsConvertedNotRelabelled) {
    ScratchDir dir;
    // The tracks are 44,100 Hz stereo, so the cases change the rate, the channels or both. MP3 has
    // no 50,000 Hz, and that save must land on the nearest rate it does have, 48,000.
    const struct {
        WORD rate, channels;
        int expectRate;
    } cases[] = {{22050, 2, 22050}, {48000, 1, 48000}, {32000, 2, 32000}, {44100, 1, 44100}, {50000, 2, 48000}};
    for (const auto& c : cases) {
        SaveSetup s;
        PrepareSave(s, dir, 2, 2, 44100 * 3, 128);
        s.sound.strTempFolder = dir.path().string();
        s.save.wSampleRate = c.rate;
        s.save.wChannels = c.channels;
        RecordingWindow wnd;
        CImportMp3 codec;
        ASSERT_EQ(codec.SaveFile(&s.sound, &s.save, &wnd), 1) << c.rate;
        const auto header = tamtag::ParseFrameHeader(ReadBytes(dir.file("out.mp3")).data());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sampleRate, c.expectRate);
        EXPECT_EQ(header->channels, c.channels);
        // The source's duration at the new rate, within the converter's last frames; the tone's own pitch.
        const auto left = mp3test::FfmpegChannel(dir.file("out.mp3"), c.channels);
        // For the 22,050 Hz case this is 66,150 samples. A save that only changed the label would
        // keep all 132,300 and play them at half speed, which the pitch check below would see as
        // 220 Hz.
        EXPECT_NEAR(static_cast<double>(left.size()), 3.0 * c.expectRate, 4.0) << c.rate;
        std::vector<double> x;
        for (std::size_t i = 3000; i + 3000 < left.size(); ++i) x.push_back(left[i] / 32768.0);
        EXPECT_NEAR(mp3test::ToneFrequency(x, c.expectRate), 440.0, 0.5) << c.rate;
        wnd.Pump();
        // The conversion and the encode are two steps, but the window must see them as one run
        // that never goes back and ends at its whole.
        ExpectMonotonicProgress(wnd.Messages(WM_IMPORT_PROGRESS), "save progress");
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "track.wav" || name == "out.mp3") << name << " is left behind";
        }
    }
}

TEST(ImportMp3Save, TracksThatCannotDeliverTheirFramesFailTheSave) {
    ScratchDir dir;
    const std::vector<std::uint8_t> before = {'o', 'l', 'd'};
    for (const bool deleted : {true, false}) {
        // 44,100 Hz is the tracks' own rate and goes straight to the encoder; 22,050 Hz goes
        // through the converter first. Each path reads the tracks in its own way and has to notice
        // missing frames by itself.
        for (const WORD rate : {WORD{44100}, WORD{22050}}) {
            SaveSetup s;
            PrepareSave(s, dir, 2, 2, 44100 * 3, 128);
            s.sound.strTempFolder = dir.path().string();
            s.save.wSampleRate = rate;
            if (deleted) {
                std::filesystem::remove(dir.file("track.wav"));
            } else {
                auto bytes = ReadBytes(dir.file("track.wav"));
                // The track still claims its 132,300 frames while the file holds about half. The
                // save must fail on the first read that falls short and not write a shorter MP3.
                bytes.resize(bytes.size() / 2);
                WriteBytes(dir.file("track.wav"), bytes);
            }
            WriteBytes(dir.file("out.mp3"), before);
            CImportMp3 codec;
            EXPECT_EQ(codec.SaveFile(&s.sound, &s.save, nullptr), 0)
                << (deleted ? "deleted" : "truncated") << " " << rate;
            EXPECT_EQ(ReadBytes(dir.file("out.mp3")), before);
            for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                const std::string name = entry.path().filename().string();
                EXPECT_TRUE(name == "track.wav" || name == "out.mp3") << name << " is left behind";
            }
        }
    }
}

TEST(ImportMp3, RefusesAnEmptyTemporaryFolder) {
    ScratchDir dir;
    const std::string mp3 = LameTone(dir, "tone", 44100, 2, 1.0);
    for (const int loadTracks : {1, 0}) {
        Record info;
        info.strFilePath = mp3;
        CImportMp3 codec;
        ASSERT_EQ(codec.OpenFile(mp3, &info), 1);
        EXPECT_EQ(codec.GetPCMData(&info, nullptr, loadTracks), 0);
        EXPECT_EQ(info.pTrackList, nullptr);
        EXPECT_TRUE(info.strWavePath.IsEmpty());
        // An empty folder joined with the file name would point at the root of the file system, so
        // the refusal must come before any file is made.
        EXPECT_FALSE(std::filesystem::exists("/wav00.tmp"));
    }
    // An encode that needs intermediate files has nowhere to put them either.
    testsupport::WriteTestWav(dir.file("hi.wav"), 96000, 1, 16, testsupport::SineTone(96000, 1, 9600, 440.0, 0.5));
    CImportMp3 codec;
    CSoundFileInfo target;
    target.strFilePath = dir.file("out.mp3");
    target.wChannels = 1;
    // 96,000 Hz is not an MP3 rate, so this encode would need a converted intermediate file.
    // strTempFolder is left empty, and the encode must fail without leaving an output.
    target.dwBitRate = 128000;
    EXPECT_EQ(codec.EncodeFile(CString(dir.file("hi.wav")), &target, nullptr, 0), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp3")));
}

// WAV files made by sox at rates, widths and layouts MP3 does not hold as they are: the MP3 has the nearest
// rate MP3 holds, the source's duration and pitch, and its level (a down-mix's for six channels).
TEST(ImportMp3Encode, RealToolWaveFilesEncodeAtARateMp3Holds) {
    ScratchDir dir;
    const struct {
        const char* name;
        const char* sox;  // format options of the output
        int rate, channels, expectRate;
    } cases[] = {
        {"96k", "-b 16", 96000, 2, 48000},
        {"88k2-24bit", "-b 24", 88200, 2, 48000},
        {"float32", "-e floating-point -b 32", 44100, 2, 44100},
        {"float64-96k", "-e floating-point -b 64", 96000, 1, 48000},
        {"extensible-6ch-24bit", "-b 24", 48000, 6, 48000},
        {"64k", "-b 16", 64000, 1, 48000},
    };
    for (const auto& c : cases) {
        const std::string wav = dir.file(std::string(c.name) + ".wav");
        ASSERT_EQ(mp3test::Run("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " " +
                               c.sox + " " + mp3test::Quote(wav) + " synth 2 sine 1000 gain -12"),
                  0);
        CImportMp3 codec;
        CSoundFileInfo target;
        target.strFilePath = dir.file("out.mp3");
        target.strTempFolder = dir.path().string();
        target.wChannels = static_cast<WORD>(c.channels);
        // 96,000 becomes 30,464 and 88,200 becomes 22,664 in a WORD. The expected 48,000 can
        // therefore only come from the rate in the WAV file, never from the target record.
        target.wSampleRate = static_cast<WORD>(c.rate);  // cut to 16 bits, as the records hold it
        target.dwBitRate = 128000;
        ASSERT_EQ(codec.EncodeFile(CString(wav), &target, nullptr, 0), 1) << c.name;
        const auto header = tamtag::ParseFrameHeader(ReadBytes(dir.file("out.mp3")).data());
        ASSERT_TRUE(header);
        EXPECT_EQ(header->sampleRate, c.expectRate) << c.name;
        const auto left = mp3test::FfmpegChannel(dir.file("out.mp3"), header->channels);
        EXPECT_NEAR(static_cast<double>(left.size()), 2.0 * c.expectRate, 4.0) << c.name;
        std::vector<double> x;
        for (std::size_t i = 3000; i + 3000 < left.size(); ++i) x.push_back(left[i] / 32768.0);
        EXPECT_NEAR(mp3test::ToneFrequency(x, c.expectRate), 1000.0, 1.0) << c.name;
        // Six channels of one tone mix into the left side as front left, centre and back left at -3 dB each
        // (1 + 2 / sqrt(2)); the others keep their level.
        const double gainDb = c.channels == 6 ? 20 * std::log10(1 + std::sqrt(2.0)) : 0.0;
        // RMS times sqrt(2) is the tone's peak, -12 dB as sox made it. For six channels the gain
        // is 20 x log10(2.414) = 7.66 dB, so about -4.3 dB is expected.
        EXPECT_NEAR(20 * std::log10(mp3test::Rms(x) * std::sqrt(2.0)), -12.0 + gainDb, 0.7) << c.name << ": level";
    }
}

TEST(ImportMp3Facade, StopDuringTheDecodeStepOfAnMp3ConversionEndsIt) {
    ScratchDir dir;
    WriteBytes(dir.file("long.mp3"), mpegtest::SilentStream({10, 1, 32, 48000, true}, 75000));  // 600 s
    CAudioImport facade;
    Record src;
    src.strFilePath = dir.file("long.mp3");
    src.strTempFolder = dir.path().string();
    ASSERT_EQ(facade.OpenFile(src.strFilePath, &src), 1);
    Record dst;
    dst.dwAudioFormat = AF_MP3;
    dst.strFilePath = dir.file("out.mp3");
    dst.dwBitRate = 64;
    std::atomic<bool> finished{false};
    std::thread stopper([&] {
        // The decode step writes its WAV file first.
        while (!finished && !std::filesystem::exists(dir.file("wav00.tmp"))) std::this_thread::yield();
        facade.SetStopProcess();
    });
    const int result = facade.ConvertToMP3(&src, &dst, nullptr, 0);
    finished = true;
    // Joined before any check: the thread uses the facade, the folder and the flag by reference,
    // and destroying a std::thread that has not been joined ends the program.
    stopper.join();
    EXPECT_EQ(result, 0);
    // The stop falls in the first of two steps, so the encode must not start and nothing may
    // appear at the target.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.mp3")));
}

}  // namespace
