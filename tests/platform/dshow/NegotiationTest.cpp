// Building graphs: connections, negotiation and its failures, converters put in between, rendering.
#include <gtest/gtest.h>

#include <cstring>
#include "platform/com/ClassRegistry.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseRenderer.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "support/GraphTestHelpers.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::ScratchDir;

// A sink that takes 16-bit PCM only, so that other forms need a converter before it.
class C16BitSink final : public dshow::CBaseRenderer {
public:
    C16BitSink() : CBaseRenderer(com::MakeGuid("7A5E0C01-2222-4E6F-9A0B-00C0FFEE0002"), u"In") {}

protected:
    // Refusal is S_FALSE, not an error code. The order of the tests matters: mt is checked for
    // null before it is read, and wfx is used only once GetWaveFormat has filled it. Rate and
    // channel count are left free, so 8000 Hz mono passes at 16 bits and fails at 24.
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override {
        WAVEFORMATEX wfx{};
        if (!mt || !(mt->subtype == MEDIASUBTYPE_PCM) || !dshow::GetWaveFormat(*mt, &wfx)) return S_FALSE;
        return wfx.wBitsPerSample == 16 ? S_OK : S_FALSE;
    }
    // Samples are dropped; the tests use this sink for its connection and not for what it
    // receives.
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};

// Both filters are in the graph but not yet connected; each test makes the connections it needs.
struct WavChain {
    com::ComPtr<IGraphBuilder> graph;
    com::ComPtr<IBaseFilter> reader, parser;
};

