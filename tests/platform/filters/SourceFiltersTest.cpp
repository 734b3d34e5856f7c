// The in-house source filters that decode files themselves: the Ogg filter (with IOggInfo) and the MP3
// decoder, on files made by ffmpeg and lame, checked against ffmpeg's own decoding.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "codecs/dshow/OggLinkResampler.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/OggInfo.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::Ffmpeg;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

// Adds the filter to the graph, asks it for IFileSourceFilter and loads `path` through that. The
// result goes to `*hr`, which is written on each path and so must not be null. The filter is
// returned even when loading failed: callers must test `*hr`, not the pointer.
com::ComPtr<IBaseFilter> LoadedSource(IGraphBuilder* graph, const CLSID& clsid, const std::string& path, HRESULT* hr) {
    auto filter = AddFilter(graph, clsid, u"source");
    com::ComPtr<IFileSourceFilter> load;
    *hr = filter ? filter.As(&load) : E_FAIL;
    // `load` is set only if the query above succeeded, hence the test. The UTF-16 temporary lives
    // until the end of this statement, which covers the call.
    if (SUCCEEDED(*hr)) *hr = load->Load(U16(path).c_str(), nullptr);
    return filter;
}

// Decodes `path` through the source filter into a WAV file and reads it back.
struct Decoding {
    // Tells a refused file from a later failure: a graph that loads but cannot be connected leaves
    // success here, with `run` and `wav` at their defaults.
    HRESULT loadResult = E_FAIL;
    RunResult run;
    WavFile wav;
};
// Builds a new graph for each decoding, so that no filter state carries over from one call to the
// next. It returns early when the load or the connection fails, and the caller finds out how far
// it got from the fields that were filled.
Decoding DecodeThrough(const CLSID& clsid, const std::string& path, const std::string& out) {
    Decoding d;
    auto graph = NewGraph();
    auto source = LoadedSource(graph.Get(), clsid, path, &d.loadResult);
    if (FAILED(d.loadResult)) return d;
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), out);
    // ConnectDirect puts no converter between the pins, so the encoder receives exactly the format
    // the source filter offers and the WAV header shows what that filter declared.
    if (FAILED(graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(),
                                    nullptr)))
        return d;
    d.run = RunToEnd(graph.Get());
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    // A graph goes on running after its completion event until it is stopped. It is stopped here
    // so that nothing is streaming any more when the file is read back.
    control->Stop();
    d.wav = ReadWav(out);
    return d;
}

// Recomputes the checksum of the Ogg page at `at` after the test changed it, so that readers take it.
void ResealOggPage(std::vector<std::uint8_t>& bytes, std::size_t at) {
    // `at` must be the start of a complete page. Byte 26 counts the segments and their lengths
    // follow from byte 27, so the page is 27 bytes, the table and the sum of its entries. Two
    // segments of 255 and 10 bytes give 27 + 2 + 265 = 294.
    const std::size_t segments = bytes[at + 26];
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) size += bytes[at + 27 + i];
    // The checksum is defined over the page with its own field, bytes 22 to 25, taken as zero. It
    // must be cleared before the loop or the old value would enter the new one.
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = 0;
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < size; ++i) {
        // Ogg's CRC-32 takes the highest bit first, starts from zero and has no final inversion.
        // The reflected CRC-32 of zlib gives other values and would not be accepted here.
        crc ^= static_cast<std::uint32_t>(bytes[at + i]) << 24;
        for (int b = 0; b < 8; ++b) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    // Stored with the lowest byte first: 0x11223344 becomes 44 33 22 11.
    for (int i = 0; i < 4; ++i) bytes[at + 22 + i] = static_cast<std::uint8_t>(crc >> (8 * i));
}

