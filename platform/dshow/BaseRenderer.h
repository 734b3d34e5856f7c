// The base of filters at the end of a stream (renderers and file writers): one input pin whose samples
// and end of stream are handled under the filter's receive lock.
//
// Stop sets the state first, so a sample arriving later is refused; then OnStopStreaming runs under the
// receive lock, after any sample being handled at that moment. End of stream puts EC_COMPLETE on the graph's
// queue unless the filter does otherwise.
//
// How to subclass: CheckMediaType says which types the input takes; DoRenderSample consumes one sample and
// OnEndOfStream finishes the stream (call the base to send EC_COMPLETE, or send it yourself once the output
// is complete); open files or devices in OnStartRendering and close them in OnStopRendering. All four run
// under the receive lock, so they never overlap, and no sample arrives after OnStopRendering has begun.
#pragma once

#include <memory>
#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"

namespace dshow {

class CBaseRenderer : public CBaseFilter {
public:
    CBaseRenderer(REFCLSID clsid, std::u16string pinName);
    ~CBaseRenderer() override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int index) override;

    CBaseInputPin* InputPin() { return m_pInput.get(); }

protected:
    // Whether the filter takes this type on its input.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    // One sample, under the receive lock while the filter is paused or running.
    virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
    // The end of the stream, under the receive lock.
    virtual HRESULT OnEndOfStream();
    // Stopped -> Paused, under the state and receive locks; a failure refuses the change.
    virtual HRESULT OnStartRendering() { return S_OK; }
    // After Stop, under the state and receive locks.
    virtual void OnStopRendering() {}
    // The connection of the input was made or broken.
    virtual HRESULT OnConnected(const CMediaType& mt) { return S_OK; }
    virtual void OnDisconnected() {}

    std::mutex& ReceiveLock() { return m_csReceive; }

    HRESULT OnStartStreaming() override;
    void OnStopStreaming() override;

private:
    class CRendererInputPin;

    std::mutex m_csReceive;
    std::unique_ptr<CBaseInputPin> m_pInput;
};

}  // namespace dshow