// The result of Load is not passed on. If loading failed, the reader has no output pin, so a test
// notices it when it looks for one.
WavChain LoadWav(const std::string& path) {
    WavChain c;
    c.graph = NewGraph();
    c.reader = AddFilter(c.graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    c.parser = AddFilter(c.graph.Get(), CLSID_WAVEParser, FILTER_NAME_WAV_PARSER);
    com::ComPtr<IFileSourceFilter> load;
    if (c.reader && SUCCEEDED(c.reader.As(&load))) load->Load(U16(path).c_str(), nullptr);
    return c;
}

// Walks the enumerator to its end, since a count has to be made by hand. Each filter comes with a
// reference of its own that must be released, or the filters would outlive their graph.
std::size_t FilterCount(IGraphBuilder* graph) {
    com::ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    std::size_t n = 0;
    IBaseFilter* f = nullptr;
    // The count argument may be null because a single filter is asked for at a time.
    while (e->Next(1, &f, nullptr) == S_OK) {
        f->Release();
        ++n;
    }
    return n;
}

TEST(Negotiation, WavChainOffersTheFilesFormat) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    // 2205 frames at 22050 Hz are a tenth of a second. The 24-bit stereo form is unusual enough
    // that a default format would not match it by chance.
    testsupport::WriteTestWav(wav, 22050, 2, 24, testsupport::SineTone(22050, 2, 2205, 440, 0.5));
    WavChain c = LoadWav(wav);
    auto readerOut = PinOf(c.reader.Get(), PINDIR_OUTPUT);
    ASSERT_TRUE(readerOut);
    GUID major{}, sub{};
    {
        com::ComPtr<IEnumMediaTypes> e;
        ASSERT_EQ(readerOut->EnumMediaTypes(e.ReleaseAndGetAddressOf()), S_OK);
        AM_MEDIA_TYPE* mt = nullptr;
        ASSERT_EQ(e->Next(1, &mt, nullptr), S_OK);
        major = mt->majortype;
        sub = mt->subtype;
        // The type belongs to the caller, so what is needed later is copied out first.
        dshow::DeleteMediaType(mt);
    }
    EXPECT_TRUE(major == MEDIATYPE_Stream);
    EXPECT_TRUE(sub == MEDIASUBTYPE_WAVE);

    // The parser learns the format through this connection, and its output offers no type before
    // it.
    ASSERT_EQ(c.graph->ConnectDirect(readerOut.Get(), PinOf(c.parser.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    auto parserOut = PinOf(c.parser.Get(), PINDIR_OUTPUT);
    com::ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(parserOut->EnumMediaTypes(e.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(e->Next(1, &mt, nullptr), S_OK);
    WAVEFORMATEX wfx{};
    ASSERT_TRUE(dshow::GetWaveFormat(*mt, &wfx));
    EXPECT_TRUE(mt->majortype == MEDIATYPE_Audio && mt->subtype == MEDIASUBTYPE_PCM);
    EXPECT_EQ(wfx.nChannels, 2);
    EXPECT_EQ(wfx.nSamplesPerSec, 22050u);
    EXPECT_EQ(wfx.wBitsPerSample, 24);
    // Two channels of 3 bytes each make 6 bytes a frame.
    EXPECT_EQ(wfx.nBlockAlign, 6);
    dshow::DeleteMediaType(mt);
    // The file's own format is the single type on offer, so a second request finds nothing.
    EXPECT_EQ(e->Next(1, &mt, nullptr), S_FALSE);
}

TEST(Negotiation, RequestsThatCannotConnectGiveTheirResults) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 440, 0.5));
    WavChain c = LoadWav(wav);
    auto encoder = AddFilter(c.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    auto readerOut = PinOf(c.reader.Get(), PINDIR_OUTPUT);
    auto parserIn = PinOf(c.parser.Get(), PINDIR_INPUT);
    auto parserOut = PinOf(c.parser.Get(), PINDIR_OUTPUT);
    auto encoderIn = PinOf(encoder.Get(), PINDIR_INPUT);
    com::ComPtr<IBaseFilter> outsider;
    // Made directly and never added to the graph, so that its pin can stand for one the graph
    // doesn't know.
    CoCreateInstance(CLSID_WAVEParser, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(outsider.ReleaseAndGetAddressOf()));

    // The parser's output has no type before its input is connected.
    EXPECT_EQ(c.graph->ConnectDirect(parserOut.Get(), encoderIn.Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    // A byte stream is no audio for the encoder.
    EXPECT_EQ(c.graph->ConnectDirect(readerOut.Get(), encoderIn.Get(), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    // Both pins are outputs.
    EXPECT_EQ(c.graph->ConnectDirect(readerOut.Get(), parserOut.Get(), nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(c.graph->ConnectDirect(readerOut.Get(), PinOf(outsider.Get(), PINDIR_INPUT).Get(), nullptr),
              VFW_E_NOT_IN_GRAPH);
    EXPECT_EQ(c.graph->ConnectDirect(nullptr, parserIn.Get(), nullptr), E_POINTER);

    ASSERT_EQ(c.graph->ConnectDirect(readerOut.Get(), parserIn.Get(), nullptr), S_OK);
    // The same pair again: a connected pin is refused, not silently reconnected.
    EXPECT_EQ(c.graph->ConnectDirect(readerOut.Get(), parserIn.Get(), nullptr), VFW_E_ALREADY_CONNECTED);

    // A fully given type that the output does not give.
    dshow::CMediaType other = dshow::MakeAudioMediaType(dshow::MakePcmFormat(2, 8000, 16));
    // The file is mono and this type asks for stereo; rate and sample size agree, so the channel
    // count alone causes the refusal.
    EXPECT_EQ(c.graph->ConnectDirect(parserOut.Get(), encoderIn.Get(), &other), VFW_E_TYPE_NOT_ACCEPTED);
    // A partial type that fits.
    AM_MEDIA_TYPE audio{};
    // The subtype and format stay empty and act as wildcards, which the parser's own type then
    // fills in.
    audio.majortype = MEDIATYPE_Audio;
    ASSERT_EQ(c.graph->ConnectDirect(parserOut.Get(), encoderIn.Get(), &audio), S_OK);

    // Nothing connects or disconnects while the graph runs.
    SetUpEncoder(encoder.Get(), dir.file("out.wav"));
    com::ComPtr<IMediaControl> control;
    c.graph.As(&control);
    ASSERT_EQ(control->Run(), S_OK);
    // Filters may be added during a run. The sink has to be in the graph, or the refusal below
    // could be about that and not about the running state.
    auto sink = AddFilter(c.graph.Get(), CLSID_DSoundRender, FILTER_NAME_SOUND_RENDERER);
    // parserOut is also connected already, yet the result names the running graph: that check
    // comes first.
    EXPECT_EQ(c.graph->ConnectDirect(parserOut.Get(), PinOf(sink.Get(), PINDIR_INPUT).Get(), nullptr),
              VFW_E_NOT_STOPPED);
    EXPECT_EQ(parserOut->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(control->Stop(), S_OK);
    // Disconnect works on one end of a connection at a time. The second call finds this pin
    // already free and gives S_FALSE, and the encoder's pin needs a call of its own.
    EXPECT_EQ(c.graph->Disconnect(parserOut.Get()), S_OK);
    EXPECT_EQ(c.graph->Disconnect(parserOut.Get()), S_FALSE);
    EXPECT_EQ(c.graph->Disconnect(encoderIn.Get()), S_OK);
    EXPECT_FALSE(dshow::PeerOf(encoderIn.Get()));
}

// One damaged or unusual file, with the result the parser must give for it.
struct BadWav {
    const char* name;
    std::vector<std::uint8_t> bytes;
    HRESULT expected;
};

// Builds a small WAV file in memory with a rate of 8000 Hz and 8 zero bytes of sound. riff and
// wave must each have at least 4 characters. With the default fmtSize the file has 52 bytes: 12
// for the RIFF header, 24 for the fmt chunk and 16 for the data chunk.
std::vector<std::uint8_t> Header(const char* riff, const char* wave, std::uint16_t tag, std::uint16_t channels,
                                 std::uint16_t bits, std::uint32_t fmtSize = 16) {
    std::vector<std::uint8_t> b;
    // Appends the n low bytes of v, lowest first, as RIFF requires: put(8000, 4) gives 40 1F 00
    // 00.
    auto put = [&b](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    b.insert(b.end(), riff, riff + 4);
    put(100, 4);
    b.insert(b.end(), wave, wave + 4);
    b.insert(b.end(), {'f', 'm', 't', ' '});
    put(fmtSize, 4);
    put(tag, 2);
    put(channels, 2);
    put(8000, 4);
    // Mono at 16 bits gives 16000 bytes a second and 2 bytes a frame. The divisions are
    // whole-number ones: at 12 bits the frame size on the next line comes out as 1.
    put(8000 * channels * bits / 8, 4);
    put(channels * bits / 8, 2);
    put(bits, 2);
    // Pads a larger fmt chunk with zeros. For a size below 16 nothing is added or taken away: the
    // 16 bytes of fields are already written, and the chunk merely declares itself shorter.
    for (std::uint32_t i = 16; i < fmtSize; ++i) b.push_back(0);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(8, 4);
    for (int i = 0; i < 8; ++i) b.push_back(0);
    return b;
}

TEST(Negotiation, ParserRefusesWhatIsNotAReadableWav) {
    // Two results are told apart. A file that is no WAV, or whose header is broken, has an invalid
    // format; a proper WAV whose samples are in a form the parser doesn't handle is an unsupported
    // stream. The extensible tag 0xFFFE belongs to the first group here, because a 16-byte fmt
    // chunk has no room for the extension that names the real format.
    const std::vector<BadWav> cases = {
        {"not RIFF", Header("RIFX", "WAVE", 1, 1, 16), VFW_E_INVALID_FILE_FORMAT},
        {"not WAVE", Header("RIFF", "AVI ", 1, 1, 16), VFW_E_INVALID_FILE_FORMAT},
        {"ADPCM", Header("RIFF", "WAVE", 2, 1, 4), VFW_E_UNSUPPORTED_STREAM},
        {"12-bit PCM", Header("RIFF", "WAVE", 1, 1, 12), VFW_E_UNSUPPORTED_STREAM},
        {"no channels", Header("RIFF", "WAVE", 1, 0, 16), VFW_E_INVALID_FILE_FORMAT},
        {"short fmt", Header("RIFF", "WAVE", 1, 1, 16, 12), VFW_E_INVALID_FILE_FORMAT},
        {"extensible without extension", Header("RIFF", "WAVE", 0xFFFE, 1, 16), VFW_E_INVALID_FILE_FORMAT},
        {"header cut", std::vector<std::uint8_t>{'R', 'I', 'F', 'F', 0, 0}, VFW_E_INVALID_FILE_FORMAT},
    };
    ScratchDir dir;
    for (const auto& bad : cases) {
        SCOPED_TRACE(bad.name);
        const std::string path = dir.file("bad.wav");
        testsupport::WriteBytes(path, bad.bytes);
        // Each case gets a new graph, so a refused connection cannot affect the next one.
        WavChain c = LoadWav(path);
        EXPECT_EQ(c.graph->ConnectDirect(PinOf(c.reader.Get(), PINDIR_OUTPUT).Get(),
                                         PinOf(c.parser.Get(), PINDIR_INPUT).Get(), nullptr),
                  bad.expected);
        // The refusal must also undo the reader's side, leaving no pin half connected.
        EXPECT_FALSE(dshow::PeerOf(PinOf(c.reader.Get(), PINDIR_OUTPUT).Get()));
    }
}

TEST(Negotiation, ReaderLoadsOneExistingFile) {
    ScratchDir dir;
    auto graph = NewGraph();
    auto reader = AddFilter(graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    com::ComPtr<IFileSourceFilter> load;
    ASSERT_EQ(reader.As(&load), S_OK);
    // The failed attempt doesn't use the reader up: the existing file is loaded into the same
    // filter below.
    EXPECT_EQ(load->Load(U16(dir.file("missing.wav")).c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(PinOf(reader.Get(), PINDIR_OUTPUT));  // no pin until a file is loaded
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 80, 440, 0.5));
    ASSERT_EQ(load->Load(U16(wav).c_str(), nullptr), S_OK);
    // A reader takes one file in its life; even the same name is refused the second time.
    EXPECT_EQ(load->Load(U16(wav).c_str(), nullptr), E_UNEXPECTED);
    WCHAR* name = nullptr;
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(load->GetCurFile(&name, &mt), S_OK);
    EXPECT_EQ(std::u16string(name), U16(wav));
    EXPECT_TRUE(mt.subtype == MEDIASUBTYPE_WAVE);
    // GetCurFile hands over two allocations, the name and the format block inside mt. mt itself is
    // a local variable, so its contents are freed and not the structure.
    CoTaskMemFree(name);
    dshow::FreeMediaTypeContents(mt);

    // The pull interface reads at any position; past the end it gives S_FALSE and zeros.
    com::ComPtr<IAsyncReader> pull;
    // The pull interface is found on the output pin, not on the filter.
    ASSERT_EQ(PinOf(reader.Get(), PINDIR_OUTPUT).As(&pull), S_OK);
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(pull->Length(&total, &available), S_OK);
    // 44 bytes of header and 80 mono frames of 2 bytes make 204.
    EXPECT_EQ(total, 44 + 160);
    BYTE buf[8];
    EXPECT_EQ(pull->SyncRead(0, 4, buf), S_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "RIFF");
    // Fills the buffer with a value other than zero, so that a zero found afterwards was written
    // by the read.
    std::memset(buf, 0xAA, sizeof buf);
    // Two bytes are left in the file, so buf[0] and buf[1] are data and buf[2] is the first byte
    // past the end.
    EXPECT_EQ(pull->SyncRead(total - 2, 8, buf), S_FALSE);
    EXPECT_EQ(buf[2], 0);
    EXPECT_EQ(pull->SyncRead(-1, 4, buf), E_INVALIDARG);
}

TEST(Negotiation, ConnectPutsConvertersInBetween) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 24, testsupport::SineTone(8000, 1, 800, 440, 0.5));
    WavChain c = LoadWav(wav);
    // LoadWav added a parser, but here Connect has to find and add one by itself, so the graph
    // starts with just the reader.
    ASSERT_EQ(c.graph->RemoveFilter(c.parser.Get()), S_OK);
    com::ComPtr<IBaseFilter> sink = com::MakeObject<C16BitSink>();
    ASSERT_EQ(c.graph->AddFilter(sink.Get(), u"sink"), S_OK);
    // A byte stream of 24-bit audio into a 16-bit sink: the WAV parser and the ACM wrapper come in between.
    ASSERT_EQ(c.graph->Connect(PinOf(c.reader.Get(), PINDIR_OUTPUT).Get(), PinOf(sink.Get(), PINDIR_INPUT).Get()),
              S_OK);
    // Reader, sink and the two converters put in between.
    EXPECT_EQ(FilterCount(c.graph.Get()), 4u);
    com::ComPtr<IBaseFilter> found;
    EXPECT_EQ(c.graph->FindFilterByName(FILTER_NAME_WAV_PARSER, found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(c.graph->FindFilterByName(FILTER_NAME_ACM_WRAPPER, found.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE mt{};
    // The sink's own connection shows what was agreed in the end: 24 bits became 16, while the
    // rate stayed at 8000.
    ASSERT_EQ(PinOf(sink.Get(), PINDIR_INPUT)->ConnectionMediaType(&mt), S_OK);
    WAVEFORMATEX wfx{};
    dshow::GetWaveFormat(mt, &wfx);
    dshow::FreeMediaTypeContents(mt);
    EXPECT_EQ(wfx.wBitsPerSample, 16);
    EXPECT_EQ(wfx.nSamplesPerSec, 8000u);

    // A pair no converter joins: the graph is left as it was.
    com::ComPtr<IBaseFilter> sink2 = com::MakeObject<C16BitSink>();
    // The name is taken, so the filter is added under a changed one. The result is a success code
    // other than S_OK, which is why it is compared exactly.
    ASSERT_EQ(c.graph->AddFilter(sink2.Get(), u"sink"), VFW_S_DUPLICATE_NAME);
    auto encoder = AddFilter(c.graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    const std::size_t before = FilterCount(c.graph.Get());
    // Two inputs can't be joined by any converter, so this fails on direction.
    EXPECT_EQ(c.graph->Connect(PinOf(encoder.Get(), PINDIR_INPUT).Get(), PinOf(sink2.Get(), PINDIR_INPUT).Get()),
              VFW_E_INVALID_DIRECTION);
    auto otherReader = AddFilter(c.graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    const std::string junk = dir.file("junk.bin");
    // A hundred equal bytes form no known header. Load accepts them all the same, and the failure
    // comes when a connection is tried.
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(100, 0x42));
    com::ComPtr<IFileSourceFilter> load;
    otherReader.As(&load);
    ASSERT_EQ(load->Load(U16(junk).c_str(), nullptr), S_OK);
    EXPECT_EQ(c.graph->Connect(PinOf(otherReader.Get(), PINDIR_OUTPUT).Get(), PinOf(sink2.Get(), PINDIR_INPUT).Get()),
              VFW_E_CANNOT_CONNECT);
    // The one filter more is otherReader, added after the count was taken. Converters tried during
    // the failed Connect must be gone again.
    EXPECT_EQ(FilterCount(c.graph.Get()), before + 1);
}

TEST(Negotiation, ConverterOutputFormatIsFixedThroughStreamConfig) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 44100, 2, 16, testsupport::SineTone(44100, 2, 4410, 440, 0.5));
    WavChain c = LoadWav(wav);
    auto acm = AddFilter(c.graph.Get(), CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER);
    auto acmOut = PinOf(acm.Get(), PINDIR_OUTPUT);
    com::ComPtr<IAMStreamConfig> config;
    ASSERT_EQ(acmOut.As(&config), S_OK);
    AM_MEDIA_TYPE* current = nullptr;
    // The wrapper has no input yet and therefore no format to pass on.
    EXPECT_EQ(config->GetFormat(&current), VFW_E_NOT_CONNECTED);

    ASSERT_EQ(c.graph->Connect(PinOf(c.reader.Get(), PINDIR_OUTPUT).Get(), PinOf(c.parser.Get(), PINDIR_INPUT).Get()),
              S_OK);
    ASSERT_EQ(c.graph->Connect(PinOf(c.parser.Get(), PINDIR_OUTPUT).Get(), PinOf(acm.Get(), PINDIR_INPUT).Get()), S_OK);
    // Unfixed, the wrapper passes its input format on.
    ASSERT_EQ(config->GetFormat(&current), S_OK);
    WAVEFORMATEX wfx{};
    dshow::GetWaveFormat(*current, &wfx);
    // GetFormat allocates the type for the caller, so the structure is deleted along with its
    // contents.
    dshow::DeleteMediaType(current);
    EXPECT_EQ(wfx.nSamplesPerSec, 44100u);
    EXPECT_EQ(wfx.nChannels, 2);

    // First a format without channels, then one with 12-bit samples; neither may replace the
    // current format.
    dshow::CMediaType bad = dshow::MakeAudioMediaType(dshow::MakePcmFormat(0, 48000, 16));
    EXPECT_EQ(config->SetFormat(&bad), VFW_E_INVALIDMEDIATYPE);
    bad = dshow::MakeAudioMediaType(dshow::MakePcmFormat(1, 48000, 12));
    EXPECT_EQ(config->SetFormat(&bad), VFW_E_INVALIDMEDIATYPE);
    EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);

    // Differs from the input in both rate and channels, so the offer below can't be the input
    // format passed on.
    dshow::CMediaType mono48 = dshow::MakeAudioMediaType(dshow::MakePcmFormat(1, 48000, 16));
    ASSERT_EQ(config->SetFormat(&mono48), S_OK);
    com::ComPtr<IEnumMediaTypes> e;
    ASSERT_EQ(acmOut->EnumMediaTypes(e.ReleaseAndGetAddressOf()), S_OK);
    // Room for four types, so that a second offer would be seen. n tells how many came; the call's
    // own result isn't needed.
    AM_MEDIA_TYPE* offered[4] = {};
    ULONG n = 0;
    e->Next(4, offered, &n);
    ASSERT_EQ(n, 1u);  // a fixed format is the only one offered
    EXPECT_TRUE(dshow::SameMediaType(*offered[0], mono48));
    dshow::DeleteMediaType(offered[0]);

    // Connected, a new format reconnects the output with it.
    auto sink = AddFilter(c.graph.Get(), CLSID_DSoundRender, FILTER_NAME_SOUND_RENDERER);
    ASSERT_EQ(c.graph->ConnectDirect(acmOut.Get(), PinOf(sink.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    dshow::CMediaType stereo22 = dshow::MakeAudioMediaType(dshow::MakePcmFormat(2, 22050, 8));
    ASSERT_EQ(config->SetFormat(&stereo22), S_OK);
    AM_MEDIA_TYPE mt{};
    // Asked at the sink's end, which still had the 48000 Hz mono type unless the connection was
    // really made anew.
    ASSERT_EQ(PinOf(sink.Get(), PINDIR_INPUT)->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(dshow::SameMediaType(mt, stereo22));
    dshow::FreeMediaTypeContents(mt);
}

TEST(Negotiation, RenderFileBuildsThePlaybackGraph) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    // 11025 frames at 11025 Hz are one second, which keeps the run below short.
    testsupport::WriteTestWav(wav, 11025, 1, 8, testsupport::SineTone(11025, 1, 11025, 440, 0.5));
    auto graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(U16(wav).c_str(), nullptr), S_OK);
    for (const char16_t* name : {FILTER_NAME_FILE_SOURCE, FILTER_NAME_WAV_PARSER, FILTER_NAME_SOUND_RENDERER}) {
        com::ComPtr<IBaseFilter> f;
        EXPECT_EQ(graph->FindFilterByName(name, f.ReleaseAndGetAddressOf()), S_OK);
    }
    // The renderer takes the 8-bit sound directly, so no converter joins the three filters.
    EXPECT_EQ(FilterCount(graph.Get()), 3u);
    EXPECT_EQ(RunToEnd(graph.Get()).endCode, EC_COMPLETE);
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    control->Stop();

    // A graph of its own, so that the final count of zero covers everything the two failed calls
    // may have added.
    auto empty = NewGraph();
    EXPECT_EQ(empty->RenderFile(U16(dir.file("missing.wav")).c_str(), nullptr),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    // A file whose source filter is not there: nothing is left in the graph.
    com::ScopedClassRegistration none(CLSID_MediaSourceFilter, {});
    const std::string junk = dir.file("junk.bin");
    // The bytes are no WAV file, so RenderFile turns to the source filter that was just made
    // unavailable.
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(100, 0x42));
    EXPECT_EQ(empty->RenderFile(U16(junk).c_str(), nullptr), VFW_E_CANNOT_LOAD_SOURCE_FILTER);
    EXPECT_EQ(FilterCount(empty.Get()), 0u);
}

}  // namespace
