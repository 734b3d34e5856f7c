// Running graphs: data through the chain, end of stream, failures, stopping at any moment, teardown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/win32/Sync.h"
#include "support/GraphTestHelpers.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::ScratchDir;

// reader -> parser -> ACM wrapper (fixed to `target` unless null) -> encoder writing `out`.
com::ComPtr<IGraphBuilder> ConversionGraph(const std::string& in, const std::string& out, const WAVEFORMATEX* target) {
    // The order below matters: the file is loaded before the reader is connected, and pins are
    // joined from the reader onward, so each filter has its input type before its output is
    // connected.
    auto graph = NewGraph();
    auto reader = AddFilter(graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    auto parser = AddFilter(graph.Get(), CLSID_WAVEParser, FILTER_NAME_WAV_PARSER);
    auto acm = AddFilter(graph.Get(), CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER);
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    com::ComPtr<IFileSourceFilter> load;
    // This function returns a value, so its checks are EXPECT: gtest's ASSERT macros need a void
    // function. After a failed step the later ones still run.
    EXPECT_EQ(reader.As(&load), S_OK);
    EXPECT_EQ(load->Load(U16(in).c_str(), nullptr), S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(reader.Get(), PINDIR_OUTPUT).Get(), PinOf(parser.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    EXPECT_EQ(
        graph->ConnectDirect(PinOf(parser.Get(), PINDIR_OUTPUT).Get(), PinOf(acm.Get(), PINDIR_INPUT).Get(), nullptr),
        S_OK);
    // The target has to be set between the two connections of the converter: after its input is
    // known, and before its output agrees on a type with the encoder. With null, the output type
    // is left to that last connection.
    if (target) {
        com::ComPtr<IAMStreamConfig> config;
        EXPECT_EQ(PinOf(acm.Get(), PINDIR_OUTPUT).As(&config), S_OK);
        dshow::CMediaType mt = dshow::MakeAudioMediaType(*target);
        EXPECT_EQ(config->SetFormat(&mt), S_OK);
    }
    SetUpEncoder(encoder.Get(), out);
    EXPECT_EQ(
        graph->ConnectDirect(PinOf(acm.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr),
        S_OK);
    return graph;
}

void StopGraph(IGraphBuilder* graph) {
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IGraphBuilder>(graph).As(&control);
    EXPECT_EQ(control->Stop(), S_OK);
}

// The header of a WAV file the encoder left matches its data.
void ExpectConsistentWav(const WavFile& w) {
    // ASSERT leaves only this helper, so a caller goes on after an unreadable file, with the
    // failure recorded.
    ASSERT_TRUE(w.ok);
    // RIFF pads odd data with one byte that dataSize does not count. 33075 data bytes give 44 +
    // 33075 + 1 = 33120 bytes of file.
    EXPECT_EQ(w.fileSize, 44 + w.dataSize + (w.dataSize & 1));
    // The RIFF size leaves out its own 8 bytes of tag and length, so it is the file size less 8:
    // 33112 for 33075 data bytes.
    EXPECT_EQ(w.riffSize, 36 + w.dataSize + (w.dataSize & 1));
    // Only whole frames may be written, also when a run was cut short.
    EXPECT_EQ(w.dataSize % w.blockAlign, 0u);
}

// One row of the format table: the WAV file written as input, then the PCM format the converter is
// fixed to. Rates are in Hz, bits are per sample.
struct Conversion {
    int inRate, inChannels, inBits;
    int outRate, outChannels, outBits;
};

class ConvertThroughGraph : public ::testing::TestWithParam<Conversion> {};

// Each row runs a 1.5 s tone through the whole chain, then checks the header, the length, the
// sound and the events against values computed from the row.
TEST_P(ConvertThroughGraph, GivesAValidWavAtTheNegotiatedFormat) {
    const Conversion c = GetParam();
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    const double seconds = 1.5;
    // Exact for the rates in the table: 44100 * 1.5 = 66150 frames.
    const auto inFrames = static_cast<std::size_t>(c.inRate * seconds);
    testsupport::WriteTestWav(in, c.inRate, c.inChannels, c.inBits,
                              testsupport::SineTone(c.inRate, c.inChannels, inFrames, 440, 0.5));
    const WAVEFORMATEX target = dshow::MakePcmFormat(static_cast<WORD>(c.outChannels), static_cast<DWORD>(c.outRate),
                                                     static_cast<WORD>(c.outBits));
    auto graph = ConversionGraph(in, out, &target);
    RunResult r = RunToEnd(graph.Get());
    // The graph is stopped and released before the end code is asserted and the file is read, so
    // no filter still holds the file, whatever the result.
    StopGraph(graph.Get());
    graph = nullptr;
    ASSERT_EQ(r.endCode, EC_COMPLETE);

    WavFile w = ReadWav(out);
    ExpectConsistentWav(w);
    EXPECT_EQ(w.format, 1);
    EXPECT_EQ(w.channels, c.outChannels);
    EXPECT_EQ(w.rate, c.outRate);
    EXPECT_EQ(w.bits, c.outBits);
    // Bytes per frame: 2 channels of 24 bits give 2 * 24 / 8 = 6.
    EXPECT_EQ(w.blockAlign, c.outChannels * c.outBits / 8);
    EXPECT_EQ(w.avgBytes, w.blockAlign * c.outRate);
    // Every input frame arrives, at the new rate.
    const double expected = inFrames * static_cast<double>(c.outRate) / c.inRate;
    // 66150 frames at 44100 Hz become 72000 at 48000 Hz. Two frames of slack allow for rounding in
    // the rate conversion.
    EXPECT_NEAR(static_cast<double>(w.Frames()), expected, 2.0);
    // The tone keeps its pitch and level (two channels a quarter period apart average to 1/sqrt(2) of it).
    EXPECT_NEAR(static_cast<double>(UpwardZeroCrossings(w)), 440 * seconds, 3.0);
    // Only the middle half of channel 0 is searched, so ringing or fading at either end of the
    // conversion cannot set the peak.
    double peak = 0;
    for (std::size_t f = w.Frames() / 4; f < w.Frames() * 3 / 4; ++f) peak = std::max(peak, std::fabs(w.Sample(f, 0)));
    // Channels a quarter period apart average to (sin + cos) / 2, whose peak is 0.707 of one
    // channel: 0.5 becomes about 0.354. Mono to stereo and unchanged channel counts keep 0.5.
    const double level = c.inChannels == 2 && c.outChannels == 1 ? 0.5 * std::sqrt(0.5) : 0.5;
    EXPECT_NEAR(peak, level, 0.03);
    // Progress came while writing, in order, and the completion position is the length written.
    ASSERT_EQ(r.completes.size(), 1u);
    // The position is in milliseconds: 1.5 s gives 1500.
    EXPECT_NEAR(static_cast<double>(r.completes[0]), seconds * 1000, 2.0);
    EXPECT_FALSE(r.progress.empty());
    // is_sorted accepts equal neighbours, so a repeated position passes and a step back fails.
    EXPECT_TRUE(std::is_sorted(r.progress.begin(), r.progress.end()));
}

// The rows cover rates going up, down and staying, both channel changes, and 8, 16 and 24 bits.
// The last one has the same format on both sides.
INSTANTIATE_TEST_SUITE_P(Formats, ConvertThroughGraph,
                         ::testing::Values(Conversion{44100, 2, 16, 48000, 1, 16},
                                           Conversion{44100, 2, 16, 22050, 1, 8},
                                           Conversion{22050, 1, 16, 44100, 2, 24},
                                           Conversion{48000, 2, 24, 44100, 2, 16}, Conversion{8000, 1, 8, 8000, 1, 16},
                                           Conversion{32000, 2, 16, 32000, 2, 16}));

// Float WAV files (32 and 64 bits, plain and extensible, made by sox and ffmpeg) leave the parser as 16-bit
// PCM at their level, and samples past full scale are clipped.
TEST(Streaming, ParserDeliversFloatFilesAs16BitPcm) {
    // OUT in a command stands for the path of the file to make. It is replaced for each run, since
    // every file gets a scratch directory of its own.
    struct FloatFile {
        const char* name;
        std::string command;
        double level;  // the peak expected after the parser
    };
    // The single quotes are for the shell, which would otherwise interpret the parentheses and
    // asterisks of the expression.
    const std::string sine = "'aevalsrc=0.5*sin(2*PI*440*t):c=stereo:s=44100:d=1'";
    const FloatFile files[] = {
        {"32-bit float (sox)", "sox -n -r 44100 -c 2 -e floating-point -b 32 OUT synth 1 sine 440 vol 0.5", 0.5},
        {"64-bit float, extensible (ffmpeg)", "ffmpeg -v error -y -f lavfi -i " + sine + " -c:a pcm_f64le OUT", 0.5},
        {"32-bit float past full scale (ffmpeg)",
         "ffmpeg -v error -y -f lavfi -i 'aevalsrc=1.5*sin(2*PI*440*t):c=stereo:s=44100:d=1' -c:a pcm_f32le OUT", 1.0},
    };
    for (const FloatFile& f : files) {
        SCOPED_TRACE(f.name);
        ScratchDir dir;
        const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
        std::string command = f.command;
        // find gives the first match, so OUT must not occur earlier in a command than at the place
        // of the path.
        command.replace(command.find("OUT"), 3, in);
        // Needs sox and ffmpeg on the machine. Their messages are discarded, so a failure shows
        // only as a nonzero status.
        ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0);
        const WAVEFORMATEX target = dshow::MakePcmFormat(2, 44100, 16);
        auto graph = ConversionGraph(in, out, &target);
        com::ComPtr<IBaseFilter> parser;
        ASSERT_EQ(graph->FindFilterByName(FILTER_NAME_WAV_PARSER, parser.ReleaseAndGetAddressOf()), S_OK);
        AM_MEDIA_TYPE mt{};
        // The type is read at the parser's own output pin: the converter's target is 16-bit PCM as
        // well, so the finished file could not show which filter did the conversion.
        ASSERT_EQ(PinOf(parser.Get(), PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
        WAVEFORMATEX delivered{};
        ASSERT_TRUE(dshow::GetWaveFormat(mt, &delivered));
        // ConnectionMediaType hands the caller a format block of its own, which is freed here once
        // GetWaveFormat has read it.
        dshow::FreeMediaTypeContents(mt);
        EXPECT_EQ(delivered.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(delivered.wBitsPerSample, 16);
        RunResult r = RunToEnd(graph.Get());
        StopGraph(graph.Get());
        graph = nullptr;
        ASSERT_EQ(r.endCode, EC_COMPLETE);
        WavFile w = ReadWav(out);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.Frames(), 44100u);
        // Both extremes are kept, so that a wrong level or missing clipping on just one side of
        // the wave is seen.
        double peak = 0, low = 0;
        for (std::size_t i = 0; i < w.Frames(); ++i) {
            peak = std::max(peak, w.Sample(i, 0));
            low = std::min(low, w.Sample(i, 0));
        }
        EXPECT_NEAR(peak, f.level, 0.01);
        EXPECT_NEAR(-low, f.level, 0.01);
        // This also tells clipping from wrapping: a sample of 1.2 that wrapped would come out near
        // -0.8, which leaves the peaks near full scale but adds crossings to the 440 of a
        // one-second tone.
        EXPECT_NEAR(static_cast<double>(UpwardZeroCrossings(w)), 440.0, 2.0);
    }
}

TEST(Streaming, MonoBecomesTwoEqualChannels) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    testsupport::WriteTestWav(in, 16000, 1, 16, testsupport::SineTone(16000, 1, 16000, 300, 0.25));
    const WAVEFORMATEX target = dshow::MakePcmFormat(2, 16000, 16);
    auto graph = ConversionGraph(in, out, &target);
    ASSERT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
    StopGraph(graph.Get());
    WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    ASSERT_EQ(w.Frames(), 16000u);
    // The same arguments as for the input file give the same samples again. The source is mono, so
    // src[f] is frame f.
    const std::vector<std::int16_t> src = testsupport::SineTone(16000, 1, 16000, 300, 0.25);
    // A step of 97 compares 165 of the 16000 frames. It is no multiple of the tone's period of
    // about 53 frames, so they fall on different parts of the wave.
    for (std::size_t f = 0; f < w.Frames(); f += 97) {
        EXPECT_EQ(w.Sample(f, 0), w.Sample(f, 1));
        // One 16-bit step of tolerance, on the scale where 32768 is 1.0.
        EXPECT_NEAR(w.Sample(f, 0), src[f] / 32768.0, 1.0 / 32768);
    }
}

TEST(Streaming, UnfixedConverterPassesTheDataUnchanged) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    testsupport::WriteTestWav(in, 22050, 2, 16, testsupport::SineTone(22050, 2, 12345, 440, 0.5));
    auto graph = ConversionGraph(in, out, nullptr);
    ASSERT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
    StopGraph(graph.Get());
    const auto inBytes = testsupport::ReadBytes(in);
    const auto outBytes = testsupport::ReadBytes(out);
    // The whole files are compared, header included, so this also relies on the test writer and
    // the encoder laying out the same 44-byte header. 12345 frames of 4 bytes are an even length,
    // so no pad byte is involved.
    EXPECT_EQ(inBytes, outBytes);
}

TEST(Streaming, SourceFailingMidStreamEndsWithErrorAbort) {
    ScratchDir dir;
    auto graph = NewGraph();
    com::ComPtr<IBaseFilter> source = com::MakeObject<CToneSource>(8000, 1, -1, 3);
    ASSERT_EQ(graph->AddFilter(source.Get(), u"tone"), S_OK);
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), dir.file("out.wav"));
    // The source goes straight into the encoder: without a rate conversion the frame count checked
    // at the end is exact, 3 * 800 = 2400 frames or 0.3 s at 8000 Hz.
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    RunResult r = RunToEnd(graph.Get(), 10000);
    EXPECT_EQ(r.endCode, EC_ERRORABORT);
    // The event's first parameter carries the error that ended the stream, here the source's own.
    EXPECT_EQ(r.endParam, E_FAIL);
    StopGraph(graph.Get());
    // What came before the failure is in a valid file.
    WavFile w = ReadWav(dir.file("out.wav"));
    ExpectConsistentWav(w);
    EXPECT_EQ(w.Frames(), 3u * 800);
}

// A file reader whose medium fails at a given byte position.
class CFailingReader final : public dshow::CBaseFilter {
public:
    CFailingReader(std::vector<std::uint8_t> bytes, LONGLONG failAt)
        : CBaseFilter(com::MakeGuid("7A5E0C01-3333-4E6F-9A0B-00C0FFEE0003")),
          m_pin(std::make_unique<CPin>(this, std::move(bytes), failAt)) {}
    int GetPinCount() override { return 1; }
    dshow::CBasePin* GetPin(int i) override { return i == 0 ? m_pin.get() : nullptr; }

private:
    // A pull-mode pin: the connected parser fetches bytes through IAsyncReader at its own pace,
    // and nothing is pushed from here. Only the synchronous read and the length are implemented.
    class CPin final : public dshow::CBasePin, public IAsyncReader {
    public:
        CPin(CFailingReader* f, std::vector<std::uint8_t> bytes, LONGLONG failAt)
            : CBasePin(f, PINDIR_OUTPUT, u"Output"), m_bytes(std::move(bytes)), m_failAt(failAt) {}
        COM_DECLARE_IUNKNOWN
        HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
            // S_FALSE is a success code, so a refusal is seen only by a caller that compares with
            // S_OK.
            return mt->majortype == MEDIATYPE_Stream ? S_OK : S_FALSE;
        }
        HRESULT GetMediaType(int pos, dshow::CMediaType* mt) override {
            // One type is offered, at position 0. Any other position ends the enumeration.
            if (pos) return VFW_S_NO_MORE_ITEMS;
            mt->majortype = MEDIATYPE_Stream;
            mt->subtype = MEDIASUBTYPE_WAVE;
            mt->formattype = FORMAT_None;
            return S_OK;
        }
        // The calls that use samples are refused, so a client has to read through SyncRead.
        HRESULT RequestAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES*, IMemAllocator**) override { return E_NOTIMPL; }
        HRESULT Request(IMediaSample*, DWORD_PTR) override { return E_NOTIMPL; }
        HRESULT WaitForNext(DWORD, IMediaSample**, DWORD_PTR*) override { return E_NOTIMPL; }
        HRESULT SyncReadAligned(IMediaSample*) override { return E_NOTIMPL; }
        HRESULT SyncRead(LONGLONG pos, LONG len, BYTE* buf) override {
            // A read that would pass the limit fails as a whole and copies nothing. With a limit
            // of 300044, 2000 bytes from 299000 fail, while a read ending exactly at 300044
            // succeeds. The limit is also the only bound on the copy below, so it must not exceed
            // the size of the data.
            if (pos + len > m_failAt) return HRESULT_FROM_WIN32(ERROR_READ_FAULT);
            std::memcpy(buf, m_bytes.data() + pos, static_cast<std::size_t>(len));
            return S_OK;
        }
        // The full size is reported, including what lies past the failing position, so the parser
        // sees an ordinary file and the error comes only during streaming.
        HRESULT Length(LONGLONG* total, LONGLONG* available) override {
            *total = *available = static_cast<LONGLONG>(m_bytes.size());
            return S_OK;
        }
        // Reads finish within the call, so there are no pending requests for a flush to cancel.
        HRESULT BeginFlush() override { return S_OK; }
        HRESULT EndFlush() override { return S_OK; }

    protected:
        HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
            // IAsyncReader is answered here because the base class does not know of it. The cast
            // selects the right one of the two bases, whose pointers differ.
            if (riid == IID_IAsyncReader) return GetInterface(static_cast<IAsyncReader*>(this), out);
            return CBasePin::NonDelegatingQueryInterface(riid, out);
        }

    private:
        std::vector<std::uint8_t> m_bytes;
        // Counted from the start of the file, header included.
        LONGLONG m_failAt;
    };
    // The filter owns its pin, and GetPin lends out the bare pointer.
    std::unique_ptr<CPin> m_pin;
};

