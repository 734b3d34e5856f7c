/*
 * Keeps a fixed set of samples over one memory block and lends them out through a free list.
 * SetProperties must come first, then Commit builds the pool, and GetBuffer and ReturnSample move
 * samples out and back. One mutex guards the properties, the commit state and both lists, and the
 * condition variable wakes threads that wait for a sample. The pool is idle exactly when the free
 * list is as long as the sample list, and only then may its memory go.
 */
#include "platform/dshow/MemAllocator.h"

#include <algorithm>
#include <cstddef>

namespace dshow {

CMemAllocator::CMemAllocator() = default;

CMemAllocator::~CMemAllocator() {
    // No sample can be out at this point, because each one holds a reference on the allocator.
    std::lock_guard<std::mutex> guard(m_lock);
    FreeBuffersLocked();
}

HRESULT CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
    if (!request || !actual) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
    if (m_free.size() != m_samples.size()) return VFW_E_BUFFERS_OUTSTANDING;
    const LONG align = request->cbAlign <= 0 ? 1 : request->cbAlign;
    // A power of two shares no bit with the number below it: 16 & 15 is 0, but 12 & 11 is 8 and is
    // refused. The mask in Commit relies on this.
    if ((align & (align - 1)) != 0 || align > 4096) return VFW_E_BADALIGN;
    if (request->cBuffers <= 0 || request->cbBuffer <= 0 || request->cbPrefix < 0) return E_INVALIDARG;
    if (request->cBuffers > kMaxBuffers || request->cbBuffer > kMaxBufferBytes || request->cbPrefix > 4096)
        return E_INVALIDARG;
    // The product is taken in 64 bits, since 256 buffers of 64 MB would overflow a LONG.
    if (static_cast<long long>(request->cBuffers) * request->cbBuffer > kMaxPoolBytes) return E_INVALIDARG;
    // A pool left from an earlier commit has the old sizes; dropping it makes the next Commit
    // build a new one.
    FreeBuffersLocked();
    m_props = *request;
    // Sizes round up to the alignment: 1000 bytes on 16 become 1008.
    m_props.cbAlign = align;
    // Every buffer starts on the alignment.
    m_props.cbBuffer = (request->cbBuffer + align - 1) / align * align;
    m_bPropsSet = true;
    *actual = m_props;
    return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
    if (!props) return E_POINTER;
    std::lock_guard<std::mutex> guard(m_lock);
    *props = m_props;
    return S_OK;
}

HRESULT CMemAllocator::Commit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bPropsSet) return VFW_E_SIZENOTSET;
    if (m_bCommitted) return S_OK;
    // The old pool is still here when samples were out at Decommit and Commit came before they
    // returned; it is then used again as it is.
    if (m_samples.empty()) {
        // Buffers start at least on the alignment of any type, whatever smaller alignment was asked for:
        // filters read and write samples of 16 bits and more in place, which an odd address would break.
        const std::size_t align =
            std::max<std::size_t>(static_cast<std::size_t>(m_props.cbAlign), alignof(std::max_align_t));
        // The extra align bytes leave room to move each buffer up to its boundary without reaching
        // the next one.
        const std::size_t stride = static_cast<std::size_t>(m_props.cbPrefix + m_props.cbBuffer) + align;
        m_pMemory.reset(new (std::nothrow) BYTE[stride * static_cast<std::size_t>(m_props.cBuffers)]);
        if (!m_pMemory) return E_OUTOFMEMORY;
        for (LONG i = 0; i < m_props.cBuffers; ++i) {
            BYTE* base = m_pMemory.get() + stride * static_cast<std::size_t>(i) + m_props.cbPrefix;
            const auto addr = reinterpret_cast<std::uintptr_t>(base);
            const auto mask = static_cast<std::uintptr_t>(align - 1);
            // With align 16, a base ending in hex 08 moves up 8 bytes. The prefix lies below base,
            // so moving up never shortens it.
            BYTE* aligned = base + ((addr + mask) & ~mask) - addr;
            m_samples.push_back(std::make_unique<CMediaSample>(this, aligned, m_props.cbBuffer));
            m_free.push_back(m_samples.back().get());
        }
    }
    m_bCommitted = true;
    return S_OK;
}

HRESULT CMemAllocator::Decommit() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (!m_bCommitted) return S_OK;
    m_bCommitted = false;
    if (m_free.size() == m_samples.size()) FreeBuffersLocked();
    // All waiters must wake, as each has to see the decommit and return VFW_E_NOT_COMMITTED.
    m_cvFree.notify_all();
    return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
    if (!sample) return E_POINTER;
    *sample = nullptr;
    CMediaSample* s = nullptr;
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_cvFree.wait(guard, [this] { return !m_bCommitted || !m_free.empty(); });
        if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
        // The sample returned last goes out first. Once off the list it belongs to this thread, so
        // it can be prepared without the lock.
        s = m_free.back();
        m_free.pop_back();
    }
    // The sample out of the pool keeps the pool alive.
    AddRef();
    s->Prepare();
    s->AddRef();
    *sample = s;
    return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample* sample) {
    // Samples come back through their own Release.
    return sample ? S_OK : E_POINTER;
}

void CMemAllocator::ReturnSample(CMediaSample* sample) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_free.push_back(sample);
        // The last sample back after a Decommit frees the pool, and with it the sample passed in,
        // so the pointer is dead from here on.
        if (!m_bCommitted && m_free.size() == m_samples.size()) FreeBuffersLocked();
        m_cvFree.notify_one();
    }
    // This drops the reference taken in GetBuffer and may delete the allocator, so the guard's
    // scope must end first or it would unlock a destroyed mutex.
    Release();
}

void CMemAllocator::FreeBuffersLocked() {
    // The caller holds m_lock and no sample is out. Samples point into the memory block, so they
    // go before it.
    m_free.clear();
    m_samples.clear();
    m_pMemory.reset();
}

com::ComPtr<IMemAllocator> CreateMemAllocator() { return com::MakeObject<CMemAllocator>(); }

}  // namespace dshow
