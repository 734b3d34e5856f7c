// The WM ASF reader and the DMO wrapper with the WMA decoder, on ASF files made by ffmpeg (WMA 1 and 2,
// with a video stream, with two audio streams, damaged), decoded and checked against ffmpeg's decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/dshow/DmoInterfaces.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/StreamInterfaces.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::Ffmpeg;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

// The source is quoted as one shell word. At 10 pictures a second, 2 seconds give 20 pictures.
std::string VideoInput(double seconds) {
    return "-f lavfi -i " + ShellQuote("testsrc=size=64x48:rate=10:d=" + std::to_string(seconds));
}

// The outcome is in *hr, not in the returned pointer: when Load fails, the reader is still
// returned and is still in the graph. hr must not be null, and it becomes E_FAIL if the filter
// could not be added.
com::ComPtr<IBaseFilter> LoadedReader(IGraphBuilder* graph, const std::string& path, HRESULT* hr) {
    auto reader = AddFilter(graph, CLSID_WMAsfReader, FILTER_NAME_FILE_SOURCE);
    com::ComPtr<IFileSourceFilter> load;
    *hr = reader ? reader.As(&load) : E_FAIL;
    if (SUCCEEDED(*hr)) *hr = load->Load(U16(path).c_str(), nullptr);
    return reader;
}

// Init has to come before any connection, since the wrapper refuses its input until it hosts a
// decoder. A null result means a step failed; a wrapper that had already been added is not taken
// out of the graph.
com::ComPtr<IBaseFilter> AddWmaDecoder(IGraphBuilder* graph) {
    auto wrapper = AddFilter(graph, CLSID_DMOWrapperFilter, FILTER_NAME_WMA_DECODER);
    com::ComPtr<IDMOWrapperFilter> dmo;
    if (!wrapper || FAILED(wrapper.As(&dmo)) || FAILED(dmo->Init(CLSID_WMADecoderDMO, DMOCATEGORY_AUDIO_DECODER)))
        return nullptr;
    return wrapper;
}

// Looks at the first type the pin offers and gives GUID_NULL if it offers none. The GUID is copied
// out before the media type is deleted, because the enumerator hands over ownership of that block.
GUID MajorTypeOf(IPin* pin) {
    com::ComPtr<IEnumMediaTypes> types;
    pin->EnumMediaTypes(types.ReleaseAndGetAddressOf());
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    if (types->Next(1, &mt, &got) != S_OK) return GUID_NULL;
    const GUID major = mt->majortype;
    dshow::DeleteMediaType(mt);
    return major;
}

// Reader pin `pin` -> WMA decoder -> encoder writing `out`; every other audio pin gets a decoder of its own
// whose output stays unconnected. The run's end and the WAV file written.
struct Decoding {
    // Tells how building the graph went, not the run. run and wav are filled in only after each
    // building step has succeeded, so callers check hr first and run.endCode next.
    HRESULT hr = E_FAIL;
    RunResult run;
    WavFile wav;
};
// pin counts all output pins of the reader, video included: in a file with video first and audio
// second, the audio is pin 1. Returns early with the failing result as soon as loading or a
// connection fails.
Decoding DecodeAsf(const std::string& path, int pin, const std::string& out) {
    Decoding d;
    auto graph = NewGraph();
    auto reader = LoadedReader(graph.Get(), path, &d.hr);
    if (FAILED(d.hr)) return d;
    auto pins = dshow::PinsOf(reader.Get(), PINDIR_OUTPUT);
    com::ComPtr<IBaseFilter> feeding;
    for (std::size_t i = 0; i < pins.size(); ++i) {
        if (!(MajorTypeOf(pins[i].Get()) == MEDIATYPE_Audio)) continue;
        auto decoder = AddWmaDecoder(graph.Get());
        d.hr = graph->ConnectDirect(pins[i].Get(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr);
        if (FAILED(d.hr)) return d;
        // The decoder of the chosen pin is remembered; those of the other audio pins stay in the
        // graph with nothing behind them.
        if (static_cast<int>(i) == pin) feeding = decoder;
    }
    // Reached when pin is past the last stream or names one that is not audio. hr still holds a
    // success from an earlier step, so it has to be overwritten.
    if (!feeding) {
        d.hr = VFW_E_NOT_FOUND;
        return d;
    }
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), out);
    d.hr = graph->ConnectDirect(PinOf(feeding.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(),
                                nullptr);
    if (FAILED(d.hr)) return d;
    d.run = RunToEnd(graph.Get());
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    // The graph is stopped before the file is read back, so it is no longer writing to it.
    control->Stop();
    d.wav = ReadWav(out);
    return d;
}

