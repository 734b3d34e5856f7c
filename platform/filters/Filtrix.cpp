/*
 * Connects filters in a DirectShow graph and looks up their pins and renderers. The filter
 * overload of ConnectFilters hands each free output of the source to the pin overload, which tries
 * the target's free inputs, so pairs are tried in pin order until one connects. Pins and filters
 * handed out carry a reference that the caller must release.
 */
#include "platform/filters/Filtrix.h"

#include "platform/dshow/GraphUtil.h"
#include "platform/win32/Trace.h"

namespace filtrix {

using dshow::PeerOf;
using dshow::PinsOf;

HRESULT ConnectFilters(IGraphBuilder* graph, IPin* sourceOutput, IBaseFilter* target) {
    if (!graph || !sourceOutput || !target) return E_POINTER;
    HRESULT last = VFW_E_NOT_FOUND;
    for (auto& in : PinsOf(target, PINDIR_INPUT)) {
        // A pin that already has a peer is passed over and leaves the last result as it was.
        if (PeerOf(in.Get())) continue;
        last = graph->Connect(sourceOutput, in.Get());
        if (SUCCEEDED(last)) return S_OK;
    }
    return last;
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* target) {
    if (!graph || !source || !target) return E_POINTER;
    HRESULT last = VFW_E_NOT_FOUND;
    for (auto& out : PinsOf(source, PINDIR_OUTPUT)) {
        if (PeerOf(out.Get())) continue;
        last = ConnectFilters(graph, out.Get(), target);
        if (SUCCEEDED(last)) return S_OK;
    }
    return last;
}

HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, int index, IPin** pin) {
    if (!filter || !pin) return E_POINTER;
    *pin = nullptr;
    auto pins = PinsOf(filter, dir);
    if (index < 0 || static_cast<std::size_t>(index) >= pins.size()) return VFW_E_NOT_FOUND;
    *pin = pins[static_cast<std::size_t>(index)].Detach();
    return S_OK;
}

HRESULT FindRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** renderer) {
    if (!graph || !renderer) return E_POINTER;
    *renderer = nullptr;
    com::ComPtr<IEnumFilters> filters;
    HRESULT hr = graph->EnumFilters(filters.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "listing the graph's filters");
    for (;;) {
        com::ComPtr<IBaseFilter> filter;
        ULONG fetched = 0;
        if (filters->Next(1, filter.ReleaseAndGetAddressOf(), &fetched) != S_OK || !filter) break;
        if (!PinsOf(filter.Get(), PINDIR_OUTPUT).empty()) continue;
        for (auto& in : PinsOf(filter.Get(), PINDIR_INPUT)) {
            AM_MEDIA_TYPE mt{};
            // An unconnected input has no media type to give, so it fails here and cannot match.
            if (FAILED(in->ConnectionMediaType(&mt))) continue;
            // A null majorType accepts any type, as GUID_NULL does, and is tested first so that it
            // is not dereferenced.
            const bool match = !majorType || *majorType == GUID_NULL || mt.majortype == *majorType;
            // Freed before the result is used, so neither the early return nor the next pass leaks
            // the format block.
            dshow::FreeMediaTypeContents(mt);
            if (match) {
                *renderer = filter.Detach();
                return S_OK;
            }
        }
    }
    return S_FALSE;
}

}  // namespace filtrix
