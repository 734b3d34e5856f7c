// The encoder's AAC (ADTS), M4A, AMR and QCP outputs: files decoded back by the ffmpeg program, bit rates and
// modes, progress, EndOfInput, stops from another thread, how kind 4 chooses the QCP layout and planted links.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/AacOutput.h"
#include "platform/filters/AmrOutput.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/filters/QcpOutput.h"
#include "support/AudioTools.h"
#include "support/GraphTestHelpers.h"
#include "support/QcpChecks.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using namespace testsupport;
using testsupport::ScratchDir;

struct Encoding {
    com::ComPtr<IGraphBuilder> graph;
    com::ComPtr<IBaseFilter> encoder;
    com::ComPtr<IMediaControl> control;
    HRESULT setup = E_FAIL;
};

// Points a new encoder of the graph at `out` with the kind and bit rate record given.
HRESULT SetUpKind(IBaseFilter* encoder, const std::string& out, LONG kind, EncoderBitrate bitrate) {
    com::ComPtr<IFileSinkFilter> sink;
    com::ComPtr<IEncoderSettings> settings;
    com::ComPtr<IEncoderBitrate> rate;
    com::ComPtr<IBaseFilter> e(encoder);
    if (FAILED(e.As(&sink)) || FAILED(e.As(&settings)) || FAILED(e.As(&rate))) return E_NOINTERFACE;
    HRESULT hr = sink->SetFileName(U16(out).c_str(), nullptr);
    const EncoderSettings s{kind, 0, kind == ENCODER_KIND_AMR ? 2 : 1, 0, 1};
    if (SUCCEEDED(hr)) hr = settings->SetSettings(&s);
    if (SUCCEEDED(hr)) hr = rate->SetBitrate(&bitrate);
    return hr;
}