TEST(AsfReader, DecodesWmaAsFfmpegDoes) {
    ScratchDir dir;
    struct Case {
        const char* codec;
        int rate, channels;
    };
    // Covers both codec versions, one and two channels and three rates. The rate is part of the
    // file name, so the two wmav2 cases get separate files.
    for (const Case c : {Case{"wmav2", 44100, 2}, Case{"wmav1", 22050, 1}, Case{"wmav2", 32000, 2}}) {
        const std::string wma = dir.file(std::string(c.codec) + std::to_string(c.rate) + ".wma");
        ASSERT_TRUE(Ffmpeg(ToneInput(3, c.rate, c.channels) + " -c:a " + c.codec + " -b:a 64k " + ShellQuote(wma)));
        const Decoding d = DecodeAsf(wma, 0, dir.file("ours.wav"));
        ASSERT_EQ(d.hr, S_OK) << c.codec;
        ASSERT_EQ(d.run.endCode, EC_COMPLETE);
        EXPECT_EQ(d.wav.rate, c.rate);
        EXPECT_EQ(d.wav.channels, c.channels);
        ASSERT_TRUE(testsupport::DecodeToWav(wma, dir.file("ffmpeg.wav")));
        const WavFile theirs = ReadWav(dir.file("ffmpeg.wav"));
        // The two decoders may differ in length by up to 2048 frames, about 46 ms at 44100 Hz. The
        // samples themselves are held to a much tighter limit on the next line.
        EXPECT_NEAR(static_cast<double>(d.wav.Frames()), static_cast<double>(theirs.Frames()), 2048.0) << c.codec;
        EXPECT_LT(LargestDifference(d.wav, theirs), 0.002) << c.codec;
    }
}

TEST(AsfReader, GivesOnePinPerStreamInFileOrder) {
    ScratchDir dir;
    const std::string wmv = dir.file("video.wmv");
    // The tone is input 0 and the picture input 1, but the maps write the picture first. The pins
    // must therefore follow the order in the file, not that of ffmpeg's inputs.
    ASSERT_TRUE(Ffmpeg(ToneInput(2, 44100, 2) + " " + VideoInput(2) + " -map 1:v -map 0:a -c:v wmv2 -c:a wmav2 " +
                       ShellQuote(wmv)));
    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto reader = LoadedReader(graph.Get(), wmv, &hr);
    ASSERT_EQ(hr, S_OK);
    auto pins = dshow::PinsOf(reader.Get(), PINDIR_OUTPUT);
    ASSERT_EQ(pins.size(), 2u);
    EXPECT_TRUE(MajorTypeOf(pins[0].Get()) == MEDIATYPE_Video);
    EXPECT_TRUE(MajorTypeOf(pins[1].Get()) == MEDIATYPE_Audio);
    // The decoder takes no picture.
    auto decoder = AddWmaDecoder(graph.Get());
    EXPECT_TRUE(FAILED(graph->ConnectDirect(pins[0].Get(), PinOf(decoder.Get(), PINDIR_INPUT).Get(), nullptr)));

    // The audio behind the unconnected video pin decodes in full.
    const Decoding d = DecodeAsf(wmv, 1, dir.file("out.wav"));
    // Pin 1 was asked for because the video pin takes index 0, although DecodeAsf connects nothing
    // to it.
    ASSERT_EQ(d.hr, S_OK);
    ASSERT_EQ(d.run.endCode, EC_COMPLETE);
    // Two seconds at 44100 Hz are 88200 frames; a count from 84104 to 92296 passes.
    EXPECT_NEAR(static_cast<double>(d.wav.Frames()), 2.0 * 44100, 4096.0);
}

