// An output pin with a streaming thread of its own, for filters that produce data (sources, parsers).
//
// The thread starts when the filter pauses and waits until it runs. Then, in a loop, it takes a buffer,
// lets FillBuffer fill it and delivers it: FillBuffer's S_FALSE ends the stream (end of stream goes
// downstream); a failure of FillBuffer puts EC_ERRORABORT on the graph's queue; a refusal downstream ends the
// thread quietly (the filter that refused reports its own reason). Inactive (Stop) asks the thread to end,
// decommits the allocator so that a wait for a buffer ends, and joins the thread.
//
// How to subclass: implement FillBuffer, which runs on the streaming thread only: fill the sample (set its
// actual length and times), return S_OK to deliver it, S_FALSE at the end of the data, a failure for a fault.
// Call StopRequested() inside long work so that Stop is not kept waiting. Open per-run state in
// OnThreadStart and close it in OnThreadEnd, both on the streaming thread; the media type and buffer size come
// from the CBasePin/COutputPin hooks (GetMediaType, CheckMediaType, DecideBufferSize) as for any output pin.
// The base guarantees that FillBuffer never runs after Inactive has returned.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/dshow/OutputPin.h"

namespace dshow {

class CSourceStream : public CBaseOutputPin {
public:
    CSourceStream(CBaseFilter* filter, std::u16string name);
    ~CSourceStream() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    void OnRun() override;

    bool StopRequested();

protected:
    // Fills one sample on the streaming thread: S_OK to deliver it, S_FALSE at the end of the stream.
    virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
    // Around the thread's loop, on the streaming thread. A failing start puts EC_ERRORABORT on the queue.
    virtual HRESULT OnThreadStart() { return S_OK; }
    virtual void OnThreadEnd() {}

private:
    void ThreadProc();

    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_bStopRequested = false;
    std::thread m_thread;
};

}  // namespace dshow