TEST(Streaming, ReaderFailingMidStreamEndsWithErrorAbort) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 3, 440, 0.5));
    auto graph = NewGraph();
    // The limit lies 300000 bytes into 529200 bytes of audio, about 1.7 s of 3 s: the header and
    // the first reads succeed, and the failure comes while data flows.
    com::ComPtr<IBaseFilter> reader = com::MakeObject<CFailingReader>(testsupport::ReadBytes(wav), 44 + 300000);
    ASSERT_EQ(graph->AddFilter(reader.Get(), FILTER_NAME_FILE_SOURCE), S_OK);
    ASSERT_EQ(graph->Render(PinOf(reader.Get(), PINDIR_OUTPUT).Get()), S_OK);  // parser and renderer come in
    RunResult r = RunToEnd(graph.Get(), 10000);
    EXPECT_EQ(r.endCode, EC_ERRORABORT);
    // The code that SyncRead returned has to arrive unchanged through the parser and the graph's
    // event.
    EXPECT_EQ(r.endParam, HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    StopGraph(graph.Get());
}

// A run stopped after `delayMs` (0: at once) leaves a stopped graph and a consistent file.
void RunAndStop(IGraphBuilder* graph, int delayMs) {
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IGraphBuilder>(graph).As(&control);
    ASSERT_EQ(control->Run(), S_OK);
    if (delayMs) Sleep(static_cast<DWORD>(delayMs));
    ASSERT_EQ(control->Stop(), S_OK);
    // State_Stopped is 0, so the start value is -1: a GetState that wrote nothing cannot pass for
    // a stopped graph.
    OAFilterState state = -1;
    // With a timeout of 0 there is no waiting for a transition: Stop must have finished its work
    // by the time it returned.
    control->GetState(0, &state);
    EXPECT_EQ(state, State_Stopped);
    com::ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    IBaseFilter* f = nullptr;
    // Each filter is asked as well, since the graph's state alone would not show one left running.
    // Next hands out a reference, released in the loop; a missed one would upset the object counts
    // the callers compare.
    while (e->Next(1, &f, nullptr) == S_OK) {
        FILTER_STATE fs;
        f->GetState(0, &fs);
        EXPECT_EQ(fs, State_Stopped);
        f->Release();
    }
}