TEST(AsfReader, TwoAudioStreamsDecodeSideBySide) {
    ScratchDir dir;
    const std::string wma = dir.file("two.wma");
    // The streams differ in rate, channels and pitch, so swapped or mixed streams show up in the
    // checks below.
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2, 440) + " " + ToneInput(3, 22050, 1, 1000) +
                       " -map 0:a -map 1:a -c:a wmav2 " + ShellQuote(wma)));
    // Each round builds a new graph in which both streams are decoded; pin just chooses which one
    // reaches the encoder.
    for (int pin : {0, 1}) {
        const Decoding d = DecodeAsf(wma, pin, dir.file("out" + std::to_string(pin) + ".wav"));
        ASSERT_EQ(d.hr, S_OK);
        ASSERT_EQ(d.run.endCode, EC_COMPLETE);
        EXPECT_EQ(d.wav.rate, pin == 0 ? 44100 : 22050);
        EXPECT_NEAR(static_cast<double>(d.wav.Frames()), 3.0 * d.wav.rate, 4096.0);
        const double seconds = static_cast<double>(d.wav.Frames()) / d.wav.rate;
        // A tone crosses zero upward once per period, so crossings per second give its pitch:
        // about 1320 crossings in 3 seconds make 440 Hz. Dividing by the measured length keeps a
        // slightly longer or shorter output from shifting the result.
        EXPECT_NEAR(static_cast<double>(UpwardZeroCrossings(d.wav)) / seconds, pin == 0 ? 440.0 : 1000.0, 5.0);
    }
}

TEST(AsfReader, DamagedFilesFailToLoadOrGiveTheAudioUpToTheDamage) {
    ScratchDir dir;
    const std::string wma = dir.file("tone.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(4, 44100, 2) + " -c:a wmav2 " + ShellQuote(wma)));
    const auto bytes = testsupport::ReadBytes(wma);
    // Returns the full path, so the call can stand directly as an argument of DecodeAsf.
    auto write = [&](const std::string& name, std::vector<std::uint8_t> b) {
        testsupport::WriteBytes(dir.file(name), b);
        return dir.file(name);
    };
    // Each of these beginnings is too short to give a graph. The check is on hr, so a refusal by
    // Load and one by a connection both pass.
    for (std::size_t keep : {std::size_t{0}, std::size_t{16}, std::size_t{300}}) {
        const Decoding d =
            DecodeAsf(write("cut.wma", {bytes.begin(), bytes.begin() + static_cast<long>(keep)}), 0, dir.file("x.wav"));
        EXPECT_TRUE(FAILED(d.hr)) << keep;
    }
    const Decoding half =
        DecodeAsf(write("half.wma", {bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2 + 3)}), 0,
                  dir.file("half.wav"));
    // A file cut in the middle still loads, and its run ends like that of a whole file, not with
    // an error event.
    ASSERT_EQ(half.hr, S_OK);
    EXPECT_EQ(half.run.endCode, EC_COMPLETE);
    // Half of a 4-second file should give about 2 seconds; anything between 1 and 3 is accepted,
    // because the cut falls at a byte and not at a chosen time.
    EXPECT_GT(half.wav.Frames(), 44100u);
    EXPECT_LT(half.wav.Frames(), 3u * 44100u);

    auto noisy = bytes;
    // Overwrites 5000 bytes from one third of the file on, leaving the beginning whole. The values
    // come from the index, so each run damages the file in the same way. The file must have at
    // least 7500 bytes, or the loop would write past the end of the vector.
    for (std::size_t i = noisy.size() / 3; i < noisy.size() / 3 + 5000; ++i)
        noisy[i] = static_cast<std::uint8_t>(i * 7919u >> 3);
    const Decoding n = DecodeAsf(write("noisy.wma", noisy), 0, dir.file("noisy.wav"));
    // A refusal is accepted too. If the file does load, the run has to report some end code, and
    // which one is left open.
    if (SUCCEEDED(n.hr)) {
        EXPECT_NE(n.run.endCode, 0);
    }
}

