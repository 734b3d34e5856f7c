// The filter graph manager: holds the filters, connects their pins (with converters in between where
// needed), builds playback graphs for files, runs and stops them, and keeps the application's event queue.
//
// Run pauses and then runs every filter, downstream filters first; Stop stops them in the same order and
// returns once every filter (and so every streaming thread) has stopped. EC_COMPLETE from the renderers
// (filters whose inputs are connected and that have no outputs) is gathered: the application gets one
// EC_COMPLETE once all of them have finished. Every other event goes to the queue as it comes. The graph
// holds a reference on each filter; the filters hold none on the graph. When the graph goes it stops, breaks
// every connection and lets every filter go.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/EventQueue.h"
#include "platform/dshow/GraphInterfaces.h"

namespace dshow {

class CFilterGraph final : public com::CUnknown,
                           public IGraphBuilder,
                           public IMediaControl,
                           public IMediaEvent,
                           public IMediaEventSink {
public:
    CFilterGraph();
    ~CFilterGraph() override;
    COM_DECLARE_IUNKNOWN

    // IFilterGraph
    HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;
    HRESULT RemoveFilter(IBaseFilter* filter) override;
    HRESULT EnumFilters(IEnumFilters** out) override;
    HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) override;
    HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Reconnect(IPin* pin) override { return E_NOTIMPL; }
    HRESULT Disconnect(IPin* pin) override;
    HRESULT SetDefaultSyncSource() override { return S_OK; }

    // IGraphBuilder
    HRESULT Connect(IPin* out, IPin* in) override;
    HRESULT Render(IPin* out) override;
    HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) override;
    HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) override;
    HRESULT Abort() override { return S_OK; }

    // IMediaControl
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    HRESULT StopWhenReady() override { return Stop(); }
    HRESULT GetState(LONG msTimeout, OAFilterState* state) override;

    // IMediaEvent
    HRESULT GetEventHandle(OAEVENT* handle) override;
    HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) override;
    HRESULT WaitForCompletion(LONG msTimeout, LONG* code) override;
    HRESULT CancelDefaultHandling(LONG code) override;
    HRESULT RestoreDefaultHandling(LONG code) override;
    HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;

    // IMediaEventSink
    HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    struct Entry {
        com::ComPtr<IBaseFilter> filter;
        std::u16string name;
    };

    bool Contains(IBaseFilter* filter) const;
    bool PinInGraph(IPin* pin) const;
    std::u16string UniqueName(LPCWSTR name, bool* renamed) const;
    // Filters ordered so that every filter comes before the filters feeding it.
    std::vector<com::ComPtr<IBaseFilter>> DownstreamFirst() const;
    int CountRenderers() const;
    HRESULT StopLocked();
    HRESULT ConnectVia(IPin* out, IPin* in, int depth, std::vector<CLSID>& chain);
    HRESULT RemoveFilterLocked(IBaseFilter* filter);
    static void DisconnectAll(IBaseFilter* filter);

    mutable std::recursive_mutex m_lock;
    std::vector<Entry> m_filters;
    FILTER_STATE m_state = State_Stopped;
    CEventQueue m_events;
    std::atomic<int> m_nRenderersLeft{0};
    std::atomic<bool> m_bGatherComplete{true};
};

}  // namespace dshow