// Checks the filter twice: what IOggInfo reports after the load alone, without running the graph,
// and then the decoded samples against ffmpeg's for both ways of decoding.
TEST(OggFilter, DescribesAndDecodesAsFfmpegDoes) {
    ScratchDir dir;
    const std::string ogg = dir.file("tone.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2) + " -c:a libvorbis -b:a 128k " + ShellQuote(ogg)));

    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto source = LoadedSource(graph.Get(), CLSID_TamOggFilter, ogg, &hr);
    ASSERT_EQ(hr, S_OK);
    com::ComPtr<IOggInfo> info;
    ASSERT_EQ(source.As(&info), S_OK);
    OggInfo record{};
    ASSERT_EQ(info->GetOggInfo(&record), S_OK);
    EXPECT_EQ(record.wChannels, 2);
    EXPECT_EQ(record.wSampleRate, 44100);
    // The duration is in milliseconds. A tolerance of 1 ms is about 44 frames at 44,100 Hz.
    EXPECT_NEAR(record.dDurationMs, 3000.0, 1.0);
    // Half and twice the 128 kbit/s asked of the encoder. Vorbis treats that figure as a target,
    // so the bounds are wide, but they still fix the unit as bits per second.
    EXPECT_GT(record.nBitRate, 64000);
    EXPECT_LT(record.nBitRate, 256000);

    // Three seconds decode on the streaming thread, twenty in chunks on several threads.
    for (int seconds : {3, 20}) {
        const std::string file = dir.file("tone" + std::to_string(seconds) + ".ogg");
        ASSERT_TRUE(Ffmpeg(ToneInput(seconds, 44100, 2) + " -c:a libvorbis " + ShellQuote(file)));
        const Decoding d = DecodeThrough(CLSID_TamOggFilter, file, dir.file("ours.wav"));
        ASSERT_EQ(d.run.endCode, EC_COMPLETE);
        ASSERT_TRUE(d.wav.ok);
        EXPECT_EQ(d.wav.channels, 2);
        EXPECT_EQ(d.wav.rate, 44100);
        ASSERT_TRUE(testsupport::DecodeToWav(file, dir.file("ffmpeg.wav")));
        const WavFile theirs = ReadWav(dir.file("ffmpeg.wav"));
        ASSERT_TRUE(theirs.ok);
        // The length has to match exactly, since Vorbis marks where the audio ends. The samples
        // get a small tolerance because two decoders may round differently.
        EXPECT_EQ(d.wav.Frames(), theirs.Frames()) << seconds;
        EXPECT_LT(LargestDifference(d.wav, theirs), 0.001) << seconds;
    }
}

// Two logical streams at once (ffmpeg muxes a file of two audio inputs so): the first plays whole.
TEST(OggFilter, MultiplexedStreamsGiveTheFirstStreamWhole) {
    ScratchDir dir;
    const std::string ogg = dir.file("two.ogg");
    // The second input differs in both rate and channel count, so taking the wrong stream would
    // show in the format checks below.
    ASSERT_TRUE(Ffmpeg(ToneInput(2, 44100, 2) + " " + ToneInput(2, 22050, 1) + " -map 0:a -map 1:a -c:a libvorbis " +
                       ShellQuote(ogg)));
    const Decoding d = DecodeThrough(CLSID_TamOggFilter, ogg, dir.file("two.wav"));
    ASSERT_EQ(d.loadResult, S_OK);
    EXPECT_EQ(d.run.endCode, EC_COMPLETE);
    ASSERT_TRUE(d.wav.ok);
    EXPECT_EQ(d.wav.channels, 2);
    EXPECT_EQ(d.wav.rate, 44100);
    // Two seconds are 88,200 frames. Samples of the second stream slipping in would add up to
    // 44,100 more, far beyond the tolerance.
    EXPECT_NEAR(static_cast<double>(d.wav.Frames()), 2.0 * 44100, 2048.0);
}

// Decodes chained files under three conditions: links of one format, links that change format with
// no converter, and the same with the converter installed. The order matters, because the
// converter set in this test stays in force for the decodings after it.
TEST(OggFilter, ChainedStreamsGoOnThroughEveryLinkInTheFirstLinksFormat) {
    ScratchDir dir;
    const std::string a = dir.file("a.ogg"), b = dir.file("b.ogg"), c = dir.file("c.ogg");
    // Links of a few seconds: libvorbisfile loses a link whose audio fits on one page.
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2) + " -c:a libvorbis " + ShellQuote(a)));
    // Each link has its own pitch, `a` keeping the default of ToneInput, so that the frequency
    // found at a given time later tells which link is playing there.
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 44100, 2, 660) + " -c:a libvorbis " + ShellQuote(b)));
    ASSERT_TRUE(Ffmpeg(ToneInput(3, 22050, 1, 880) + " -c:a libvorbis " + ShellQuote(c)));
    // A chained Ogg file is nothing more than complete Ogg files one after another, so joining the
    // bytes is enough.
    auto join = [&](const std::vector<std::string>& parts, const std::string& out) {
        std::vector<std::uint8_t> all;
        for (const auto& p : parts) {
            const auto bytes = testsupport::ReadBytes(p);
            all.insert(all.end(), bytes.begin(), bytes.end());
        }
        testsupport::WriteBytes(out, all);
    };
    join({a, b}, dir.file("same.ogg"));
    join({a, c, b}, dir.file("changes.ogg"));

    const Decoding same = DecodeThrough(CLSID_TamOggFilter, dir.file("same.ogg"), dir.file("same.wav"));
    ASSERT_EQ(same.run.endCode, EC_COMPLETE);
    // Two links of three seconds: 264,600 frames, with no gap or loss at the joint beyond 50
    // frames.
    EXPECT_NEAR(static_cast<double>(same.wav.Frames()), 6.0 * 44100, 50.0);

    // Without a link converter the 22,050 Hz mono link would be mislabelled as 44,100 Hz stereo: the audio
    // ends before it.
    filters::SetOggLinkConverter(nullptr);
    const Decoding cut = DecodeThrough(CLSID_TamOggFilter, dir.file("changes.ogg"), dir.file("cut.wav"));
    ASSERT_EQ(cut.run.endCode, EC_COMPLETE);
    EXPECT_EQ(cut.wav.rate, 44100);
    EXPECT_EQ(cut.wav.channels, 2);
    // 132,300 frames are the first link alone. The last link is not reached either, although its
    // format would fit.
    EXPECT_NEAR(static_cast<double>(cut.wav.Frames()), 3.0 * 44100, 50.0);

    // With the system's converter every link is given, the middle one at 44,100 Hz on both channels: the
    // whole as long as ffmpeg's decodes of the three links, and the tones in their places.
    COggLinkResampler::Install();
    // The conversion's intermediate files go to the system's temporary folder: here, one of the test's own.
    const std::string temporary = dir.file("tmp");
    std::filesystem::create_directory(temporary);
    const char* const tmpdir = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the string getenv returned. Afterwards
    // `tmpdir` itself is tested only for null, to tell an unset variable from a set one.
    const std::string oldTmpdir = tmpdir ? tmpdir : "";
    setenv("TMPDIR", temporary.c_str(), 1);
    // The variable is put back right after this call and before the next ASSERT, since a failing
    // ASSERT leaves the test at once and would leave the changed folder to later tests.
    const Decoding whole = DecodeThrough(CLSID_TamOggFilter, dir.file("changes.ogg"), dir.file("whole.wav"));
    if (tmpdir)
        setenv("TMPDIR", oldTmpdir.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "the intermediate files of the conversion are gone";
    ASSERT_EQ(whole.run.endCode, EC_COMPLETE);
    ASSERT_EQ(whole.wav.rate, 44100);
    ASSERT_EQ(whole.wav.channels, 2);
    std::size_t expected = 0;
    // Sums the lengths of the links as they should be at 44,100 Hz. The mono link has about 66,150
    // frames, and 66,150 * 44100 / 22050 = 132,300. Multiplying before dividing keeps the integer
    // arithmetic from losing the fraction.
    for (const auto& [part, rate] : {std::pair{a, 44100}, std::pair{c, 22050}, std::pair{b, 44100}}) {
        ASSERT_TRUE(testsupport::DecodeToWav(part, dir.file("part.wav")));
        expected += ReadWav(dir.file("part.wav")).Frames() * 44100 / rate;
    }
    EXPECT_NEAR(static_cast<double>(whole.wav.Frames()), static_cast<double>(expected), 4.0);
    // Each window is two seconds long and starts half a second into its three-second link, at 0.5,
    // 3.5 and 6.5 s. It therefore stays half a second away from the joints, where two tones could
    // mix.
    for (const auto& [from, hz] : {std::pair{0.5, 440.0}, std::pair{3.5, 880.0}, std::pair{6.5, 660.0}}) {
        WavFile stretch = whole.wav;
        const auto begin = stretch.data.begin() + static_cast<long>(from * 44100) * stretch.blockAlign;
        stretch.data.assign(begin, begin + 2 * 44100 * stretch.blockAlign);
        EXPECT_NEAR(ToneFrequency(stretch, 0), hz, 2.0) << from;
        if (hz == 880.0) {
            EXPECT_NEAR(ToneFrequency(stretch, 1), hz, 2.0) << "the mono link on both channels";
        }
    }
}

