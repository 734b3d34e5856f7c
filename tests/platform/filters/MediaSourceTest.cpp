// The media source filter on real files made by sox and ffmpeg: its description, its PCM, damaged inputs and
// stops at any moment.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/MediaInfo.h"
#include "support/AudioTools.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"

namespace {

using namespace graphtest;
using namespace testsupport;
using testsupport::ScratchDir;

com::ComPtr<IMediaInfo> NewMediaInfo() {
    com::ComPtr<IMediaInfo> info;
    CoCreateInstance(CLSID_MediaSourceFilter, nullptr, CLSCTX_INPROC_SERVER,
                     IID_PPV_ARGS(info.ReleaseAndGetAddressOf()));
    return info;
}

MediaInfo Describe(const std::string& path, HRESULT* hr = nullptr) {
    MediaInfo m{};
    auto info = NewMediaInfo();
    const HRESULT r = info ? info->GetMediaInfo(U16(path).c_str(), &m) : E_FAIL;
    if (hr) *hr = r;
    return m;
}

TEST(MediaSource, DescribesEachKindOfFile) {
    FixtureFiles in;
    ASSERT_FALSE(in.aac.empty() || in.m4a.empty() || in.gp3.empty() || in.hires.empty()) << "ffmpeg makes the inputs";
    const struct {
        std::string path;
        LONG kind;
        int audio, channels;
        DWORD rate;
        double ms;  // about; 0: not checked
    } cases[] = {
        {in.aac, MEDIAINFO_KIND_RAW_AAC, 1, 2, 44100, 3000},
        {in.m4a, MEDIAINFO_KIND_MP4, 1, 2, 44100, 3000},
        {in.gp3, MEDIAINFO_KIND_MP4, 1, 1, 22050, 2000},
        {in.hires, MEDIAINFO_KIND_MP4, 1, 2, 96000, 1000},  // the rate past 16 bits comes whole
        {in.amr, MEDIAINFO_KIND_AMR, 1, 1, 8000, 2000},
        {in.video, MEDIAINFO_KIND_NONE, 0, 0, 0, 0},
        {in.text, MEDIAINFO_KIND_NONE, 0, 0, 0, 0},
        {in.cutM4a, MEDIAINFO_KIND_NONE, 0, 0, 0, 0},
        {in.empty, MEDIAINFO_KIND_NONE, 0, 0, 0, 0},
        {in.cutAac, MEDIAINFO_KIND_RAW_AAC, 1, 2, 44100, 0},
    };
    for (const auto& c : cases) {
        HRESULT hr = E_FAIL;
        const MediaInfo m = Describe(c.path, &hr);
        SCOPED_TRACE(c.path);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(m.nStreamKind, c.kind);
        EXPECT_EQ(m.bHasAudio != 0, c.audio != 0);
        if (!c.audio) continue;
        EXPECT_EQ(m.wChannels, c.channels);
        EXPECT_EQ(m.dwSampleRate, c.rate);
        EXPECT_GT(m.dwBitRate, 0u);
        if (c.ms > 0) {
            EXPECT_NEAR(m.dDurationMs, c.ms, 100.0);
        }
    }
    // The bytes the record leaves to the filter stay as the caller gave them.
    MediaInfo m{};
    std::memset(m.abReserved8, 0xA5, sizeof m.abReserved8);
    ASSERT_EQ(NewMediaInfo()->GetMediaInfo(U16(in.m4a).c_str(), &m), S_OK);
    for (BYTE b : m.abReserved8) ASSERT_EQ(b, 0xA5);
    ULONG size = 0;
    EXPECT_EQ(NewMediaInfo()->GetInfoSize(&size), S_OK);
    EXPECT_EQ(size, 176u);
    // A file that is not there is a failure, not a description.
    HRESULT hr = S_OK;
    Describe(in.dir.file("missing.m4a"), &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(NewMediaInfo()->GetMediaInfo(nullptr, &m), E_POINTER);
}

struct SourceGraph {
    com::ComPtr<IGraphBuilder> graph;
    com::ComPtr<IBaseFilter> source, encoder;
    com::ComPtr<IMediaControl> control;
    HRESULT loaded = E_FAIL;
};

// The media source loaded with `path` and, when it loads, connected to the encoder writing `wav`.
SourceGraph SourceIntoEncoder(const std::string& path, const std::string& wav) {
    SourceGraph g;
    g.graph = NewGraph();
    g.graph.As(&g.control);
    g.source = AddFilter(g.graph.Get(), CLSID_MediaSourceFilter, FILTER_NAME_FILE_SOURCE);
    com::ComPtr<IFileSourceFilter> file;
    g.source.As(&file);
    g.loaded = file->Load(U16(path).c_str(), nullptr);
    if (FAILED(g.loaded)) return g;
    g.encoder = AddFilter(g.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(g.encoder.Get(), wav);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(g.source.Get(), PINDIR_OUTPUT).Get(),
                                     PinOf(g.encoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    return g;
}

TEST(MediaSource, DeliversTheAudioAsTheFfmpegProgramDecodesIt) {
    FixtureFiles in;
    const struct {
        std::string path;
        double hz;
    } cases[] = {{in.aac, 1000}, {in.m4a, 1000}, {in.gp3, 500}, {in.hires, 2000}, {in.amr, 400}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string wav = in.dir.file("out.wav");
        SourceGraph g = SourceIntoEncoder(c.path, wav);
        ASSERT_EQ(g.loaded, S_OK);
        EXPECT_EQ(RunToEnd(g.graph.Get()).endCode, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        const WavFile ours = ReadWav(wav);
        const Decoded theirs = FfmpegDecode(in.dir, c.path);
        ASSERT_TRUE(ours.ok);
        ASSERT_TRUE(theirs.ok);
        EXPECT_EQ(ours.rate, theirs.rate);
        EXPECT_EQ(ours.channels, theirs.channels);
        EXPECT_EQ(ours.bits, 16);
        EXPECT_NEAR(static_cast<double>(ours.Frames()), static_cast<double>(theirs.Frames()), 2048.0);
        for (int ch = 0; ch < ours.channels; ++ch) {
            std::vector<double> x;
            for (std::size_t f = 4096; f + 4096 < ours.Frames(); ++f) x.push_back(ours.Sample(f, ch));
            EXPECT_NEAR(ToneFrequency(x, ours.rate), c.hz, c.hz * 0.01);
            EXPECT_NEAR(Rms(x), Rms(theirs.Channel(ch, 4096)), 0.02);
        }
    }
}

TEST(MediaSource, LoadRefusesFilesWithoutAudio) {
    FixtureFiles in;
    for (const std::string& path : {in.video, in.text, in.cutM4a, in.empty}) {
        SourceGraph g = SourceIntoEncoder(path, in.dir.file("out.wav"));
        EXPECT_TRUE(FAILED(g.loaded)) << path;
        EXPECT_EQ(PinOf(g.source.Get(), PINDIR_OUTPUT), nullptr);
    }
    SourceGraph missing = SourceIntoEncoder(in.dir.file("missing.aac"), in.dir.file("out.wav"));
    EXPECT_EQ(missing.loaded, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A FIFO under the name is not waited on: it is not a file.
    const std::string fifo = in.dir.file("fifo.m4a");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(SourceIntoEncoder(fifo, in.dir.file("out.wav")).loaded, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    HRESULT hr = S_OK;
    Describe(fifo, &hr);
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
}

// Overwrites the payload of one ADTS frame in the middle of the stream (its header stays).
void DamageMiddleFrame(const std::string& path) {
    auto b = testsupport::ReadBytes(path);
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0;) {
        starts.push_back(i);
        i += ((b[i + 3] & 3u) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
    }
    ASSERT_GT(starts.size(), 100u);
    const std::size_t mid = starts.size() / 2;
    for (std::size_t k = starts[mid] + 7; k < starts[mid + 1]; ++k) b[k] = static_cast<std::uint8_t>(k * 37);
    testsupport::WriteBytes(path, b);
}

TEST(MediaSource, DamageEndsTheStreamAndNeverHangs) {
    FixtureFiles in;
    // A frame that does not decode with more to come: the run fails.
    const std::string bad = in.dir.file("bad.aac");
    std::filesystem::copy_file(in.aac, bad);
    DamageMiddleFrame(bad);
    {
        SourceGraph g = SourceIntoEncoder(bad, in.dir.file("bad.wav"));
        ASSERT_EQ(g.loaded, S_OK);
        EXPECT_EQ(RunToEnd(g.graph.Get(), 10000).endCode, EC_ERRORABORT);
        EXPECT_EQ(g.control->Stop(), S_OK);
        EXPECT_TRUE(ReadWav(in.dir.file("bad.wav")).ok);
    }
    // A stream cut inside its last frame: the audio before it.
    {
        SourceGraph g = SourceIntoEncoder(in.cutAac, in.dir.file("cut.wav"));
        ASSERT_EQ(g.loaded, S_OK);
        EXPECT_EQ(RunToEnd(g.graph.Get(), 10000).endCode, EC_COMPLETE);
        EXPECT_EQ(g.control->Stop(), S_OK);
        const WavFile w = ReadWav(in.dir.file("cut.wav"));
        ASSERT_TRUE(w.ok);
        EXPECT_GT(w.Frames(), 44100u * 2);
    }
    // Random bytes after one ADTS header, which is not a stream the source takes, and after a valid start,
    // whose run completes on the frames before the noise.
    const struct {
        std::size_t keep;
        HRESULT loaded;
    } noisy[] = {{7, VFW_E_UNSUPPORTED_STREAM}, {2000, S_OK}};
    for (const auto& c : noisy) {
        SCOPED_TRACE(c.keep);
        auto b = testsupport::ReadBytes(in.aac);
        b.resize(c.keep);
        for (std::size_t k = 0; k < 20000; ++k) b.push_back(static_cast<std::uint8_t>((k * 2654435761u) >> 13));
        const std::string path = in.dir.file("noise.aac");
        testsupport::WriteBytes(path, b);
        SourceGraph g = SourceIntoEncoder(path, in.dir.file("noise.wav"));
        ASSERT_EQ(g.loaded, c.loaded);
        if (FAILED(c.loaded)) continue;
        EXPECT_EQ(RunToEnd(g.graph.Get(), 10000).endCode, EC_COMPLETE);
        EXPECT_EQ(g.control->Stop(), S_OK);
    }
}

// Junk before an ADTS stream, in which libavformat's demuxer takes false or damaged headers for frames (a
// first header with a broken sync word, a reserved rate or the longest length it can give; 100 KB of random
// bytes or of zeros in front) is skipped: the PCM is ffmpeg's decoding of the stream from its first sound
// frame, frame for frame. (ffmpeg given the whole file decodes parts of the junk and loses frames behind it,
// or decodes nothing.)
TEST(MediaSource, JunkBeforeAnAdtsStreamIsSkipped) {
    FixtureFiles in;
    const auto aac = testsupport::ReadBytes(in.aac);
    const std::size_t firstLength = ((aac[3] & 3u) << 11) | (aac[4] << 3) | (aac[5] >> 5);
    const std::string rest = in.dir.file("rest.aac");
    testsupport::WriteBytes(rest, {aac.begin() + static_cast<long>(firstLength), aac.end()});
    std::vector<std::uint8_t> noise(100 * 1024);
    std::uint32_t x = 12345;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
    const auto edited = [&](std::size_t at, std::uint8_t mask, std::uint8_t value) {
        auto b = aac;
        b[at] = static_cast<std::uint8_t>((b[at] & ~mask) | value);
        return b;
    };
    auto longFirst = edited(3, 0x03, 0x03);
    longFirst[4] = 0xFF;
    longFirst[5] |= 0xE0;
    const auto behind = [&](std::vector<std::uint8_t> front) {
        front.insert(front.end(), aac.begin(), aac.end());
        return front;
    };
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string stream;  // the file ffmpeg decodes to compare with
    } cases[] = {
        {"a broken sync word in the first header", edited(1, 0xFF, 0x00), rest},
        {"a reserved rate in the first header", edited(2, 0x3C, 0x3C), rest},
        {"a first header that claims 8191 bytes", longFirst, rest},
        {"random bytes in front", behind(noise), in.aac},
        {"zeros in front", behind(std::vector<std::uint8_t>(100 * 1024, 0)), in.aac},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = in.dir.file("junk.aac");
        testsupport::WriteBytes(path, c.bytes);
        ASSERT_TRUE(testsupport::DecodeToWav(c.stream, in.dir.file("ffmpeg.wav")));
        const WavFile theirs = ReadWav(in.dir.file("ffmpeg.wav"));
        ASSERT_GT(theirs.Frames(), 44100u * 2);
        SourceGraph g = SourceIntoEncoder(path, in.dir.file("ours.wav"));
        ASSERT_EQ(g.loaded, S_OK);
        EXPECT_EQ(RunToEnd(g.graph.Get(), 10000).endCode, EC_COMPLETE);
        EXPECT_EQ(g.control->Stop(), S_OK);
        const WavFile ours = ReadWav(in.dir.file("ours.wav"));
        ASSERT_EQ(ours.Frames(), theirs.Frames());
        double largest = 0;
        for (std::size_t f = 0; f < ours.Frames(); ++f)
            for (int ch = 0; ch < 2; ++ch)
                largest = std::max(largest, std::abs(ours.Sample(f, ch) - theirs.Sample(f, ch)));
        EXPECT_LE(largest, 1.0 / 32768);
    }
}

TEST(MediaSource, StopsAtAnyMomentAndRunsAgainFromTheStart) {
    ScratchDir dir;
    const std::string tone = SoxTone(dir, "long.wav", 44100, 2, 30.0, 1000.0);
    const std::string m4a = FfmpegEncode(dir, tone, "long.m4a", "-c:a aac -b:a 96k");
    ASSERT_FALSE(m4a.empty());
    for (const int ms : {0, 1, 4}) {
        const std::string wav = dir.file("stop" + std::to_string(ms) + ".wav");
        SourceGraph g = SourceIntoEncoder(m4a, wav);
        ASSERT_EQ(g.loaded, S_OK);
        ASSERT_EQ(g.control->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        HRESULT stopped = E_FAIL;
        const auto t0 = std::chrono::steady_clock::now();
        std::thread([&] { stopped = g.control->Stop(); }).join();
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_EQ(stopped, S_OK);
        // A fraction of a second, with room for a machine busy with other tests.
        EXPECT_LT(took, std::chrono::milliseconds(1000)) << ms;
        // Whatever was written by then is a whole file (decoding runs far faster than real time, so on a
        // loaded machine the stop may come only after the end).
        const WavFile w = ReadWav(wav);
        ASSERT_TRUE(w.ok) << ms;
        EXPECT_LE(w.Frames(), 44100u * 30 + 2048);
        EXPECT_EQ(w.fileSize, 44u + w.dataSize);
        // The same graph runs again, from the start of the file to its end (once the first run's events are
        // taken).
        WaitForEnd(g.graph.Get(), 200);
        EXPECT_EQ(RunToEnd(g.graph.Get()).endCode, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        EXPECT_NEAR(static_cast<double>(ReadWav(wav).Frames()), 44100.0 * 30, 2048.0);
    }
}

TEST(MediaSource, RenderFilePlaysCompressedAudioThroughIt) {
    FixtureFiles in;
    for (const std::string& path : {in.m4a, in.gp3, in.amr}) {
        SCOPED_TRACE(path);
        auto graph = NewGraph();
        ASSERT_EQ(graph->RenderFile(U16(path).c_str(), nullptr), S_OK);
        com::ComPtr<IBaseFilter> source;
        ASSERT_EQ(graph->FindFilterByName(FILTER_NAME_FILE_SOURCE, source.ReleaseAndGetAddressOf()), S_OK);
        CLSID clsid{};
        source->GetClassID(&clsid);
        EXPECT_TRUE(clsid == CLSID_MediaSourceFilter);
        EXPECT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
        com::ComPtr<IMediaControl> control;
        graph.As(&control);
        EXPECT_EQ(control->Stop(), S_OK);
    }
}

}  // namespace
