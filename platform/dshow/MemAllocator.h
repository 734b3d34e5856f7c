// A pool of equal buffers handed out as media samples.
//
// GetBuffer waits for a free sample until one comes back or the allocator is decommitted; a sample out of
// the pool holds a reference on the allocator, so the pool outlives every sample. The buffers are freed once
// the allocator is decommitted and every sample is back.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/MediaSample.h"

namespace dshow {

class CMemAllocator final : public com::CUnknown, public IMemAllocator {
public:
    CMemAllocator();
    ~CMemAllocator() override;
    COM_DECLARE_IUNKNOWN

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) override;
    HRESULT ReleaseBuffer(IMediaSample* sample) override;

    // Called by a sample whose last reference went.
    void ReturnSample(CMediaSample* sample);

    // Largest buffer and count accepted by SetProperties.
    static constexpr LONG kMaxBufferBytes = 64 * 1024 * 1024;
    static constexpr LONG kMaxBuffers = 256;
    static constexpr long long kMaxPoolBytes = 256LL * 1024 * 1024;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    void FreeBuffersLocked();

    std::mutex m_lock;
    std::condition_variable m_cvFree;
    ALLOCATOR_PROPERTIES m_props{};
    bool m_bPropsSet = false;
    bool m_bCommitted = false;
    std::unique_ptr<BYTE[]> m_pMemory;
    std::vector<std::unique_ptr<CMediaSample>> m_samples;
    std::vector<CMediaSample*> m_free;
};

// A new allocator with one reference.
com::ComPtr<IMemAllocator> CreateMemAllocator();

}  // namespace dshow