// Derives every damaged file from one good four-second file: cut in the headers, cut in the audio,
// overwritten in the middle, and intact but with a false position on its last page.
TEST(OggFilter, DamagedFilesFailToLoadOrGiveTheAudioUpToTheDamage) {
    ScratchDir dir;
    const std::string ogg = dir.file("tone.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(4, 44100, 2) + " -c:a libvorbis " + ShellQuote(ogg)));
    const auto bytes = testsupport::ReadBytes(ogg);

    // Nothing, or only part of the headers: no file to load.
    for (std::size_t keep : {std::size_t{0}, std::size_t{20}, std::size_t{200}}) {
        // Twenty bytes end inside the 27-byte fixed part of the first page header. Two hundred
        // reach further, but not to the end of the Vorbis headers.
        const std::string cut = dir.file("cut" + std::to_string(keep) + ".ogg");
        testsupport::WriteBytes(cut, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(keep)));
        EXPECT_TRUE(FAILED(DecodeThrough(CLSID_TamOggFilter, cut, dir.file("cut.wav")).loadResult)) << keep;
    }

    // Cut in the middle of a page: the audio before the cut.
    const std::string half = dir.file("half.ogg");
    testsupport::WriteBytes(
        half, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2 + 7)));
    const Decoding h = DecodeThrough(CLSID_TamOggFilter, half, dir.file("half.wav"));
    ASSERT_EQ(h.loadResult, S_OK);
    EXPECT_EQ(h.run.endCode, EC_COMPLETE);
    // The bounds are loose because half the bytes of a variable-rate file, headers included, need
    // not be half of its time.
    EXPECT_GT(h.wav.Frames(), 44100u);
    EXPECT_LT(h.wav.Frames(), 4u * 44100u);

    // Pages overwritten with noise in the middle: decoding gets past them and ends.
    auto noisy = bytes;
    // The bytes depend on the index alone, so each run damages the file in the same way. For i =
    // 1, 7919 >> 3 is 989, whose low byte is 221.
    for (std::size_t i = noisy.size() / 3; i < noisy.size() / 3 + 3000 && i < noisy.size(); ++i)
        noisy[i] = static_cast<std::uint8_t>(i * 7919u >> 3);
    testsupport::WriteBytes(dir.file("noisy.ogg"), noisy);
    const Decoding n = DecodeThrough(CLSID_TamOggFilter, dir.file("noisy.ogg"), dir.file("noisy.wav"));
    ASSERT_EQ(n.loadResult, S_OK);
    EXPECT_EQ(n.run.endCode, EC_COMPLETE);
    EXPECT_GT(n.wav.Frames(), 44100u);

    // A last page whose granule position lies: no duration is believed, and the audio decodes in full.
    auto lying = bytes;
    // The offset of the last "OggS", the mark that begins each page. The bound `i + 4` keeps the
    // comparison inside the buffer.
    const std::size_t last = [&] {
        std::size_t at = 0;
        for (std::size_t i = 0; i + 4 <= lying.size(); ++i)
            if (std::memcmp(&lying[i], "OggS", 4) == 0) at = i;
        return at;
    }();
    // Bytes 6 to 13 hold the granule position, lowest byte first. Seven 0xFF under a top byte of
    // 0x0F make 0x0FFFFFFFFFFFFFFF: positive, so not the -1 that means no packet ends here, yet
    // over 800,000 years at 44,100 Hz.
    for (int i = 0; i < 7; ++i) lying[last + 6 + i] = 0xFF;
    lying[last + 13] = 0x0F;
    // This must follow the change. With the old checksum the page would count as corrupt and be
    // dropped, and the false position would not be read at all.
    ResealOggPage(lying, last);
    testsupport::WriteBytes(dir.file("lying.ogg"), lying);
    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto source = LoadedSource(graph.Get(), CLSID_TamOggFilter, dir.file("lying.ogg"), &hr);
    // Refusing such a file is accepted as well. What follows binds only a filter that loads it.
    if (SUCCEEDED(hr)) {
        com::ComPtr<IOggInfo> info;
        ASSERT_EQ(source.As(&info), S_OK);
        OggInfo record{};
        ASSERT_EQ(info->GetOggInfo(&record), S_OK);
        EXPECT_EQ(record.dDurationMs, 0.0);
        const Decoding l = DecodeThrough(CLSID_TamOggFilter, dir.file("lying.ogg"), dir.file("lying.wav"));
        EXPECT_EQ(l.run.endCode, EC_COMPLETE);
        // Within 0.3 s, or 13,230 frames, of the four seconds. A decoder that trusted the position
        // could run far past this or stop early.
        EXPECT_NEAR(static_cast<double>(l.wav.Frames()), 4.0 * 44100, 0.3 * 44100);
    }
}