TEST(Streaming, StopAtAnyMomentOfAnEndlessSource) {
    ScratchDir dir;
    // Taken before any graph exists and compared after the last turn, so an object leaked by any
    // turn shows.
    const long live = com::LiveObjectCount();
    for (int turn = 0; turn < 24; ++turn) {
        SCOPED_TRACE(turn);
        const std::string out = dir.file("out" + std::to_string(turn) + ".wav");
        {
            auto graph = NewGraph();
            // The source never ends by itself, so Stop is the only way out of the run and always
            // meets live streaming threads.
            com::ComPtr<IBaseFilter> source = com::MakeObject<CToneSource>(44100, 2, -1);
            graph->AddFilter(source.Get(), u"tone");
            auto acm = AddFilter(graph.Get(), CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER);
            auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
            SetUpEncoder(encoder.Get(), out);
            ASSERT_EQ(graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(acm.Get(), PINDIR_INPUT).Get(), nullptr),
                      S_OK);
            com::ComPtr<IAMStreamConfig> config;
            PinOf(acm.Get(), PINDIR_OUTPUT).As(&config);
            dshow::CMediaType mono = dshow::MakeAudioMediaType(dshow::MakePcmFormat(1, 48000, 16));
            // 44100 Hz stereo to 48000 Hz mono keeps the converter busy with both rate and
            // channels when the stop comes.
            ASSERT_EQ(config->SetFormat(&mono), S_OK);
            ASSERT_EQ(graph->ConnectDirect(PinOf(acm.Get(), PINDIR_OUTPUT).Get(),
                                           PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr),
                      S_OK);
            // Delays run from 0 to 6 ms: turn 5 waits 5, turn 13 waits 6, turns 6 and 7 stop at
            // once.
            RunAndStop(graph.Get(), turn % 6 == 0 ? 0 : turn % 7);
            // A second run after a stop works the same way.
            if (turn % 8 == 1) RunAndStop(graph.Get(), 2);
        }
        // Read only after the block above has released the graph. On turns 1, 9 and 17 the encoder
        // has by then run twice into the same file name.
        ExpectConsistentWav(ReadWav(out));
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(Streaming, StopAtAnyMomentOfAFileConversion) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    // 20 s of audio, so that a stop after 0 to 4 ms comes long before the end of the file.
    testsupport::WriteTestWav(in, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 20, 440, 0.5));
    // Mono 8-bit frames are one byte long, so a stop can leave an odd data size, which brings the
    // pad byte into the check.
    const WAVEFORMATEX target = dshow::MakePcmFormat(1, 22050, 8);
    for (int turn = 0; turn < 12; ++turn) {
        SCOPED_TRACE(turn);
        // The name is the same on every turn, so each new graph also has to replace the file of
        // the turn before.
        const std::string out = dir.file("out.wav");
        {
            auto graph = ConversionGraph(in, out, &target);
            RunAndStop(graph.Get(), turn % 5);
        }
        ExpectConsistentWav(ReadWav(out));
    }
}

