/*
 * Decides, sample by sample, whether data from upstream may come in now. Receive and EndOfStream
 * both go through CheckStreaming, which joins the connection and filter state with three flags for
 * flushing, end of stream and error. The flags are atomic because they change without the state
 * lock, which GetAllocator and NotifyAllocator do take. Active clears all three for a new run.
 */
#include "platform/dshow/InputPin.h"

#include "platform/dshow/MemAllocator.h"

namespace dshow {

CBaseInputPin::CBaseInputPin(CBaseFilter* filter, std::u16string name)
    : CBasePin(filter, PINDIR_INPUT, std::move(name)) {}

CBaseInputPin::~CBaseInputPin() = default;

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), out);
    return CBasePin::NonDelegatingQueryInterface(riid, out);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_pFilter->StateLock());
    // Made on the first request and kept, so later calls give the same allocator until
    // NotifyAllocator or BreakConnect changes it.
    if (!m_pAllocator) m_pAllocator = CreateMemAllocator();
    if (!m_pAllocator) {
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    return m_pAllocator.CopyTo(out);
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
    if (!allocator) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_pFilter->StateLock());
    m_pAllocator = allocator;
    return S_OK;
}

void CBaseInputPin::BreakConnect() { m_pAllocator = nullptr; }

HRESULT CBaseInputPin::CheckStreaming() {
    if (!IsConnected()) return VFW_E_NOT_CONNECTED;
    if (m_pFilter->IsStopped()) return VFW_E_WRONG_STATE;
    // S_FALSE passes SUCCEEDED, so callers must compare with S_OK to notice the refusal.
    if (m_bFlushing.load()) return S_FALSE;
    if (m_bEndOfStream.load()) return VFW_E_SAMPLE_REJECTED_EOS;
    if (m_bRuntimeError.load()) return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    return CheckStreaming();
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
    if (!samples || !processed) return E_POINTER;
    *processed = 0;
    HRESULT hr = S_OK;
    // With four samples and the third refused, processed ends at 2 and the third one's result is
    // returned.
    while (*processed < count) {
        hr = Receive(samples[*processed]);
        if (hr != S_OK) break;
        ++*processed;
    }
    return hr;
}

HRESULT CBaseInputPin::EndOfStream() {
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    m_bEndOfStream.store(true);
    return S_OK;
}

HRESULT CBaseInputPin::BeginFlush() {
    m_bFlushing.store(true);
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush() {
    m_bFlushing.store(false);
    // Data may follow a flush, so the end mark goes too; a runtime error stays until Active.
    m_bEndOfStream.store(false);
    return S_OK;
}

HRESULT CBaseInputPin::Active() {
    m_bFlushing.store(false);
    m_bEndOfStream.store(false);
    m_bRuntimeError.store(false);
    return S_OK;
}

HRESULT CBaseInputPin::Inactive() { return S_OK; }

}  // namespace dshow
