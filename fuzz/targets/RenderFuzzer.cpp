// Playback graphs for any file: the graph picks a source by the file's content (WAV parser, MP3 decoder,
// Ogg filter, ASF reader with its WMA decoders, or the media source filter), renders it to the sound
// renderer and runs it to its end. Every run that has a sound renderer must end by itself. (A file of pictures
// only plays with nothing connected; such a graph is not run, as no host would wait for it.)
#include "FuzzScratch.h"
#include "GraphRun.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/filters/Filtrix.h"
#include "platform/win32/CString.h"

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
        fuzzsupport::RunGraphToEnd(graph.Get());
    return 0;
}
