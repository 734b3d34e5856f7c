// The in-house encoder: settings, its file, progress and completion events, EndOfInput, failures.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "support/AudioTools.h"
#include "support/GraphTestHelpers.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::ScratchDir;

// The sink, settings and encoderControl pointers are interfaces of the one encoder object, so what
// is set through one applies to the run started through control, which belongs to the graph.
struct EncoderGraph {
    com::ComPtr<IGraphBuilder> graph;
    com::ComPtr<IBaseFilter> source, encoder;
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IFileSinkFilter> sink;
    com::ComPtr<IEncoderSettings> settings;
    com::ComPtr<IEncoderControl> encoderControl;
};

// A tone source (buffers of 100 ms; negative: endless) connected to a new encoder.
EncoderGraph ToneIntoEncoder(int rate, int channels, long buffers) {
    EncoderGraph g;
    g.graph = NewGraph();
    g.source = com::MakeObject<CToneSource>(rate, channels, buffers);
    g.graph->AddFilter(g.source.Get(), u"tone");
    g.encoder = AddFilter(g.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    g.graph.As(&g.control);
    g.encoder.As(&g.sink);
    g.encoder.As(&g.settings);
    g.encoder.As(&g.encoderControl);
    // ConnectDirect puts no other filter between the two pins, and the null media type leaves the
    // format to them. The check is an EXPECT because gtest's ASSERT macros return without a value
    // and so cannot stand in a function that returns the graph.
    EXPECT_EQ(g.graph->ConnectDirect(PinOf(g.source.Get(), PINDIR_OUTPUT).Get(),
                                     PinOf(g.encoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    return g;
}

// Kind 5 is the one the tests below use to get a WAV file. The other values are the same as in
// SettingsOfEachKind.
const EncoderSettings kWav{5, 0, 3, 0, 1};

// Kinds 2 to 5 are accepted; the values on either side, 1 and 6, are refused along with 0 and -1.
TEST(Encoder, SettingsOfEachKind) {
    auto encoder = AddFilter(NewGraph().Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    com::ComPtr<IEncoderSettings> settings;
    ASSERT_EQ(encoder.As(&settings), S_OK);
    const struct {
        LONG kind;
        HRESULT expected;
    } cases[] = {{5, S_OK},         {2, S_OK},         {3, S_OK},         {4, S_OK},
                 {0, E_INVALIDARG}, {1, E_INVALIDARG}, {6, E_INVALIDARG}, {-1, E_INVALIDARG}};
    for (const auto& c : cases) {
        // Only the kind differs from case to case, so a refusal can come from nothing else.
        const EncoderSettings s{c.kind, 0, 3, 0, 1};
        EXPECT_EQ(settings->SetSettings(&s), c.expected) << "kind " << c.kind;
    }
    EXPECT_EQ(settings->SetSettings(nullptr), E_POINTER);
    com::ComPtr<IEncoderBitrate> bitrate;
    ASSERT_EQ(encoder.As(&bitrate), S_OK);
    const EncoderBitrate b{128000, 0};
    EXPECT_EQ(bitrate->SetBitrate(&b), S_OK);
    EXPECT_EQ(bitrate->SetBitrate(nullptr), E_POINTER);
    com::ComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(encoder.As(&sink), S_OK);
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
    EXPECT_EQ(sink->SetFileName(u"", nullptr), E_INVALIDARG);
    WCHAR* name = nullptr;
    // The two refused names above must leave nothing behind: with no name set, GetCurFile fails.
    EXPECT_EQ(sink->GetCurFile(&name, nullptr), E_FAIL);
    ASSERT_EQ(sink->SetFileName(u"/tmp/x.wav", nullptr), S_OK);
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::u16string(name), u"/tmp/x.wav");
    // GetCurFile hands out a string in COM task memory, which the caller has to free.
    CoTaskMemFree(name);
}

TEST(Encoder, RunFailsWithoutNameOrSettingsOrAWritableFile) {
    ScratchDir dir;
    {
        EncoderGraph g = ToneIntoEncoder(8000, 1, 5);
        EXPECT_EQ(g.control->Run(), E_UNEXPECTED);  // no name, no settings
        ASSERT_EQ(g.sink->SetFileName(U16(dir.file("a.wav")).c_str(), nullptr), S_OK);
        EXPECT_EQ(g.control->Run(), E_UNEXPECTED);  // no settings
        // The start value is no valid state, so a GetState that wrote nothing could not pass for a
        // stopped graph.
        OAFilterState state = -1;
        g.control->GetState(0, &state);
        EXPECT_EQ(state, State_Stopped);
    }
    // A Run refused for missing settings must not create the file, even though its name was
    // already set.
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.wav")));
    {
        EncoderGraph g = ToneIntoEncoder(8000, 1, 5);
        ASSERT_EQ(g.settings->SetSettings(&kWav), S_OK);
        // The missing folder is no error here: the name is only stored, and the path is first
        // tried by Run.
        ASSERT_EQ(g.sink->SetFileName(U16(dir.file("no/such/folder/a.wav")).c_str(), nullptr), S_OK);
        EXPECT_EQ(g.control->Run(), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    }
    // On Linux this device can be opened but fails each write for lack of space. Run itself
    // returning the write fault shows that the encoder writes to the file before Run is over.
    if (std::filesystem::exists("/dev/full")) {
        EncoderGraph g = ToneIntoEncoder(8000, 1, 5);
        ASSERT_EQ(g.settings->SetSettings(&kWav), S_OK);
        ASSERT_EQ(g.sink->SetFileName(u"/dev/full", nullptr), S_OK);
        EXPECT_EQ(g.control->Run(), HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
    }
}

TEST(Encoder, ReportsProgressAndCompletesItsFile) {
    ScratchDir dir;
    EncoderGraph g = ToneIntoEncoder(22050, 2, 20);  // 2 s
    ASSERT_EQ(g.settings->SetSettings(&kWav), S_OK);
    ASSERT_EQ(g.sink->SetFileName(U16(dir.file("out.wav")).c_str(), nullptr), S_OK);
    // Setting the same settings again is allowed while the graph is stopped, also after the name
    // was given.
    EXPECT_EQ(g.settings->SetSettings(&kWav), S_OK);
    // The end of the stream does not stop the graph. It stays running until Stop below, which is
    // why the setters are still refused in between.
    RunResult r = RunToEnd(g.graph.Get());
    ASSERT_EQ(r.endCode, EC_COMPLETE);
    // Settings and name cannot change while it runs.
    EXPECT_EQ(g.settings->SetSettings(&kWav), VFW_E_NOT_STOPPED);
    EXPECT_EQ(g.sink->SetFileName(u"/tmp/other.wav", nullptr), VFW_E_NOT_STOPPED);
    ASSERT_EQ(g.control->Stop(), S_OK);

    // Every 100 ms of audio, whatever the size of the samples.
    ASSERT_EQ(r.progress.size(), 20u);
    // The values are running totals in milliseconds: 100 for i = 0, up to 2000 for i = 19.
    for (std::size_t i = 0; i < r.progress.size(); ++i) EXPECT_EQ(r.progress[i], static_cast<LONG_PTR>(100 * (i + 1)));
    ASSERT_EQ(r.completes.size(), 1u);
    EXPECT_EQ(r.completes[0], 2000);

    WavFile w = ReadWav(dir.file("out.wav"));
    ASSERT_TRUE(w.ok);
    // 2 s of 22050 frames at 4 bytes each (two channels of 16 bits) make 176400 bytes, and 176444
    // with the header.
    EXPECT_EQ(w.fileSize, 44u + 2 * 22050 * 4);
    EXPECT_EQ(w.dataSize, 2u * 22050 * 4);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.rate, 22050);
    EXPECT_EQ(w.bits, 16);
}

TEST(Encoder, OddDataIsPaddedAndTheHeaderStaysAt44Bytes) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    // 8001 mono samples of 8 bits give 8001 bytes of data, an odd count that needs a pad byte.
    testsupport::WriteTestWav(in, 8000, 1, 8, testsupport::SineTone(8000, 1, 8001, 440, 0.5));
    auto graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(U16(in).c_str(), nullptr), S_OK);
    // Take the renderer out and put the encoder in its place.
    com::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName(FILTER_NAME_SOUND_RENDERER, renderer.ReleaseAndGetAddressOf()), S_OK);
    auto rendererIn = PinOf(renderer.Get(), PINDIR_INPUT);
    com::ComPtr<IPin> upstream;
    // The upstream pin has to be asked for before the disconnect, since afterwards the renderer's
    // pin no longer knows it. Disconnect frees only the pin it is given, so both ends get their
    // own call.
    ASSERT_EQ(rendererIn->ConnectedTo(upstream.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(graph->Disconnect(upstream.Get()), S_OK);
    ASSERT_EQ(graph->Disconnect(rendererIn.Get()), S_OK);
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    com::ComPtr<IFileSinkFilter> sink;
    com::ComPtr<IEncoderSettings> settings;
    encoder.As(&sink);
    encoder.As(&settings);
    ASSERT_EQ(sink->SetFileName(U16(out).c_str(), nullptr), S_OK);
    ASSERT_EQ(settings->SetSettings(&kWav), S_OK);
    ASSERT_EQ(graph->Connect(upstream.Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get()), S_OK);
    // The renderer left in the graph unconnected does not hold the run's end back.
    ASSERT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    control->Stop();
    WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.dataSize, 8001u);
    // The pad byte counts in the file and RIFF sizes but not in the data chunk's own size: data
    // 8001, file 8046, RIFF 8038, which is the file less its first 8 bytes.
    EXPECT_EQ(w.fileSize, 44u + 8002);
    EXPECT_EQ(w.riffSize, 36u + 8002);
    const auto input = testsupport::ReadBytes(in);
    EXPECT_EQ(w.data, std::vector<std::uint8_t>(input.begin() + 44, input.end()));
}

// A WAV file told to expect more than 4 GiB keeps the ds64 chunk's place before fmt (it ends below, so it
// stays RIFF); told nothing, the next run writes the canonical header again.
TEST(Encoder, AnExpectedLengthPastFourGiBKeepsTheDs64Place) {
    ScratchDir dir;
    EncoderGraph g = ToneIntoEncoder(8000, 1, 5);  // 0.5 s
    com::ComPtr<IEncoderOutputLength> length;
    ASSERT_EQ(g.encoder.As(&length), S_OK);
    ASSERT_EQ(g.settings->SetSettings(&kWav), S_OK);
    // The large value goes first, on the same graph, so the second pass also shows that nothing of
    // it stays in force once 0 is set.
    for (const unsigned long long expected : {5ull << 30, 0ull}) {
        SCOPED_TRACE(expected);
        const std::string out = dir.file("out" + std::to_string(expected) + ".wav");
        ASSERT_EQ(g.sink->SetFileName(U16(out).c_str(), nullptr), S_OK);
        ASSERT_EQ(length->SetExpectedBytes(expected), S_OK);
        ASSERT_EQ(RunToEnd(g.graph.Get()).endCode, EC_COMPLETE);
        EXPECT_EQ(length->SetExpectedBytes(0), VFW_E_NOT_STOPPED);
        ASSERT_EQ(g.control->Stop(), S_OK);
        const auto b = testsupport::ReadBytes(out);
        // The reserved chunk takes 36 bytes, 8 of header and 28 of body, so the data starts at 80
        // instead of 44.
        const std::size_t header = expected ? 80 : 44;
        ASSERT_EQ(b.size(), header + 8000);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
        // The size covers what follows its own field: 8072 with the reserved chunk, 8036 without.
        EXPECT_EQ(testsupport::Le32(b, 4), b.size() - 8);
        EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 16), expected ? "JUNK" : "fmt ");
        // The data chunk's name and size are the last 8 bytes before the samples, at 72 or at 36.
        EXPECT_EQ(std::string(b.begin() + header - 8, b.begin() + header - 4), "data");
        EXPECT_EQ(testsupport::Le32(b, header - 4), 8000u);
        // A decoder from outside the project has to skip the JUNK chunk and still find all 4000
        // frames, 0.5 s at 8000.
        const testsupport::Decoded d = testsupport::FfmpegDecode(dir, out);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.Frames(), 4000u);
    }
}