TEST(Streaming, ReleasingARunningGraphStopsItAndFreesEverything) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    testsupport::WriteTestWav(in, 44100, 2, 16, testsupport::SineTone(44100, 2, 44100 * 5, 440, 0.5));
    // Both counts are taken once the input is written and before the first graph. Objects are
    // compared after each half, memory blocks once at the end for both.
    const long live = com::LiveObjectCount();
    const long blocks = com::TaskMemLiveBlocks();
    {
        const WAVEFORMATEX target = dshow::MakePcmFormat(2, 48000, 16);
        auto graph = ConversionGraph(in, dir.file("a.wav"), &target);
        ASSERT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
        StopGraph(graph.Get());
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
    {
        auto graph = NewGraph();
        // RenderFile builds the whole chain itself, down to a renderer, so no file is written in
        // this half.
        ASSERT_EQ(graph->RenderFile(U16(in).c_str(), nullptr), S_OK);
        com::ComPtr<IMediaControl> control;
        graph.As(&control);
        ASSERT_EQ(control->Run(), S_OK);
        // Released while it runs.
    }
    // Leaving the block drops control first and then graph, the last reference, without a Stop.
    // The count matches only if that release has ended the streaming and let go of every filter,
    // pin and sample before it returned.
    EXPECT_EQ(com::LiveObjectCount(), live);
    EXPECT_EQ(com::TaskMemLiveBlocks(), blocks);
}

}  // namespace