// Repeats the cut and the noise on forty seconds of audio, long enough for the decoding in chunks,
// where the damage meets some of the chunks and not others.
TEST(OggFilter, DamagedLongFilesDecodedInChunksGiveTheAudioUpToTheDamage) {
    ScratchDir dir;
    const std::string ogg = dir.file("long.ogg");
    ASSERT_TRUE(Ffmpeg(ToneInput(40, 44100, 2) + " -c:a libvorbis " + ShellQuote(ogg)));
    const auto bytes = testsupport::ReadBytes(ogg);
    testsupport::WriteBytes(
        dir.file("cut.ogg"),
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 3 / 4 + 11)));
    const Decoding cut = DecodeThrough(CLSID_TamOggFilter, dir.file("cut.ogg"), dir.file("cut.wav"));
    ASSERT_EQ(cut.loadResult, S_OK);
    EXPECT_EQ(cut.run.endCode, EC_COMPLETE);
    // A steady tone spends its bytes evenly, so three quarters of the file are about 30 of the 40
    // seconds. Two seconds of slack cover the headers and the uneven pages.
    EXPECT_NEAR(static_cast<double>(cut.wav.Frames()), 30.0 * 44100, 2.0 * 44100);

    auto noisy = bytes;
    for (std::size_t i = noisy.size() / 2; i < noisy.size() / 2 + 4000; ++i)
        noisy[i] = static_cast<std::uint8_t>(i * 7919u >> 3);
    testsupport::WriteBytes(dir.file("noisy.ogg"), noisy);
    const Decoding n = DecodeThrough(CLSID_TamOggFilter, dir.file("noisy.ogg"), dir.file("noisy.wav"));
    ASSERT_EQ(n.loadResult, S_OK);
    EXPECT_EQ(n.run.endCode, EC_COMPLETE);
    // The noise starts at the middle, near 20 s. The audio before it must survive, while what
    // follows the damage is left open.
    EXPECT_GT(n.wav.Frames(), 19u * 44100);
}

