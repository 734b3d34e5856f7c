// The media source filter on its own: the description GetMediaInfo gives of any file, then, when the file
// loads, a decode run of its audio into the sound renderer to the end of the stream.
#include "FuzzScratch.h"
#include "GraphRun.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/Filtrix.h"
#include "platform/filters/MediaInfo.h"
#include "platform/win32/CString.h"

namespace {

template <class T>
com::ComPtr<T> Create(const CLSID& clsid) {
    com::ComPtr<T> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(object.ReleaseAndGetAddressOf()));
    return object;
}

void Decode(const CString& path) {
    auto graph = Create<IGraphBuilder>(CLSID_FilterGraph);
    auto source = Create<IBaseFilter>(CLSID_MediaSourceFilter);
    auto renderer = Create<IBaseFilter>(CLSID_DSoundRender);
    com::ComPtr<IFileSourceFilter> file;
    if (!graph || !source || !renderer || FAILED(source.As(&file))) return;
    if (FAILED(graph->AddFilter(source.Get(), FILTER_NAME_FILE_SOURCE)) ||
        FAILED(graph->AddFilter(renderer.Get(), FILTER_NAME_SOUND_RENDERER)))
        return;
    if (FAILED(file->Load(path.GetString(), nullptr))) return;
    if (FAILED(filtrix::ConnectFilters(graph.Get(), source.Get(), renderer.Get()))) return;
    fuzzsupport::RunGraphToEnd(graph.Get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const CString path(fuzzsupport::PrepareInput(data, size, "input.bin"));
    if (auto info = Create<IMediaInfo>(CLSID_MediaSourceFilter)) {
        MediaInfo record{};
        info->GetMediaInfo(path.GetString(), &record);
    }
    Decode(path);
    return 0;
}