// A WAV file read by the file reader and the WAV parser into the encoder.
Encoding WavIntoEncoder(const std::string& wav, const std::string& out, LONG kind, EncoderBitrate bitrate) {
    Encoding g;
    g.graph = NewGraph();
    g.graph.As(&g.control);
    auto reader = AddFilter(g.graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    auto parser = AddFilter(g.graph.Get(), CLSID_WAVEParser, FILTER_NAME_WAV_PARSER);
    com::ComPtr<IFileSourceFilter> file;
    reader.As(&file);
    EXPECT_EQ(file->Load(U16(wav).c_str(), nullptr), S_OK);
    g.encoder = AddFilter(g.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    g.setup = SetUpKind(g.encoder.Get(), out, kind, bitrate);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(reader.Get(), PINDIR_OUTPUT).Get(), PinOf(parser.Get(), PINDIR_INPUT).Get(),
                                     nullptr),
              S_OK);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(parser.Get(), PINDIR_OUTPUT).Get(),
                                     PinOf(g.encoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    return g;
}

// An endless 440 Hz tone source into the encoder.
Encoding ToneIntoEncoder(int rate, int channels, const std::string& out, LONG kind, EncoderBitrate bitrate) {
    Encoding g;
    g.graph = NewGraph();
    g.graph.As(&g.control);
    auto source = com::MakeObject<CToneSource>(rate, channels, -1);
    g.graph->AddFilter(source.Get(), u"tone");
    g.encoder = AddFilter(g.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    g.setup = SetUpKind(g.encoder.Get(), out, kind, bitrate);
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                     PinOf(g.encoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    return g;
}

// The file decodes with the ffmpeg program from start to end without an error.
bool DecodesCleanly(const std::string& path) {
    return Shell("ffmpeg -nostdin -v error -xerror -i " + ShellQuote(path) + " -f null -") == 0;
}

TEST(EncoderOutputs, FilesHoldTheSourcesAudio) {
    ScratchDir dir;
    const struct {
        LONG kind;
        const char* ext;
        int rate, channels, bits;
        EncoderBitrate bitrate;
        const char* codec;
        int outRate, outChannels;
        std::size_t frameSamples;
    } cases[] = {
        {ENCODER_KIND_AAC, "aac", 44100, 2, 16, {128000, 0}, "aac", 44100, 2, 1024},
        {ENCODER_KIND_M4A, "m4a", 44100, 2, 16, {128000, 0}, "aac", 44100, 2, 1024},
        {ENCODER_KIND_M4A, "m4a", 22050, 1, 16, {48000, 0}, "aac", 22050, 1, 1024},
        {ENCODER_KIND_M4A, "m4a", 48000, 2, 24, {160000, 0}, "aac", 48000, 2, 1024},
        {ENCODER_KIND_AAC, "aac", 37800, 2, 16, {96000, 0}, "aac", 44100, 2, 1024},  // a rate AAC lacks
        {ENCODER_KIND_AMR, "amr", 44100, 2, 16, {0, 7}, "amr_nb", 8000, 1, 160},
        {ENCODER_KIND_AMR, "amr", 8000, 1, 16, {0, 0}, "amr_nb", 8000, 1, 160},
        {ENCODER_KIND_AMR, "amr", 48000, 1, 24, {0, 4}, "amr_nb", 8000, 1, 160},
        {ENCODER_KIND_AMR, "qcp", 44100, 2, 16, {0, 0}, "qcelp", 8000, 1, 160},
        {ENCODER_KIND_AMR, "qcp", 8000, 1, 16, {14000, 0}, "qcelp", 8000, 1, 160},
    };
    const double seconds = 2.0, hz = 440.0;
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.kind) + "-" + std::to_string(c.rate) + "-" +
                                 std::to_string(c.channels) + "-" + std::to_string(c.bits) + "-" +
                                 std::to_string(c.bitrate.nAmrMode) + "-" + std::to_string(c.bitrate.nBitRate) + c.ext;
        SCOPED_TRACE(name);
        const std::string wav = dir.file(name + ".wav");
        ASSERT_EQ(Shell("sox -n -r " + std::to_string(c.rate) + " -c " + std::to_string(c.channels) + " -b " +
                        std::to_string(c.bits) + " " + ShellQuote(wav) + " synth 2 sine 440 vol 0.5"),
                  0);
        const std::string out = dir.file(name + "." + c.ext);
        Encoding g = WavIntoEncoder(wav, out, c.kind, c.bitrate);
        ASSERT_EQ(g.setup, S_OK);
        const RunResult r = RunToEnd(g.graph.Get());
        EXPECT_EQ(r.endCode, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        // Progress every 100 ms of the input, then its whole length as it completes.
        EXPECT_EQ(r.progress.size(), 20u);
        ASSERT_EQ(r.completes.size(), 1u);
        EXPECT_EQ(r.completes[0], 2000);

        EXPECT_TRUE(DecodesCleanly(out));
        const Decoded d = FfmpegDecode(dir, out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.codec, c.codec);
        EXPECT_EQ(d.rate, c.outRate);
        EXPECT_EQ(d.channels, c.outChannels);
        EXPECT_NEAR(static_cast<double>(d.Frames()), seconds * c.outRate, 2.0 * c.frameSamples);
        const std::size_t skip = static_cast<std::size_t>(c.outRate / 10);
        for (int ch = 0; ch < d.channels; ++ch) {
            const auto x = d.Channel(ch, skip);
            EXPECT_NEAR(ToneFrequency(x, d.rate), hz, 2.0);
            // AMR at 12.2 kbit/s gives a pure tone back some 1.5 dB down.
            EXPECT_NEAR(Rms(x), 0.5 / std::sqrt(2.0), c.kind == ENCODER_KIND_AMR ? 0.08 : 0.03);
        }
        const auto bytes = testsupport::ReadBytes(out);
        if (std::string(c.ext) == "qcp") {
            // 100 packets of 20 ms, each at full rate for a tone throughout, and nothing the decoder rejects.
            const QcpReading q = ReadQcp(dir, out);
            ASSERT_TRUE(q.ok);
            EXPECT_EQ(q.packets, 100u);
            EXPECT_EQ(q.samples.size(), 160u * q.packets);
            EXPECT_TRUE(q.complaints.empty()) << q.complaints.front();
            EXPECT_EQ(q.packetsBySize.count(34) ? q.packetsBySize.at(34) : 0, 100);
        } else if (c.kind == ENCODER_KIND_AMR) {
            // "#!AMR\n", then frames whose header carries the mode asked for.
            ASSERT_GT(bytes.size(), 7u);
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "#!AMR\n");
            EXPECT_EQ((bytes[6] >> 3) & 0xF, c.bitrate.nAmrMode);
        } else {
            const double bitRate = bytes.size() * 8.0 / seconds;
            EXPECT_NEAR(bitRate, c.bitrate.nBitRate, c.bitrate.nBitRate * 0.3);
        }
    }
}

// The encoder writes on a thread of its own: its files must be byte for byte those that the output writes when
// given the same PCM directly on one thread, with and without a stop position.
TEST(EncoderOutputs, FilesAreThoseOfTheOutputWrittenDirectly) {
    ScratchDir dir;
    const std::string wav = SoxTone(dir, "in.wav", 44100, 2, 3.0, 440.0);
    const WavFile in = ReadWav(wav);
    ASSERT_TRUE(in.ok);
    const struct {
        LONG kind;
        const char* ext;
        DWORD stopMs;
    } cases[] = {
        {ENCODER_KIND_AAC, "aac", 0},    {ENCODER_KIND_M4A, "m4a", 0},    {ENCODER_KIND_AMR, "amr", 0},
        {ENCODER_KIND_AAC, "aac", 1250}, {ENCODER_KIND_M4A, "m4a", 1250}, {ENCODER_KIND_AMR, "amr", 1250},
        {ENCODER_KIND_AMR, "qcp", 0},    {ENCODER_KIND_AMR, "qcp", 1250},
    };
    const EncoderBitrate bitrate{128000, 5};
    for (const auto& c : cases) {
        const std::string name = std::string(c.ext) + "-" + std::to_string(c.stopMs);
        SCOPED_TRACE(name);
        const std::string out = dir.file("graph-" + name + "." + c.ext);
        Encoding g = WavIntoEncoder(wav, out, c.kind, bitrate);
        ASSERT_EQ(g.setup, S_OK);
        com::ComPtr<IEncoderStopPosition> stop;
        ASSERT_EQ(g.encoder.As(&stop), S_OK);
        ASSERT_EQ(stop->SetStopPosition(c.stopMs), S_OK);
        const RunResult r = RunToEnd(g.graph.Get());
        EXPECT_EQ(r.endCode, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        ASSERT_EQ(r.completes.size(), 1u);
        EXPECT_EQ(r.completes[0], c.stopMs ? static_cast<LONG_PTR>(c.stopMs) : 3000);

        const std::string ref = dir.file("direct-" + name + "." + c.ext);
        std::unique_ptr<filters::CEncoderOutput> output;
        if (std::string(c.ext) == "qcp")
            output = std::make_unique<filters::CQcpOutput>(qcelp::CQcelpEncoder::Mode::Variable);
        else if (c.kind == ENCODER_KIND_AMR)
            output = std::make_unique<filters::CAmrOutput>(bitrate.nAmrMode);
        else
            output = std::make_unique<filters::CAacOutput>(
                c.kind == ENCODER_KIND_M4A ? filters::CAacOutput::Container::M4a : filters::CAacOutput::Container::Adts,
                bitrate.nBitRate);
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_PCM;
        wfx.nChannels = 2;
        wfx.nSamplesPerSec = 44100;
        wfx.wBitsPerSample = 16;
        wfx.nBlockAlign = 4;
        wfx.nAvgBytesPerSec = 44100 * 4;
        ASSERT_EQ(output->Open(U16(ref), wfx), S_OK);
        const std::size_t bytes = c.stopMs ? c.stopMs * 441u / 10u * 4u : in.data.size();
        ASSERT_LE(bytes, in.data.size());
        ASSERT_EQ(output->Write(in.data.data(), bytes), S_OK);
        ASSERT_EQ(output->Finish(), S_OK);
        const auto written = testsupport::ReadBytes(out);
        ASSERT_GT(written.size(), 100u);
        EXPECT_TRUE(written == testsupport::ReadBytes(ref)) << "the files differ";
    }
}

TEST(EncoderOutputs, EndOfInputAndStopsLeaveValidFiles) {
    ScratchDir dir;
    const struct {
        LONG kind;
        const char* ext;
    } kinds[] = {{ENCODER_KIND_AAC, "aac"},
                 {ENCODER_KIND_M4A, "m4a"},
                 {ENCODER_KIND_AMR, "amr"},
                 {ENCODER_KIND_AMR, "qcp"}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.ext);
        // EndOfInput once half a second is written: the run ends with a complete file.
        {
            const std::string out = dir.file(std::string("end.") + k.ext);
            Encoding g = ToneIntoEncoder(44100, 2, out, k.kind, {128000, 7});
            ASSERT_EQ(g.setup, S_OK);
            ASSERT_EQ(g.control->Run(), S_OK);
            ASSERT_TRUE(WaitForProgress(g.graph.Get(), 5000));
            com::ComPtr<IEncoderControl> control;
            g.encoder.As(&control);
            ASSERT_EQ(control->EndOfInput(), S_OK);
            EXPECT_EQ(WaitForEnd(g.graph.Get(), 10000).endCode, EC_COMPLETE);
            ASSERT_EQ(g.control->Stop(), S_OK);
            EXPECT_TRUE(DecodesCleanly(out));
            const Decoded d = FfmpegDecode(dir, out);
            ASSERT_TRUE(d.ok);
            EXPECT_GE(d.Frames(), static_cast<std::size_t>(d.rate / 2));
        }
        // A stop from another thread at a few moments of the run.
        for (const int ms : {0, 20, 150}) {
            const std::string out = dir.file("stop" + std::to_string(ms) + "." + k.ext);
            Encoding g = ToneIntoEncoder(44100, 2, out, k.kind, {128000, 7});
            ASSERT_EQ(g.control->Run(), S_OK);
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            HRESULT stopped = E_FAIL;
            const auto t0 = std::chrono::steady_clock::now();
            std::thread([&] { stopped = g.control->Stop(); }).join();
            // A fraction of a second, with room for a machine busy with other tests.
            EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(1000)) << ms;
            EXPECT_EQ(stopped, S_OK);
            // A stop can come before the first frame on a busy machine, at any of these moments: that leaves a
            // file without audio (an M4A one still readable, the others no more than their header); a stop
            // after it leaves a file that decodes cleanly.
            const Decoded d = FfmpegDecode(dir, out);
            if (!d.ok || d.Frames() == 0) {
                if (k.kind == ENCODER_KIND_M4A) {
                    EXPECT_EQ(Shell("ffprobe -v error " + ShellQuote(out)), 0) << ms;
                } else {
                    EXPECT_LT(std::filesystem::file_size(out), 1000u) << ms;
                }
                continue;
            }
            EXPECT_TRUE(DecodesCleanly(out)) << ms;
        }
    }
}

