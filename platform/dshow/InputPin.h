// An input pin of the push transport: it offers an allocator and takes samples and end of stream from the
// thread of the filter upstream.
#pragma once

#include <atomic>

#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(CBaseFilter* filter, std::u16string name);
    ~CBaseInputPin() override;
    COM_DECLARE_IUNKNOWN

    HRESULT GetAllocator(IMemAllocator** out) override;
    HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override { return E_NOTIMPL; }
    // The base checks only whether a sample may come now (CheckStreaming); filters override and call it.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) override;
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // The base records the end of the stream; filters override to act on it.
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    // S_OK when a sample may be taken now: connected, the filter not stopped, not flushing, no end of stream
    // yet and no error in this run.
    HRESULT CheckStreaming();
    void SetEndOfStream() { m_bEndOfStream.store(true); }
    // After an error in this run the pin refuses further samples.
    void SetRuntimeError() { m_bRuntimeError.store(true); }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;
    void BreakConnect() override;

    com::ComPtr<IMemAllocator> m_pAllocator;
    std::atomic<bool> m_bFlushing{false};
    std::atomic<bool> m_bEndOfStream{false};
    std::atomic<bool> m_bRuntimeError{false};
};

}  // namespace dshow
