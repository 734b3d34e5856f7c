// Playback graphs for any file: the graph picks a source by the file's content (WAV parser, MP3 decoder,
// Ogg filter, ASF reader with its WMA decoders, or the media source filter), renders it to the sound
// renderer and runs it to its end. Every run that has a sound renderer must end by itself. (A file of pictures
// only plays with nothing connected; such a graph is not run, as no host would wait for it.)
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "FuzzScratch.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/CString.h"

namespace {

// Longer than any of these small inputs can take; libFuzzer's own time-out is shorter still.
constexpr auto kEndLimit = std::chrono::seconds(30);

void RunToEnd(IGraphBuilder* graph) {
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IMediaEvent> events;
    if (FAILED(com::ComPtr<IGraphBuilder>(graph).As(&control)) ||
        FAILED(com::ComPtr<IGraphBuilder>(graph).As(&events)))
        return;
    if (SUCCEEDED(control->Run())) {
        const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
        for (;;) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "render fuzzer: the graph did not end\n");
                std::abort();
            }
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) break;
        }
    }
    control->Stop();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::PrepareInput(data, size, "input.bin");
    com::ComPtr<IGraphBuilder> graph;
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER,
                                IID_PPV_ARGS(graph.ReleaseAndGetAddressOf()))))
        return 0;
    const CString wide(path);
    if (FAILED(graph->RenderFile(wide.GetString(), nullptr))) return 0;
    com::ComPtr<IBaseFilter> renderer;
    if (filtrix::FindRenderer(graph.Get(), &MEDIATYPE_Audio, renderer.ReleaseAndGetAddressOf()) == S_OK && renderer)
        RunToEnd(graph.Get());
    return 0;
}