// Files of this process may grow to `bytes` while it lives; writes past it fail (EFBIG) instead of raising
// SIGXFSZ.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        m_ok = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_ok = false;
};

// A write that fails on the encoder's thread ends the run with EC_ERRORABORT; the delivering thread stops and
// the file keeps what fitted.
TEST(EncoderOutputs, AFailedWriteAbortsTheRun) {
    ScratchDir dir;
    for (const auto& [kind, ext] : {std::pair{ENCODER_KIND_AAC, "aac"},
                                    {ENCODER_KIND_M4A, "m4a"},
                                    {ENCODER_KIND_AMR, "amr"},
                                    {ENCODER_KIND_AMR, "qcp"}}) {
        SCOPED_TRACE(ext);
        const std::string out = dir.file(std::string("full.") + ext);
        Encoding g = ToneIntoEncoder(44100, 2, out, kind, {128000, 7});
        ASSERT_EQ(g.setup, S_OK);
        RunResult r;
        {
            FileSizeLimit limit(16384);
            ASSERT_TRUE(limit.ok());
            ASSERT_EQ(g.control->Run(), S_OK);
            r = WaitForEnd(g.graph.Get(), 20000);
            EXPECT_EQ(g.control->Stop(), S_OK);
        }
        EXPECT_EQ(r.endCode, EC_ERRORABORT);
        EXPECT_EQ(r.completes.size(), 0u);
        EXPECT_FALSE(r.progress.empty());
        EXPECT_LE(std::filesystem::file_size(out), 16384u);
    }
}

