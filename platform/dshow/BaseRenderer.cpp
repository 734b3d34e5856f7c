/*
 * Ends a stream by handing the input pin's samples and end of stream to the renderer that owns the
 * pin. Both calls take the receive lock before they check the state, so one that waited while the
 * filter stopped is judged by the new state. Starting and stopping take the same lock around the
 * subclass hooks.
 */
#include "platform/dshow/BaseRenderer.h"

namespace dshow {

class CBaseRenderer::CRendererInputPin final : public CBaseInputPin {
public:
    CRendererInputPin(CBaseRenderer* renderer, std::u16string name)
        : CBaseInputPin(renderer, std::move(name)), m_pRenderer(renderer) {}

    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override { return m_pRenderer->CheckMediaType(mt); }

    HRESULT Receive(IMediaSample* sample) override {
        if (!sample) return E_POINTER;
        std::lock_guard<std::mutex> guard(m_pRenderer->m_csReceive);
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        return m_pRenderer->DoRenderSample(sample);
    }

    HRESULT EndOfStream() override {
        std::lock_guard<std::mutex> guard(m_pRenderer->m_csReceive);
        const HRESULT hr = CheckStreaming();
        if (hr != S_OK) return hr;
        SetEndOfStream();
        return m_pRenderer->OnEndOfStream();
    }

protected:
    HRESULT CompleteConnect(IPin* pin) override { return m_pRenderer->OnConnected(m_mt); }
    // Also runs when a connection attempt is rolled back, so OnDisconnected can come without an
    // OnConnected before it.
    void BreakConnect() override {
        CBaseInputPin::BreakConnect();
        m_pRenderer->OnDisconnected();
    }

private:
    CBaseRenderer* m_pRenderer;
};

CBaseRenderer::CBaseRenderer(REFCLSID clsid, std::u16string pinName)
    : CBaseFilter(clsid), m_pInput(std::make_unique<CRendererInputPin>(this, std::move(pinName))) {}

CBaseRenderer::~CBaseRenderer() = default;

CBasePin* CBaseRenderer::GetPin(int index) { return index == 0 ? m_pInput.get() : nullptr; }

HRESULT CBaseRenderer::OnEndOfStream() {
    // The result is ignored on purpose: outside a graph NotifyEvent gives E_NOTIMPL, and the
    // stream has ended properly all the same.
    NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
}

HRESULT CBaseRenderer::OnStartStreaming() {
    std::lock_guard<std::mutex> guard(m_csReceive);
    return OnStartRendering();
}

void CBaseRenderer::OnStopStreaming() {
    std::lock_guard<std::mutex> guard(m_csReceive);
    OnStopRendering();
}

}  // namespace dshow
