// The Filtrix routines: ConnectFilters, GetPin and FindRenderer.
#include <gtest/gtest.h>

#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphUtil.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/Filtrix.h"
#include "support/GraphTestHelpers.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::ScratchDir;

// The index runs within one direction, not over the whole pin list: the same index 0 gives the
// parser's output or its input depending on the direction asked for, and input index 1 is not
// found although the filter has another pin.
TEST(Filtrix, GetPinCountsEachDirectionApart) {
    auto graph = NewGraph();
    auto parser = AddFilter(graph.Get(), CLSID_WAVEParser, FILTER_NAME_WAV_PARSER);
    com::ComPtr<IPin> pin;
    ASSERT_EQ(filtrix::GetPin(parser.Get(), PINDIR_OUTPUT, 0, pin.ReleaseAndGetAddressOf()), S_OK);
    PIN_DIRECTION dir;
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    ASSERT_EQ(filtrix::GetPin(parser.Get(), PINDIR_INPUT, 0, pin.ReleaseAndGetAddressOf()), S_OK);
    pin->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
    // A non-null start value gives the null check below its meaning: it passes only if GetPin
    // clears the result on failure.
    IPin* none = reinterpret_cast<IPin*>(1);
    EXPECT_EQ(filtrix::GetPin(parser.Get(), PINDIR_INPUT, 1, &none), VFW_E_NOT_FOUND);
    EXPECT_EQ(none, nullptr);
    // A negative index is reported like one past the last pin, while a null filter is a separate
    // error.
    EXPECT_EQ(filtrix::GetPin(parser.Get(), PINDIR_INPUT, -1, &none), VFW_E_NOT_FOUND);
    EXPECT_EQ(filtrix::GetPin(nullptr, PINDIR_INPUT, 0, &none), E_POINTER);
}

TEST(Filtrix, ConnectFiltersUsesAFreeInput) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 440, 0.5));
    auto graph = NewGraph();
    auto reader = AddFilter(graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    auto parser = AddFilter(graph.Get(), CLSID_WAVEParser, FILTER_NAME_WAV_PARSER);
    auto acm = AddFilter(graph.Get(), CLSID_ACMWrapper, FILTER_NAME_ACM_WRAPPER);
    com::ComPtr<IFileSourceFilter> load;
    reader.As(&load);
    // Loading comes before connecting, because the type of the stream the reader offers depends on
    // its file.
    ASSERT_EQ(load->Load(U16(wav).c_str(), nullptr), S_OK);
    ASSERT_EQ(filtrix::ConnectFilters(graph.Get(), reader.Get(), parser.Get()), S_OK);
    // The reader has no free output left.
    EXPECT_EQ(filtrix::ConnectFilters(graph.Get(), reader.Get(), acm.Get()), VFW_E_NOT_FOUND);
    com::ComPtr<IPin> parserOut;
    filtrix::GetPin(parser.Get(), PINDIR_OUTPUT, 0, parserOut.ReleaseAndGetAddressOf());
    ASSERT_EQ(filtrix::ConnectFilters(graph.Get(), parserOut.Get(), acm.Get()), S_OK);
    // The wrapper's only input is taken now.
    auto other = AddFilter(graph.Get(), CLSID_TamrelEncoder, FILTER_NAME_ENCODER);
    com::ComPtr<IPin> acmOut;
    filtrix::GetPin(acm.Get(), PINDIR_OUTPUT, 0, acmOut.ReleaseAndGetAddressOf());
    // The wrapper's output is offered to the wrapper itself. With no free input the search ends in
    // VFW_E_NOT_FOUND, unlike the failure further down, where both filters still have a free pin.
    EXPECT_EQ(filtrix::ConnectFilters(graph.Get(), acmOut.Get(), acm.Get()), VFW_E_NOT_FOUND);
    // A failure to connect is the graph's own result.
    auto reader2 = AddFilter(graph.Get(), CLSID_AsyncReader, FILTER_NAME_FILE_SOURCE);
    const std::string junk = dir.file("junk.bin");
    // Sixty-four equal bytes load without error, so the refusal comes only when the graph tries to
    // connect.
    testsupport::WriteBytes(junk, std::vector<std::uint8_t>(64, 7));
    reader2.As(&load);
    ASSERT_EQ(load->Load(U16(junk).c_str(), nullptr), S_OK);
    EXPECT_EQ(filtrix::ConnectFilters(graph.Get(), reader2.Get(), other.Get()), VFW_E_CANNOT_CONNECT);
    EXPECT_EQ(filtrix::ConnectFilters(nullptr, reader2.Get(), other.Get()), E_POINTER);
}

TEST(Filtrix, FindRendererFindsTheConnectedSoundRenderer) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 800, 440, 0.5));
    auto graph = NewGraph();
    IBaseFilter* found = reinterpret_cast<IBaseFilter*>(1);
    // S_FALSE means that there is no such renderer. It is a success code, so callers have to
    // compare with S_OK; SUCCEEDED would let a null filter through.
    EXPECT_EQ(filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Audio, &found), S_FALSE);
    EXPECT_EQ(found, nullptr);
    ASSERT_EQ(graph->RenderFile(U16(wav).c_str(), nullptr), S_OK);
    com::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Audio, renderer.ReleaseAndGetAddressOf()), S_OK);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_TRUE(clsid == CLSID_DSoundRender);
    EXPECT_EQ(filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Video, &found), S_FALSE);
    // Once taken out of the stream it is no renderer of anything.
    com::ComPtr<IPin> in;
    filtrix::GetPin(renderer.Get(), PINDIR_INPUT, 0, in.ReleaseAndGetAddressOf());
    // The peer is fetched while the link still exists, and both ends are then disconnected, since
    // the graph's Disconnect acts only on the pin it is given. The renderer stays in the graph, so
    // the S_FALSE that follows shows that being present is not enough to be found.
    auto upstream = dshow::PeerOf(in.Get());
    graph->Disconnect(upstream.Get());
    graph->Disconnect(in.Get());
    EXPECT_EQ(filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Audio, &found), S_FALSE);
    EXPECT_EQ(filtrix::FindRenderer(nullptr, &MEDIATYPE_Audio, &found), E_POINTER);
}

}  // namespace
