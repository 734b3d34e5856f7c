/*
 * Connects an output pin to an input pin of the push transport and moves data across. CheckConnect
 * keeps the peer's IMemInputPin, which CompleteConnect needs to settle an allocator. Active
 * commits that allocator, GetDeliveryBuffer and Deliver then pass samples through it, and Inactive
 * decommits it. Two free functions serve PCM pins: one sizes the pool, the other cuts a run of
 * sound into timed samples.
 */
#include "platform/dshow/OutputPin.h"

#include <algorithm>
#include <cstring>

#include "platform/dshow/MemAllocator.h"
#include "platform/win32/Trace.h"

namespace dshow {

CBaseOutputPin::CBaseOutputPin(CBaseFilter* filter, std::u16string name)
    : CBasePin(filter, PINDIR_OUTPUT, std::move(name)) {}

CBaseOutputPin::~CBaseOutputPin() = default;

HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
    HRESULT hr = CBasePin::CheckConnect(pin);
    SONVEY_RETURN_IF_FAILED(hr, "the peer does not fit");
    hr = pin->QueryInterface(IID_PPV_ARGS(m_pInputPin.ReleaseAndGetAddressOf()));
    return FAILED(hr) ? E_NOINTERFACE : S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(); }

HRESULT CBaseOutputPin::DecideAllocator() {
    ALLOCATOR_PROPERTIES request{};
    // The input pin may answer E_NOTIMPL, as CBaseInputPin does; the request then stays all zero
    // and asks for nothing.
    m_pInputPin->GetAllocatorRequirements(&request);

    // The input pin's allocator first, then one of our own.
    com::ComPtr<IMemAllocator> allocator;
    HRESULT hr = m_pInputPin->GetAllocator(allocator.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && allocator) {
        hr = DecideBufferSize(allocator.Get(), &request);
        // A failure in either step is not final: it leads to the second try below, and
        // m_pAllocator is set only once both steps have succeeded.
        if (SUCCEEDED(hr)) hr = m_pInputPin->NotifyAllocator(allocator.Get(), FALSE);
        if (SUCCEEDED(hr)) {
            m_pAllocator = allocator;
            return S_OK;
        }
    }
    allocator = CreateMemAllocator();
    if (!allocator) return E_OUTOFMEMORY;
    hr = DecideBufferSize(allocator.Get(), &request);
    if (SUCCEEDED(hr)) hr = m_pInputPin->NotifyAllocator(allocator.Get(), FALSE);
    SONVEY_RETURN_IF_FAILED(hr, "agreeing on an allocator");
    m_pAllocator = allocator;
    return S_OK;
}

void CBaseOutputPin::BreakConnect() {
    if (m_pAllocator) m_pAllocator->Decommit();
    m_pAllocator = nullptr;
    m_pInputPin = nullptr;
}

HRESULT CBaseOutputPin::Active() {
    if (!IsConnected()) return S_OK;
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
    // The allocator is kept, so the next Active can commit it again without a new connection.
    if (m_pAllocator) m_pAllocator->Decommit();
    return S_OK;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample) {
    if (!m_pAllocator) return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
    if (!m_pInputPin) return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
    // End of stream and flushes go through the peer's IPin, samples through its IMemInputPin.
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
    if (!m_pConnected) return VFW_E_NOT_CONNECTED;
    return m_pConnected->EndFlush();
}

namespace {
constexpr LONG kPcmBufferAlign = 16;
}  // namespace

HRESULT DecidePcmBufferSize(IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& request, const WAVEFORMATEX& wfx) {
    if (wfx.nBlockAlign == 0) return E_UNEXPECTED;
    LONG size = std::clamp<LONG>(static_cast<LONG>(wfx.nAvgBytesPerSec / 4), 4096, 1 << 20);
    // For 11025 Hz 16-bit stereo, 44100 / 4 = 11025 bytes; taking off 11025 % 4 = 1 leaves 11024,
    // or 2756 frames.
    size -= size % wfx.nBlockAlign;
    // The trimming leaves 0 when one block is larger than the clamped size.
    if (size < wfx.nBlockAlign) size = wfx.nBlockAlign;
    ALLOCATOR_PROPERTIES want{};
    want.cBuffers = std::max<LONG>(request.cBuffers, 4);
    want.cbBuffer = std::max<LONG>(request.cbBuffer, size);
    // PCM buffers start on a 16-byte boundary, so that code reading or writing samples in place never
    // meets a misaligned one.
    want.cbAlign = std::max<LONG>(request.cbAlign, kPcmBufferAlign);
    want.cbPrefix = request.cbPrefix;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(&want, &actual);
    SONVEY_RETURN_IF_FAILED(hr, "the allocator refused the buffers");
    // DeliverPcm rounds each buffer down to whole blocks: one smaller than a block would carry
    // nothing, and its loop would not advance.
    return actual.cbBuffer >= wfx.nBlockAlign ? S_OK : E_FAIL;
}

HRESULT DeliverPcm(CBaseOutputPin* pin, const WAVEFORMATEX& wfx, const BYTE* data, std::size_t bytes,
                   LONGLONG* framesOut) {
    const std::size_t align = wfx.nBlockAlign;
    if (align == 0 || wfx.nSamplesPerSec == 0) return E_UNEXPECTED;
    while (bytes >= align) {
        com::ComPtr<IMediaSample> sample;
        HRESULT hr = pin->GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
        SONVEY_RETURN_IF_FAILED(hr, "no buffer to deliver in");
        BYTE* buffer = nullptr;
        sample->GetPointer(&buffer);
        std::size_t n = static_cast<std::size_t>(sample->GetSize());
        n -= n % align;
        if (n > bytes) n = bytes;
        std::memcpy(buffer, data, n);
        sample->SetActualDataLength(static_cast<LONG>(n));
        const LONGLONG frames = static_cast<LONGLONG>(n / align);
        // Times come from the running frame total, not from added durations, so rounding does not
        // pile up and each sample starts where the last ended. At 44100 Hz, frames 11025 to 22050
        // run from 2500000 to 5000000.
        REFERENCE_TIME start = *framesOut * UNITS / wfx.nSamplesPerSec;
        REFERENCE_TIME end = (*framesOut + frames) * UNITS / wfx.nSamplesPerSec;
        sample->SetTime(&start, &end);
        sample->SetSyncPoint(TRUE);
        *framesOut += frames;
        hr = pin->Deliver(sample.Get());
        // S_FALSE ends the loop too; *framesOut already counts the sample that was refused.
        if (hr != S_OK) return hr;
        data += n;
        bytes -= n;
    }
    return S_OK;
}

}  // namespace dshow