// The reader opens its file by name: a relative name that reads like a URL of libavformat's ("tcp:",
// "concat:", "subfile,...:") is the file of that name, read as it is, not a connection or another file.
TEST(AsfReader, ReadsTheFileOfAUrlLikeName) {
    ScratchDir dir;
    const std::string wma = dir.file("tone.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 44100, 2) + " -c:a wmav2 " + ShellQuote(wma)));
    const std::filesystem::path before = std::filesystem::current_path();
    // The names below have to be relative, since a directory in front would hide the part that
    // looks like a URL. The working directory belongs to the whole process, so it is put back
    // after the loop; the checks inside use EXPECT, which does not return early and skip that.
    std::filesystem::current_path(dir.path());
    // Read as URLs, these would mean a network connection, tone.wma twice in a row, and the first
    // 100 bytes of tone.wma.
    for (const std::string name :
         {"tcp:127.0.0.1:1.wma", "concat:tone.wma|tone.wma", "subfile,,start,0,end,100,,:tone.wma"}) {
        SCOPED_TRACE(name);
        // The copy is made by full path, while the reader below gets the bare name.
        std::filesystem::copy_file(wma, dir.file(name));
        auto graph = NewGraph();
        HRESULT hr = E_FAIL;
        auto reader = LoadedReader(graph.Get(), name, &hr);
        EXPECT_EQ(hr, S_OK);
        // The file has one audio stream, hence one pin. The null check keeps a failed AddFilter
        // from crashing the test.
        EXPECT_EQ(reader ? dshow::PinsOf(reader.Get(), PINDIR_OUTPUT).size() : 0u, 1u);
    }
    std::filesystem::current_path(before);
}

TEST(DmoWrapper, HostsOnlyTheWmaDecoderAndTakesNothingBeforeInit) {
    ScratchDir dir;
    const std::string wma = dir.file("tone.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 44100, 2) + " -c:a wmav2 " + ShellQuote(wma)));
    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto reader = LoadedReader(graph.Get(), wma, &hr);
    ASSERT_EQ(hr, S_OK);
    auto wrapper = AddFilter(graph.Get(), CLSID_DMOWrapperFilter, FILTER_NAME_WMA_DECODER);
    com::ComPtr<IDMOWrapperFilter> dmo;
    ASSERT_EQ(wrapper.As(&dmo), S_OK);
    // The wrapper is in the graph but hosts nothing yet, so this connection must fail. The same
    // two pins are connected again at the end, after Init.
    EXPECT_TRUE(FAILED(graph->ConnectDirect(PinOf(reader.Get(), PINDIR_OUTPUT).Get(),
                                            PinOf(wrapper.Get(), PINDIR_INPUT).Get(), nullptr)));
    // First a wrong class in the right category, then the right class in a wrong category: both
    // must match for Init to accept them.
    EXPECT_EQ(dmo->Init(CLSID_TamrelEncoder, DMOCATEGORY_AUDIO_DECODER), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(dmo->Init(CLSID_WMADecoderDMO, GUID_NULL), REGDB_E_CLASSNOTREG);
    // The two refusals above must leave the wrapper fit for a later Init.
    ASSERT_EQ(dmo->Init(CLSID_WMADecoderDMO, DMOCATEGORY_AUDIO_DECODER), S_OK);
    EXPECT_EQ(graph->ConnectDirect(PinOf(reader.Get(), PINDIR_OUTPUT).Get(), PinOf(wrapper.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
}

TEST(AsfReader, StopEndsALongRunPromptly) {
    ScratchDir dir;
    const std::string wma = dir.file("long.wma");
    // Two streams of two minutes give the graph far more work than the waits of 20 and 50 ms below
    // leave time for.
    ASSERT_TRUE(Ffmpeg(ToneInput(120, 44100, 2) + " " + ToneInput(120, 44100, 2) + " -map 0:a -map 1:a -c:a wmav2 " +
                       ShellQuote(wma)));
    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto reader = LoadedReader(graph.Get(), wma, &hr);
    ASSERT_EQ(hr, S_OK);
    com::ComPtr<IBaseFilter> last;
    for (auto& pin : dshow::PinsOf(reader.Get(), PINDIR_OUTPUT)) {
        // After the loop, last is the decoder of the final pin and the one that gets the encoder.
        // The earlier decoder keeps its output unconnected.
        last = AddWmaDecoder(graph.Get());
        ASSERT_EQ(graph->ConnectDirect(pin.Get(), PinOf(last.Get(), PINDIR_INPUT).Get(), nullptr), S_OK);
    }
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), dir.file("out.wav"));
    ASSERT_EQ(
        graph->ConnectDirect(PinOf(last.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr),
        S_OK);
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    // The second round runs the same graph again after a Stop and waits longer, 50 ms instead of
    // 20, so Stop arrives at a different point of the work.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(control->Run(), S_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 30 * round));
        HRESULT stopped = E_FAIL;
        const auto start = std::chrono::steady_clock::now();
        // Stop is called from a thread other than the one that called Run. The join makes
        // `stopped` readable here, but it has no time limit: a Stop that never returns hangs the
        // test and does not reach the check of the two seconds.
        std::thread other([&] { stopped = control->Stop(); });
        other.join();
        EXPECT_EQ(stopped, S_OK);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

}  // namespace