// Opus uses the same page format, so the container alone looks valid. The refusal has to come from
// the codec's header, and already at the load rather than at the connection.
TEST(OggFilter, OggFilesOfOtherCodecsAreRefused) {
    ScratchDir dir;
    const std::string opus = dir.file("tone.opus");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 48000, 2) + " -c:a libopus " + ShellQuote(opus)));
    EXPECT_TRUE(FAILED(DecodeThrough(CLSID_TamOggFilter, opus, dir.file("x.wav")).loadResult));
}

TEST(OggFilter, StopEndsALongRunPromptly) {
    ScratchDir dir;
    const std::string ogg = dir.file("long.ogg");
    // Two minutes of audio, so that decoding is very likely still under way when Stop is called 30
    // ms into the run.
    ASSERT_TRUE(Ffmpeg(ToneInput(120, 44100, 2) + " -c:a libvorbis -q:a 0 " + ShellQuote(ogg)));
    auto graph = NewGraph();
    HRESULT hr = E_FAIL;
    auto source = LoadedSource(graph.Get(), CLSID_TamOggFilter, ogg, &hr);
    ASSERT_EQ(hr, S_OK);
    auto encoder = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), dir.file("out.wav"));
    ASSERT_EQ(graph->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get(),
                                   nullptr),
              S_OK);
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    ASSERT_EQ(control->Run(), S_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    HRESULT stopped = E_FAIL;
    const auto start = std::chrono::steady_clock::now();
    // Stop is called from a thread other than the one that started the graph. The join makes
    // `stopped` readable here without a lock, and the time measured includes it.
    std::thread other([&] { stopped = control->Stop(); });
    other.join();
    EXPECT_EQ(stopped, S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // A second run starts again from the beginning (once the first run's events, its encoder's completion
    // among them, are taken).
    WaitForEnd(graph.Get(), 200);
    const RunResult again = RunToEnd(graph.Get(), 120000);
    control->Stop();
    EXPECT_EQ(again.endCode, EC_COMPLETE);
    // All 5,292,000 frames must be there. A second run that went on from where the first was
    // stopped would come out short.
    EXPECT_NEAR(static_cast<double>(ReadWav(dir.file("out.wav")).Frames()), 120.0 * 44100, 100.0);
}

TEST(Mp3DecoderFilter, DecodesGaplessAsFfmpegDoes) {
    ScratchDir dir;
    struct Case {
        int rate, channels;
    };
    // The three rates fall under MPEG-1, MPEG-2 and MPEG-2.5, whose Layer III frames differ in
    // length and tables.
    for (const Case c : {Case{44100, 2}, Case{22050, 1}, Case{8000, 1}}) {
        const std::string mp3 = dir.file("tone" + std::to_string(c.rate) + ".mp3");
        // The title makes ffmpeg put an ID3v2 tag before the audio, so the decoder has to skip it
        // to find the first frame.
        ASSERT_TRUE(Ffmpeg(ToneInput(2, c.rate, c.channels) + " -id3v2_version 3 -metadata title=T -c:a libmp3lame " +
                           ShellQuote(mp3)));
        const Decoding d = DecodeThrough(CLSID_TamrelMp3Decoder, mp3, dir.file("ours.wav"));
        ASSERT_EQ(d.loadResult, S_OK);
        ASSERT_EQ(d.run.endCode, EC_COMPLETE);
        EXPECT_EQ(d.wav.rate, c.rate);
        EXPECT_EQ(d.wav.channels, c.channels);
        ASSERT_TRUE(testsupport::DecodeToWav(mp3, dir.file("ffmpeg.wav")));
        const WavFile theirs = ReadWav(dir.file("ffmpeg.wav"));
        // The LAME tag's delay and padding are trimmed as ffmpeg trims them: the same samples from the first.
        EXPECT_EQ(d.wav.Frames(), theirs.Frames()) << c.rate;
        EXPECT_LT(LargestDifference(d.wav, theirs), 0.002) << c.rate;
    }
}

TEST(Mp3DecoderFilter, RefusesWhatIsNotMpegAudio) {
    ScratchDir dir;
    testsupport::WriteBytes(dir.file("empty.mp3"), {});
    std::vector<std::uint8_t> noise(100000);
    // The mask clears the top bit of every byte. An MPEG frame starts with eleven set bits, so no
    // frame start can occur in this noise by chance.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13 & 0x7F);
    testsupport::WriteBytes(dir.file("noise.mp3"), noise);
    // The third file is not written anywhere above: it stands for a path that cannot be opened.
    for (const char* name : {"empty.mp3", "noise.mp3", "missing.mp3"})
        EXPECT_TRUE(FAILED(DecodeThrough(CLSID_TamrelMp3Decoder, dir.file(name), dir.file("x.wav")).loadResult))
            << name;
}

TEST(Mp3DecoderFilter, TruncatedFileGivesTheAudioBeforeTheCut) {
    ScratchDir dir;
    const std::string mp3 = dir.file("tone.mp3");
    ASSERT_TRUE(Ffmpeg(ToneInput(4, 44100, 2) + " -c:a libmp3lame " + ShellQuote(mp3)));
    const auto bytes = testsupport::ReadBytes(mp3);
    testsupport::WriteBytes(
        dir.file("half.mp3"),
        std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2 + 5)));
    const Decoding d = DecodeThrough(CLSID_TamrelMp3Decoder, dir.file("half.mp3"), dir.file("half.wav"));
    ASSERT_EQ(d.loadResult, S_OK);
    EXPECT_EQ(d.run.endCode, EC_COMPLETE);
    // At a constant bit rate half the bytes are half the time, so the bounds can be tighter than
    // for Ogg: 88,200 frames within 4,410. The tag in the first frame still describes the whole
    // four seconds, so the length has to come from the frames present.
    EXPECT_NEAR(static_cast<double>(d.wav.Frames()), 2.0 * 44100, 0.1 * 44100);
}

}  // namespace