// Kind 4 writes QCELP-13K in a QCP file for a ".qcp" name (any case, given before or after the settings) or the
// QCP coding code under any name, and AMR otherwise; the bit rate record's 14000 asks for full rate throughout.
TEST(EncoderOutputs, Kind4ChoosesTheQcpLayoutByNameOrCodingCode) {
    ScratchDir dir;
    const std::string wav = SoxTone(dir, "in.wav", 8000, 1, 1.0, 440.0);
    const struct {
        const char* name;
        LONG coding;
        bool nameFirst;
        LONG bitRate;
        bool qcp;
    } cases[] = {
        {"a.QCP", 2, true, 0, true},  {"b.qcp", 2, false, 0, true},    {"c.tmp", ENCODER_CODING_QCP, true, 0, true},
        {"d.tmp", 2, true, 0, false}, {"e.qcp", 2, true, 14000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = dir.file(c.name);
        Encoding g = WavIntoEncoder(wav, dir.file("first.wav"), ENCODER_KIND_WAV, {0, 7});
        com::ComPtr<IFileSinkFilter> sink;
        com::ComPtr<IEncoderSettings> settings;
        com::ComPtr<IEncoderBitrate> rate;
        ASSERT_EQ(g.encoder.As(&sink), S_OK);
        ASSERT_EQ(g.encoder.As(&settings), S_OK);
        ASSERT_EQ(g.encoder.As(&rate), S_OK);
        const EncoderSettings s{ENCODER_KIND_AMR, 0, c.coding, 0, 1};
        const EncoderBitrate bitrate{c.bitRate, 7};
        if (c.nameFirst) {
            ASSERT_EQ(sink->SetFileName(U16(out).c_str(), nullptr), S_OK);
        }
        ASSERT_EQ(settings->SetSettings(&s), S_OK);
        if (!c.nameFirst) {
            ASSERT_EQ(sink->SetFileName(U16(out).c_str(), nullptr), S_OK);
        }
        ASSERT_EQ(rate->SetBitrate(&bitrate), S_OK);
        const RunResult r = RunToEnd(g.graph.Get());
        EXPECT_EQ(r.endCode, EC_COMPLETE);
        ASSERT_EQ(g.control->Stop(), S_OK);
        const auto bytes = testsupport::ReadBytes(out);
        ASSERT_GT(bytes.size(), 12u);
        if (!c.qcp) {
            EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "#!AMR\n");
            continue;
        }
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 12), "QLCM");
        const QcpReading q = ReadQcp(dir, out);
        ASSERT_TRUE(q.ok);
        EXPECT_EQ(q.codec, "qcelp");
        EXPECT_EQ(q.packets, 50u);
        EXPECT_EQ(q.samples.size(), 8000u);
        EXPECT_NEAR(q.durationSeconds, 1.0, 0.005);
        EXPECT_TRUE(q.complaints.empty()) << q.complaints.front();
        if (c.bitRate == 14000) {
            EXPECT_EQ(q.packetsBySize.count(34) ? q.packetsBySize.at(34) : 0, 50);
        }
        // The tone's level, from the second tenth on (the decoder's post filter fades in).
        const std::vector<std::int16_t> tail(q.samples.begin() + 800, q.samples.end());
        EXPECT_NEAR(LevelDb(tail), 20.0 * std::log10(0.5 / std::sqrt(2.0)), 1.0);
    }
}

