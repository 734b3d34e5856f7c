// Playback graphs built by RenderFile for every kind of file the platform plays, and the renderer taken out
// of them (FindRenderer, disconnect) so that an encoder writes what would have been played.
#include <gtest/gtest.h>

#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/Filtrix.h"
#include "support/GraphTestHelpers.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::Ffmpeg;
using testsupport::ScratchDir;
using testsupport::ShellQuote;
using testsupport::ToneInput;

// The sound renderer of the graph swapped for an encoder writing `out`; the run's end and the file.
struct Replaced {
    // Holds the result of the last step reached. The run and the file are filled in only after the
    // encoder is connected, so callers check for S_OK first; S_FALSE from FindRenderer would pass
    // a SUCCEEDED test with both still empty.
    HRESULT hr = E_FAIL;
    RunResult run;
    WavFile wav;
};
Replaced ReplaceRendererAndRun(IGraphBuilder* graph, const std::string& out) {
    Replaced r;
    com::ComPtr<IBaseFilter> renderer;
    r.hr = filtrix::FindRenderer(graph, &MEDIATYPE_Audio, renderer.ReleaseAndGetAddressOf());
    if (r.hr != S_OK) return r;
    com::ComPtr<IPin> input, upstream;
    filtrix::GetPin(renderer.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf());
    // The upstream pin has to be asked for before the disconnects: afterwards the renderer's input
    // no longer knows its peer, and the encoder could not be put in its place.
    r.hr = input->ConnectedTo(upstream.ReleaseAndGetAddressOf());
    // Each end is disconnected by its own call; a pin left connected could not take a new
    // connection.
    if (SUCCEEDED(r.hr)) r.hr = graph->Disconnect(upstream.Get());
    if (SUCCEEDED(r.hr)) r.hr = graph->Disconnect(input.Get());
    if (FAILED(r.hr)) return r;
    auto encoder = AddFilter(graph, CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    SetUpEncoder(encoder.Get(), out);
    // Connect, unlike ConnectDirect, lets the graph put converting filters in between if the
    // encoder does not take the upstream type as it is. The old renderer remains in the graph,
    // unconnected.
    r.hr = graph->Connect(upstream.Get(), PinOf(encoder.Get(), PINDIR_INPUT).Get());
    if (FAILED(r.hr)) return r;
    r.run = RunToEnd(graph);
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IGraphBuilder>(graph).As(&control);
    // The graph is stopped before the file is read, so that the encoder is no longer writing to
    // it.
    control->Stop();
    r.wav = ReadWav(out);
    return r;
}

int FilterCount(IGraphBuilder* graph) {
    com::ComPtr<IEnumFilters> e;
    graph->EnumFilters(e.ReleaseAndGetAddressOf());
    int n = 0;
    // One pointer serves the whole loop: ReleaseAndGetAddressOf drops the previous filter before
    // Next stores another, so no reference is left over from the count.
    com::ComPtr<IBaseFilter> f;
    ULONG got = 0;
    while (e->Next(1, f.ReleaseAndGetAddressOf(), &got) == S_OK) ++n;
    return n;
}

TEST(PlaybackGraph, EveryPlayableKindEndsInTheSoundRenderer) {
    ScratchDir dir;
    testsupport::WriteTestWav(dir.file("tone.wav"), 22050, 2, 16, testsupport::SineTone(22050, 2, 2 * 22050, 440, 0.5));
    const std::string tone = ToneInput(2, 44100, 2);
    ASSERT_TRUE(Ffmpeg(tone + " -c:a libmp3lame " + ShellQuote(dir.file("tone.mp3"))));
    ASSERT_TRUE(
        Ffmpeg(tone + " -id3v2_version 3 -metadata title=T -c:a libmp3lame " + ShellQuote(dir.file("tagged.mp3"))));
    ASSERT_TRUE(Ffmpeg(tone + " -c:a libvorbis " + ShellQuote(dir.file("tone.ogg"))));
    ASSERT_TRUE(Ffmpeg(tone + " -c:a wmav2 " + ShellQuote(dir.file("tone.wma"))));
    ASSERT_TRUE(Ffmpeg(tone + " -f lavfi -i testsrc=size=64x48:rate=10:d=2 -map 1:v -map 0:a -c:v wmv2 -c:a wmav2 " +
                       ShellQuote(dir.file("video.wmv"))));
    // The two streams differ in rate, 44100 and 22050, so the 44100 expected below also tells
    // which stream's renderer FindRenderer returns: the first one's.
    ASSERT_TRUE(Ffmpeg(tone + " " + ToneInput(2, 22050, 1) + " -map 0:a -map 1:a -c:a wmav2 " +
                       ShellQuote(dir.file("two.wma"))));

    struct Case {
        const char* file;
        int rate;
        bool partial;
    };
    for (const Case c :
         {Case{"tone.wav", 22050, false}, Case{"tone.mp3", 44100, false}, Case{"tagged.mp3", 44100, false},
          Case{"tone.ogg", 44100, false}, Case{"tone.wma", 44100, false}, Case{"video.wmv", 44100, true},
          Case{"two.wma", 44100, false}}) {
        auto graph = NewGraph();
        const HRESULT hr = graph->RenderFile(U16(dir.file(c.file)).c_str(), nullptr);
        // A partial render is still a success code: the pictures of video.wmv are not rendered,
        // but its sound is, and the rest of the checks apply to it too.
        EXPECT_EQ(hr, c.partial ? VFW_S_PARTIAL_RENDER : S_OK) << c.file;
        const Replaced r = ReplaceRendererAndRun(graph.Get(), dir.file("out.wav"));
        ASSERT_EQ(r.hr, S_OK) << c.file;
        EXPECT_EQ(r.run.endCode, EC_COMPLETE) << c.file;
        EXPECT_EQ(r.wav.rate, c.rate) << c.file;
        // The tolerance is a tenth of a second, which leaves room for the padding lossy codecs
        // add: at 44100 Hz, 88200 frames give or take 4410.
        EXPECT_NEAR(static_cast<double>(r.wav.Frames()), 2.0 * c.rate, 0.1 * c.rate) << c.file;
    }
}

// ADTS AAC starts with the sync of MPEG audio (0xFFF1, 0xFFF9) but layer bits 00: it is no MPEG audio, for
// the file reader's stream type as for the source RenderFile picks.
TEST(PlaybackGraph, AdtsIsNotTakenForMpegAudio) {
    ScratchDir dir;
    const std::string tone = ToneInput(1, 44100, 2);
    const std::string aac = dir.file("tone.aac"), mp3 = dir.file("tone.mp3");
    ASSERT_TRUE(Ffmpeg(tone + " -c:a aac " + ShellQuote(aac)));
    ASSERT_TRUE(Ffmpeg(tone + " -c:a libmp3lame " + ShellQuote(mp3)));
    // The mask drops the ID bit (0x08) and the protection bit (0x01) and keeps the sync and layer
    // bits. 0xF1 and 0xF9 both give 0xF0, while the 0xFB of an MP3 frame gives 0xF2.
    ASSERT_EQ(testsupport::ReadBytes(aac).at(1) & 0xF6, 0xF0) << "ffmpeg writes ADTS";
    // The same stream marked MPEG-2 (ID bit set in every frame header).
    std::vector<std::uint8_t> b = testsupport::ReadBytes(aac);
    for (std::size_t i = 0; i + 7 <= b.size() && b[i] == 0xFF && (b[i + 1] & 0xF6) == 0xF0;) {
        // 0xF1 becomes 0xF9. Every frame has to be changed, not just the first, or the stream
        // would contradict itself from its second header on.
        b[i + 1] |= 0x08;
        // The 13-bit frame length, header included, is spread over three bytes: with low bits 0 in
        // the first, then 0x2E and 0x7F, it is 368 + 3 = 371.
        const std::size_t length = ((b[i + 3] & 3u) << 11) | (b[i + 4] << 3) | (b[i + 5] >> 5);
        // A length shorter than the header cannot be right, and a length of 0 would keep the loop
        // on the same frame for ever.
        if (length < 7) break;
        i += length;
    }
    const std::string mpeg2 = dir.file("mpeg2.aac");
    testsupport::WriteBytes(mpeg2, b);

    const struct {
        std::string path;
        GUID subtype;
        const char16_t* source;
    } cases[] = {{aac, GUID_NULL, FILTER_NAME_FILE_SOURCE},
                 {mpeg2, GUID_NULL, FILTER_NAME_FILE_SOURCE},
                 {mp3, MEDIASUBTYPE_MPEG1Audio, FILTER_NAME_MP3_DECODER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto graph = NewGraph();
        auto reader = AddFilter(graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
        com::ComPtr<IFileSourceFilter> load;
        ASSERT_EQ(reader.As(&load), S_OK);
        ASSERT_EQ(load->Load(U16(c.path).c_str(), nullptr), S_OK);
        WCHAR* name = nullptr;
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(load->GetCurFile(&name, &mt), S_OK);
        EXPECT_TRUE(mt.subtype == c.subtype);
        // GetCurFile leaves the name and the memory behind the media type to the caller. Only the
        // contents of mt are freed, as mt itself is a local.
        CoTaskMemFree(name);
        dshow::FreeMediaTypeContents(mt);

        // A graph of its own is needed here: in the first one the reader added by hand already
        // bears the file source's name and would be found whatever RenderFile had picked.
        auto playback = NewGraph();
        ASSERT_EQ(playback->RenderFile(U16(c.path).c_str(), nullptr), S_OK);
        com::ComPtr<IBaseFilter> source;
        EXPECT_EQ(playback->FindFilterByName(c.source, source.ReleaseAndGetAddressOf()), S_OK);
        const Replaced r = ReplaceRendererAndRun(playback.Get(), dir.file("out.wav"));
        ASSERT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.run.endCode, EC_COMPLETE);
        EXPECT_EQ(r.wav.rate, 44100);
        EXPECT_NEAR(static_cast<double>(r.wav.Frames()), 44100.0, 4410.0);
    }
}

TEST(PlaybackGraph, TwoAudioStreamsGetADecoderAndARendererEach) {
    ScratchDir dir;
    const std::string wma = dir.file("two.wma");
    ASSERT_TRUE(Ffmpeg(ToneInput(1, 44100, 2) + " " + ToneInput(1, 22050, 1) + " -map 0:a -map 1:a -c:a wmav2 " +
                       ShellQuote(wma)));
    auto graph = NewGraph();
    ASSERT_EQ(graph->RenderFile(U16(wma).c_str(), nullptr), S_OK);
    // One filter reads the file, and each of the two streams has a decoder and a renderer: 1 + 2 *
    // 2 = 5.
    EXPECT_EQ(FilterCount(graph.Get()), 5);
    com::ComPtr<IBaseFilter> decoder;
    EXPECT_EQ(graph->FindFilterByName(FILTER_NAME_WMA_DECODER, decoder.ReleaseAndGetAddressOf()), S_OK);
}

TEST(PlaybackGraph, WhatThePlatformCannotPlayFailsAndLeavesTheGraphEmpty) {
    ScratchDir dir;
    std::vector<std::uint8_t> noise(50000);
    // The bytes are computed from the index, so the noise is the same in each run and a failure
    // can be repeated.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 11);
    testsupport::WriteBytes(dir.file("noise.bin"), noise);
    testsupport::WriteBytes(dir.file("empty.ogg"), {});
    // The signature of an Ogg page is there, but the data ends inside the page header, so a check
    // of the first four bytes alone would accept this file.
    testsupport::WriteBytes(dir.file("bad.ogg"), {'O', 'g', 'g', 'S', 0, 2, 0, 0});
    for (const char* name : {"noise.bin", "empty.ogg", "bad.ogg", "missing.wav"}) {
        auto graph = NewGraph();
        EXPECT_TRUE(FAILED(graph->RenderFile(U16(dir.file(name)).c_str(), nullptr))) << name;
        // A failed RenderFile has to take back the filters it added while trying, or a caller
        // reusing the graph would find leftovers in it.
        EXPECT_EQ(FilterCount(graph.Get()), 0) << name;
    }
}

TEST(PlaybackGraph, PicturesOnlyPlayWithoutASoundRendererToFind) {
    ScratchDir dir;
    const std::string wmv = dir.file("silent.wmv");
    ASSERT_TRUE(Ffmpeg("-f lavfi -i testsrc=size=64x48:rate=10:d=1 -c:v wmv2 " + ShellQuote(wmv)));
    auto graph = NewGraph();
    EXPECT_EQ(graph->RenderFile(U16(wmv).c_str(), nullptr), VFW_S_PARTIAL_RENDER);
    com::ComPtr<IBaseFilter> renderer;
    // The file renders with a success code and yet has no sound, so a caller cannot infer a
    // renderer from RenderFile's result and has to look at this one.
    EXPECT_EQ(filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Audio, renderer.ReleaseAndGetAddressOf()), S_FALSE);
    EXPECT_EQ(renderer.Get(), nullptr);
}

}  // namespace
