// An output pin of the push transport: it agrees on an allocator with the input pin it connects to and
// delivers samples and end of stream into it.
#pragma once

#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"

namespace dshow {

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(CBaseFilter* filter, std::u16string name);
    ~CBaseOutputPin() override;

    // Sets the buffer count and size it needs on the allocator (SetProperties).
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) = 0;

    // Commits the allocator when connected; Inactive decommits it, which wakes a thread waiting for a buffer.
    HRESULT Active() override;
    HRESULT Inactive() override;

    // For the streaming thread of the filter.
    HRESULT GetDeliveryBuffer(IMediaSample** sample);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* pin) override;
    void BreakConnect() override;

    com::ComPtr<IMemInputPin> m_pInputPin;
    com::ComPtr<IMemAllocator> m_pAllocator;

private:
    HRESULT DecideAllocator();
};

// DecideBufferSize for a pin that delivers PCM in `wfx`: at least four buffers, each at least what the input
// pin asked for and a quarter of a second of sound (4 KiB to 1 MiB, in whole blocks), on 16-byte boundaries. Fails when the
// allocator's buffers cannot hold one block.
HRESULT DecidePcmBufferSize(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& request, const WAVEFORMATEX& wfx);

// Delivers whole frames of PCM in `wfx` through the pin, as many samples as its buffers need, each stamped
// with its time from *framesOut (the frames delivered so far, advanced). The first result that is not S_OK.
HRESULT DeliverPcm(CBaseOutputPin* pin, const WAVEFORMATEX& wfx, const BYTE* data, std::size_t bytes, LONGLONG* framesOut);

} // namespace dshow
