/*
 * Carries one slice of the allocator's memory through the filters, together with its length,
 * times, flags and an optional media type. The allocator calls Prepare before each hand-out, users
 * fill and read the sample, and the last Release puts it back in the pool instead of deleting it.
 * The sample never frees its buffer, and its fields have no lock, so users must take turns.
 */
#include "platform/dshow/MediaSample.h"

#include "platform/dshow/MemAllocator.h"

namespace dshow {

CMediaSample::CMediaSample(CMemAllocator* allocator, BYTE* buffer, LONG size)
    : m_pAllocator(allocator), m_pBuffer(buffer), m_cbBuffer(size) {}

CMediaSample::~CMediaSample() = default;

HRESULT CMediaSample::QueryInterface(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaSample) {
        AddRef();
        *out = static_cast<IMediaSample*>(this);
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return ++m_cRef; }

ULONG CMediaSample::Release() {
    // The count is kept in a local because ReturnSample may destroy this sample when the pool is
    // already decommitted; no member may be touched after it.
    const ULONG left = --m_cRef;
    if (left == 0) m_pAllocator->ReturnSample(this);
    return left;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
    if (!buffer) return E_POINTER;
    *buffer = m_pBuffer;
    return S_OK;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) {
    if (!start || !end) return E_POINTER;
    // A start without an end still succeeds: start 500 gives end 501 and VFW_S_NO_STOP_TIME.
    if (!m_bTimeValid) return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = m_tStart;
    *end = m_bEndValid ? m_tEnd : m_tStart + 1;
    return m_bEndValid ? S_OK : VFW_S_NO_STOP_TIME;
}

HRESULT CMediaSample::SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) {
    m_bTimeValid = start != nullptr;
    // An end counts only together with a start; a null start clears both times.
    m_bEndValid = start && end;
    if (start) m_tStart = *start;
    if (end) m_tEnd = *end;
    return S_OK;
}

HRESULT CMediaSample::SetSyncPoint(BOOL sync) {
    m_bSyncPoint = sync != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
    m_bDiscontinuity = discontinuity != FALSE;
    return S_OK;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
    if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
    m_lActual = length;
    return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
    if (!type) return E_POINTER;
    *type = nullptr;
    // S_FALSE means that no type is attached. Otherwise the caller gets its own deep copy, to be
    // freed with DeleteMediaType.
    if (!m_pType) return S_FALSE;
    *type = CreateMediaType(m_pType.get());
    return *type ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(const AM_MEDIA_TYPE* type) {
    if (!type) {
        m_pType.reset();
        return S_OK;
    }
    m_pType = std::make_unique<CMediaType>(*type);
    return S_OK;
}

void CMediaSample::Prepare() {
    m_lActual = 0;
    m_bTimeValid = m_bEndValid = false;
    // Each hand-out starts as a sync point; the buffer's old bytes stay, but the length of 0 marks
    // none of them as data.
    m_bSyncPoint = true;
    m_bDiscontinuity = false;
    m_pType.reset();
}

}  // namespace dshow
