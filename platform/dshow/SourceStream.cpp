/*
 * Runs a worker thread that waits for the running state, takes a buffer, has it filled and
 * delivers it, until the data ends, a step fails or a stop is requested. Active starts the thread
 * and Inactive ends it. Both sides share the stop flag under m_lock, and m_cv wakes the thread
 * after a stop or a run.
 */
#include "platform/dshow/SourceStream.h"

namespace dshow {

CSourceStream::CSourceStream(CBaseFilter* filter, std::u16string name) : CBaseOutputPin(filter, std::move(name)) {}

CSourceStream::~CSourceStream() {
    // A filter is stopped before it goes; this only guards against a thread outliving its pin.
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bStopRequested = true;
        }
        m_cv.notify_all();
        if (m_pAllocator) m_pAllocator->Decommit();
        m_thread.join();
    }
}

HRESULT CSourceStream::Active() {
    const HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected()) return hr;
    {
        // Inactive leaves the flag set, so without this reset a restarted thread would leave its
        // loop at once.
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopRequested = false;
    }
    try {
        m_thread = std::thread(&CSourceStream::ThreadProc, this);
    } catch (...) {
        CBaseOutputPin::Inactive();
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CSourceStream::Inactive() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bStopRequested = true;
    }
    m_cv.notify_all();
    // The flag is set before the decommit, so a FillBuffer that fails from here on is not reported
    // as an error. The join comes last and outside m_lock, which the thread needs in order to
    // finish.
    const HRESULT hr = CBaseOutputPin::Inactive();
    if (m_thread.joinable()) m_thread.join();
    return hr;
}

void CSourceStream::OnRun() {
    // Holding the lock means the thread is either still to test the state or already waiting, so
    // the wake-up is not lost.
    std::lock_guard<std::mutex> guard(m_lock);
    m_cv.notify_all();
}

bool CSourceStream::StopRequested() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bStopRequested;
}

void CSourceStream::ThreadProc() {
    HRESULT hr = OnThreadStart();
    if (FAILED(hr)) {
        if (!StopRequested()) m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        OnThreadEnd();
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // Tested before each buffer, so a pause holds the thread between samples.
            m_cv.wait(guard, [this] { return m_bStopRequested || m_pFilter->CurrentState() == State_Running; });
            if (m_bStopRequested) break;
        }
        com::ComPtr<IMediaSample> sample;
        hr = GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
        if (FAILED(hr)) break;  // decommitted: the filter is stopping
        hr = FillBuffer(sample.Get());
        if (hr == S_OK) {
            hr = Deliver(sample.Get());
            if (hr != S_OK) break;
            continue;
        }
        // Gives the buffer back before end of stream goes downstream.
        sample = nullptr;
        if (hr == S_FALSE) {
            DeliverEndOfStream();
        } else if (!StopRequested()) {
            m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
        }
        break;
    }
    OnThreadEnd();
}

}  // namespace dshow
