// The base of every filter: identity, state, pins, membership of a graph and events.
//
// State changes (Pause, Run, Stop) and connections are serialised by the filter's state lock. Streaming
// threads never take that lock: they look at the state through CurrentState(), and Stop waits for them
// (through the pins' Inactive) while holding it.
//
// How to subclass: give the filter its pins (own them as members, made in the constructor or when a file
// is loaded while stopped) and return them from GetPinCount/GetPin; answer the filter's own interfaces in
// NonDelegatingQueryInterface and pass everything else to the base. Put what a run needs in
// OnStartStreaming (a failure refuses the change to Paused) and release it in OnStopStreaming, which comes
// after every streaming thread has ended. Report what happens while streaming with NotifyEvent, from any
// thread. For the usual shapes use a narrower base: CSourceStream pins for sources, CBaseRenderer for sinks,
// CTransformFilter for one-in one-out converters.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "platform/com/ComObject.h"
#include "platform/dshow/GraphInterfaces.h"

namespace dshow {

class CBasePin;

class CBaseFilter : public com::CUnknown, public IBaseFilter {
public:
    explicit CBaseFilter(REFCLSID clsid);
    ~CBaseFilter() override;
    COM_DECLARE_IUNKNOWN

    HRESULT GetClassID(CLSID* clsid) override;
    // Stopped -> Paused prepares streaming (the pins go active); threads hold until Run.
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME start) override;
    // Ends streaming: the pins go inactive (their threads have ended when this returns).
    HRESULT Stop() override;
    HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) override;
    HRESULT EnumPins(IEnumPins** out) override;
    HRESULT FindPin(LPCWSTR id, IPin** out) override;
    HRESULT QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;

    // The pins, in order (the list may change only while stopped, under the state lock).
    virtual int GetPinCount() = 0;
    virtual CBasePin* GetPin(int index) = 0;

    FILTER_STATE CurrentState() const { return m_state.load(std::memory_order_acquire); }
    bool IsStopped() const { return CurrentState() == State_Stopped; }
    // Puts an event on the queue of the graph the filter is in (nothing outside a graph). Any thread.
    HRESULT NotifyEvent(LONG code, LONG_PTR param1, LONG_PTR param2);
    // The graph the filter is in, without a reference (null outside a graph).
    IFilterGraph* Graph() const { return m_pGraph; }
    std::recursive_mutex& StateLock() { return m_csState; }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // Called with the state lock held. OnStartStreaming comes on Stopped -> Paused before the pins go active
    // (a failure refuses the change); OnStopStreaming after the pins went inactive on Stop; OnRun after the
    // state became Running.
    virtual HRESULT OnStartStreaming() { return S_OK; }
    virtual void OnStopStreaming() {}
    virtual void OnRun() {}

private:
    HRESULT PauseLocked();

    CLSID m_clsid;
    std::recursive_mutex m_csState;
    std::atomic<FILTER_STATE> m_state{State_Stopped};
    IFilterGraph* m_pGraph = nullptr;
    std::atomic<IMediaEventSink*> m_pEventSink{nullptr};
    std::u16string m_name;
};

}  // namespace dshow