TEST(EncoderOutputs, APlantedLinkOrFifoIsNotFollowed) {
    ScratchDir dir;
    const std::string wav = SoxTone(dir, "in.wav", 8000, 1, 1.0, 440.0);
    const std::string victim = dir.file("victim.txt");
    testsupport::WriteBytes(victim, {'k', 'e', 'e', 'p'});
    for (const auto& [kind, ext] : {std::pair{ENCODER_KIND_AAC, "aac"},
                                    {ENCODER_KIND_M4A, "m4a"},
                                    {ENCODER_KIND_AMR, "amr"},
                                    {ENCODER_KIND_AMR, "qcp"}}) {
        const std::string out = dir.file(std::string("link.") + ext);
        std::filesystem::create_symlink(victim, out);
        Encoding g = WavIntoEncoder(wav, out, kind, {64000, 7});
        ASSERT_EQ(g.setup, S_OK);
        EXPECT_EQ(g.control->Run(), E_ACCESSDENIED) << ext;
        g.control->Stop();
        EXPECT_EQ(testsupport::ReadBytes(victim), (std::vector<std::uint8_t>{'k', 'e', 'e', 'p'}));
        // A file already there (not a link) is replaced.
        std::filesystem::remove(out);
        testsupport::WriteBytes(out, std::vector<std::uint8_t>(100000, 'x'));
        Encoding h = WavIntoEncoder(wav, out, kind, {64000, 7});
        EXPECT_EQ(RunToEnd(h.graph.Get()).endCode, EC_COMPLETE);
        h.control->Stop();
        EXPECT_TRUE(DecodesCleanly(out)) << ext;
        EXPECT_LT(std::filesystem::file_size(out), 100000u);
        // Nor is a FIFO under the name written to (or waited on).
        const std::string fifo = dir.file(std::string("fifo.") + ext);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        Encoding f = WavIntoEncoder(wav, fifo, kind, {64000, 7});
        EXPECT_EQ(f.control->Run(), E_ACCESSDENIED) << ext;
        f.control->Stop();
    }
}

}  // namespace
