/*
 * Runs a filter with one input and one output, whose work is done on the upstream filter's thread.
 * The input pin's Receive passes each sample to the filter's Transform, and end of stream and
 * flushes travel on to the output pin. The pins hold little logic of their own and ask the filter
 * about types, buffers and connections. The receive lock keeps samples, end of stream and the
 * start and stop of streaming from overlapping.
 */
#include "platform/dshow/TransformFilter.h"
#include "platform/win32/Trace.h"

namespace dshow {

CTransformInputPin::CTransformInputPin(CTransformFilter* filter, std::u16string name)
    : CBaseInputPin(filter, std::move(name)), m_pTransform(filter) {}

HRESULT CTransformInputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) { return m_pTransform->CheckInputType(mt); }

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
    if (!sample) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_pTransform->ReceiveLock());
    HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    hr = m_pTransform->Transform(sample);
    // A failure while the filter is stopping is expected, for instance from a decommitted
    // allocator, so it does not mark the run as broken.
    if (FAILED(hr) && !m_pFilter->IsStopped()) SetRuntimeError();
    return hr;
}

HRESULT CTransformInputPin::EndOfStream() {
    std::lock_guard<std::mutex> guard(m_pTransform->ReceiveLock());
    const HRESULT hr = CheckStreaming();
    if (hr != S_OK) return hr;
    // Set before the end is passed on, so a later sample or a second end of stream is turned away
    // by CheckStreaming.
    SetEndOfStream();
    return m_pTransform->EndOfStream();
}

// Does not take the receive lock: a Receive in progress holds it and may be waiting downstream,
// and the flush has to get past it.
HRESULT CTransformInputPin::BeginFlush() {
    CBaseInputPin::BeginFlush();
    return m_pTransform->Output()->IsConnected() ? m_pTransform->Output()->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformInputPin::EndFlush() {
    CBaseInputPin::EndFlush();
    return m_pTransform->Output()->IsConnected() ? m_pTransform->Output()->DeliverEndFlush() : S_OK;
}

HRESULT CTransformInputPin::CompleteConnect(IPin*) { return m_pTransform->OnConnected(PINDIR_INPUT); }

void CTransformInputPin::BreakConnect() {
    CBaseInputPin::BreakConnect();
    m_pTransform->OnDisconnected(PINDIR_INPUT);
}

CTransformOutputPin::CTransformOutputPin(CTransformFilter* filter, std::u16string name)
    : CBaseOutputPin(filter, std::move(name)), m_pTransform(filter) {}

HRESULT CTransformOutputPin::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    CTransformInputPin* input = m_pTransform->Input();
    // The output type is judged against the input's, so the input has to be connected first.
    if (!input->IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_pTransform->CheckTransform(&input->CurrentMediaType(), mt);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* mt) {
    if (!m_pTransform->Input()->IsConnected()) return VFW_E_NOT_CONNECTED;
    return m_pTransform->GetOutputType(position, mt);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
    return m_pTransform->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* pin) {
    // The allocator is agreed here, before the filter hears of the connection.
    HRESULT hr = CBaseOutputPin::CompleteConnect(pin);
    SONVEY_RETURN_IF_FAILED(hr, "completing the output's connection");
    return m_pTransform->OnConnected(PINDIR_OUTPUT);
}

CTransformFilter::CTransformFilter(REFCLSID clsid)
    : CBaseFilter(clsid),
      m_pInput(std::make_unique<CTransformInputPin>(this, u"Input")),
      m_pOutput(std::make_unique<CTransformOutputPin>(this, u"Output")) {}

CTransformFilter::~CTransformFilter() = default;

// A null argument keeps the present pin. A replaced pin is destroyed, so pointers obtained earlier
// from GetPin become invalid.
void CTransformFilter::SetPins(std::unique_ptr<CTransformInputPin> input, std::unique_ptr<CTransformOutputPin> output) {
    if (input) m_pInput = std::move(input);
    if (output) m_pOutput = std::move(output);
}

CBasePin* CTransformFilter::GetPin(int index) {
    if (index == 0) return m_pInput.get();
    if (index == 1) return m_pOutput.get();
    return nullptr;
}

HRESULT CTransformFilter::EndOfStream() { return m_pOutput->IsConnected() ? m_pOutput->DeliverEndOfStream() : S_OK; }

HRESULT CTransformFilter::OnStartStreaming() {
    std::lock_guard<std::mutex> guard(m_csReceive);
    return StartStreaming();
}

void CTransformFilter::OnStopStreaming() {
    // Waits for a Receive in progress to finish, so StopStreaming can release what Transform uses.
    std::lock_guard<std::mutex> guard(m_csReceive);
    StopStreaming();
}

}  // namespace dshow
