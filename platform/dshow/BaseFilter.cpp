/*
 * Moves a filter between Stopped, Paused and Running, takes its pins along, and keeps its link to
 * a graph. On the way up Run goes through PauseLocked, where the subclass prepares first and the
 * pins are activated after it; on the way down Stop publishes the new state before making the pins
 * inactive. The lock is recursive, so hooks and pin calls made under it may take it again on the
 * same thread. State and event sink are atomics because they are read without that lock.
 */
#include "platform/dshow/BaseFilter.h"

#include <vector>

#include "platform/dshow/BasePin.h"
#include "platform/dshow/Enumerators.h"
#include "platform/win32/Trace.h"

namespace dshow {

CBaseFilter::CBaseFilter(REFCLSID clsid) : m_clsid(clsid) {}

CBaseFilter::~CBaseFilter() = default;

HRESULT CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
}

HRESULT CBaseFilter::GetClassID(CLSID* clsid) {
    if (!clsid) return E_POINTER;
    *clsid = m_clsid;
    return S_OK;
}

HRESULT CBaseFilter::PauseLocked() {
    // Pausing a running filter skips this block: only the state changes, and the pins get no call.
    if (CurrentState() == State_Stopped) {
        HRESULT hr = OnStartStreaming();
        SONVEY_RETURN_IF_FAILED(hr, "starting to stream");
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) {
            hr = GetPin(i)->Active();
            if (FAILED(hr)) {
                // If pin 2 fails, pins 0 and 1 are made inactive again and the state stays
                // Stopped. The failing pin gets no Inactive call, so its Active must undo its own
                // partial work.
                for (int k = 0; k < i; ++k) GetPin(k)->Inactive();
                OnStopStreaming();
                return hr;
            }
        }
    }
    m_state.store(State_Paused, std::memory_order_release);
    return S_OK;
}

HRESULT CBaseFilter::Pause() {
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    return PauseLocked();
}

HRESULT CBaseFilter::Run(REFERENCE_TIME) {
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    if (CurrentState() == State_Running) return S_OK;
    if (CurrentState() == State_Stopped) {
        const HRESULT hr = PauseLocked();
        SONVEY_RETURN_IF_FAILED(hr, "pausing before the run");
    }
    // The state changes before the hooks, so a thread woken by a pin's OnRun already sees Running.
    m_state.store(State_Running, std::memory_order_release);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) GetPin(i)->OnRun();
    OnRun();
    return S_OK;
}

HRESULT CBaseFilter::Stop() {
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    if (CurrentState() == State_Stopped) return S_OK;
    // From here on the pins refuse samples; then every pin ends its part of the streaming.
    m_state.store(State_Stopped, std::memory_order_release);
    HRESULT result = S_OK;
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        // A failing pin does not end the loop, since the others must still stop; the first failure
        // is the one returned.
        const HRESULT hr = GetPin(i)->Inactive();
        if (FAILED(hr) && SUCCEEDED(result)) result = hr;
    }
    OnStopStreaming();
    return result;
}

HRESULT CBaseFilter::GetState(DWORD, FILTER_STATE* state) {
    if (!state) return E_POINTER;
    *state = CurrentState();
    return S_OK;
}

HRESULT CBaseFilter::EnumPins(IEnumPins** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The list holds references of its own, so the enumerator can work on it after the lock is
    // released.
    std::vector<com::ComPtr<IPin>> pins;
    {
        std::lock_guard<std::recursive_mutex> guard(m_csState);
        const int count = GetPinCount();
        for (int i = 0; i < count; ++i) pins.emplace_back(static_cast<IPin*>(GetPin(i)));
    }
    auto e = com::MakeObject<CEnumPins>(std::move(pins));
    if (!e) return E_OUTOFMEMORY;
    *out = e.Detach();
    return S_OK;
}

HRESULT CBaseFilter::FindPin(LPCWSTR id, IPin** out) {
    if (!id || !out) return E_POINTER;
    *out = nullptr;
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    const int count = GetPinCount();
    for (int i = 0; i < count; ++i) {
        CBasePin* pin = GetPin(i);
        // Ids are pin names, as QueryId gives them out; with duplicate names the first pin wins.
        if (pin->Name() == id) {
            *out = pin;
            pin->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT CBaseFilter::QueryFilterInfo(FILTER_INFO* info) {
    if (!info) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    // One place is kept for the terminator, so a name of exactly MAX_FILTER_NAME units loses its
    // last one.
    const std::size_t n = m_name.size() < MAX_FILTER_NAME - 1 ? m_name.size() : MAX_FILTER_NAME - 1;
    m_name.copy(info->achName, n);
    info->achName[n] = 0;
    info->pGraph = m_pGraph;
    if (m_pGraph) m_pGraph->AddRef();
    return S_OK;
}

HRESULT CBaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
    std::lock_guard<std::recursive_mutex> guard(m_csState);
    m_pGraph = graph;
    // Leaving a graph comes here with a null graph: the name is emptied and the sink stays null,
    // after which NotifyEvent answers E_NOTIMPL.
    m_name = (graph && name) ? name : u"";
    IMediaEventSink* sink = nullptr;
    if (graph && SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
        // The graph holds the filter, so the filter holds no reference on the graph.
        sink->Release();
    }
    m_pEventSink.store(sink, std::memory_order_release);
    return S_OK;
}

HRESULT CBaseFilter::NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2) {
    IMediaEventSink* sink = m_pEventSink.load(std::memory_order_acquire);
    if (!sink) return E_NOTIMPL;
    return sink->Notify(code, param1, param2);
}

}  // namespace dshow