TEST(Encoder, EndOfInputCompletesTheFileEarly) {
    ScratchDir dir;
    const std::string out = dir.file("out.wav");
    // The source never ends by itself, so the completion below can only come from EndOfInput.
    EncoderGraph g = ToneIntoEncoder(44100, 2, -1);
    ASSERT_EQ(g.settings->SetSettings(&kWav), S_OK);
    ASSERT_EQ(g.sink->SetFileName(U16(out).c_str(), nullptr), S_OK);
    EXPECT_EQ(g.encoderControl->EndOfInput(), VFW_E_WRONG_STATE);
    ASSERT_EQ(g.control->Run(), S_OK);
    // Half a second of audio, then the input ends.
    ASSERT_TRUE(testsupport::WaitForProgress(g.graph.Get(), 500));
    ASSERT_EQ(g.encoderControl->EndOfInput(), S_OK);
    // A repeated call is no error, but S_FALSE tells that the input had already ended; a single
    // completion event must follow.
    EXPECT_EQ(g.encoderControl->EndOfInput(), S_FALSE);
    RunResult r = WaitForEnd(g.graph.Get(), 10000);
    EXPECT_EQ(r.endCode, EC_COMPLETE);
    ASSERT_EQ(r.completes.size(), 1u);
    ASSERT_EQ(g.control->Stop(), S_OK);
    WavFile w = ReadWav(out);
    ASSERT_TRUE(w.ok);
    // Frames of 4 bytes keep the data even, so no pad byte is added here.
    EXPECT_EQ(w.fileSize, 44u + w.dataSize);
    // The event's time must match what is in the file: at 176400 bytes a second, 88200 bytes would
    // give 500 ms.
    EXPECT_EQ(static_cast<LONG_PTR>(w.dataSize * 1000ull / (44100 * 4)), r.completes[0]);
    // Only a lower bound holds, as the source may deliver more between the 500 ms report and the
    // call.
    EXPECT_GE(r.completes[0], 500);
}

}  // namespace
