// Media samples, their allocators, the push transport between pins and the pull transport of byte streams.
#pragma once

#include "platform/dshow/FilterInterfaces.h"

struct ALLOCATOR_PROPERTIES {
    LONG cBuffers;
    LONG cbBuffer;
    LONG cbAlign;
    LONG cbPrefix;
};

inline constexpr IID IID_IMediaSample = com::MakeGuid("56A8689A-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMemAllocator = com::MakeGuid("56A8689C-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMemInputPin = com::MakeGuid("56A8689D-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IAsyncReader = com::MakeGuid("56A868AA-0AD4-11CE-B03A-0020AF0BA770");

// One buffer of media data. Releasing the last reference gives it back to its allocator.
struct IMediaSample : IUnknown {
    COM_INTERFACE_IID(IID_IMediaSample)
    virtual HRESULT GetPointer(BYTE** buffer) = 0;
    virtual LONG GetSize() = 0;
    virtual HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* end) = 0;
    virtual HRESULT SetTime(const REFERENCE_TIME* start, const REFERENCE_TIME* end) = 0;
    virtual HRESULT IsSyncPoint() = 0;
    virtual HRESULT SetSyncPoint(BOOL sync) = 0;
    virtual HRESULT IsDiscontinuity() = 0;
    virtual HRESULT SetDiscontinuity(BOOL discontinuity) = 0;
    virtual LONG GetActualDataLength() = 0;
    virtual HRESULT SetActualDataLength(LONG length) = 0;
    // A type change travelling with the sample (S_FALSE and null when none).
    virtual HRESULT GetMediaType(AM_MEDIA_TYPE** type) = 0;
    virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
};

struct IMemAllocator : IUnknown {
    COM_INTERFACE_IID(IID_IMemAllocator)
    virtual HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) = 0;
    virtual HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) = 0;
    virtual HRESULT Commit() = 0;
    // Wakes every GetBuffer waiting and fails those that follow; buffers go when the last sample is back.
    virtual HRESULT Decommit() = 0;
    // Waits for a free sample; VFW_E_NOT_COMMITTED once decommitted.
    virtual HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* end, DWORD flags) = 0;
    virtual HRESULT ReleaseBuffer(IMediaSample* sample) = 0;
};

struct IMemInputPin : IUnknown {
    COM_INTERFACE_IID(IID_IMemInputPin)
    virtual HRESULT GetAllocator(IMemAllocator** out) = 0;
    virtual HRESULT NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) = 0;
    virtual HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) = 0;
    // S_OK: go on; S_FALSE: send no more until the next run; failure: the stream is over.
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    virtual HRESULT ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) = 0;
    virtual HRESULT ReceiveCanBlock() = 0;
};

// The pull transport of a byte stream: the downstream filter reads what it wants, when it wants it.
// Sample times of Request and SyncReadAligned carry byte positions times UNITS.
struct IAsyncReader : IUnknown {
    COM_INTERFACE_IID(IID_IAsyncReader)
    virtual HRESULT RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props, IMemAllocator** actual) = 0;
    virtual HRESULT Request(IMediaSample* sample, DWORD_PTR user) = 0;
    virtual HRESULT WaitForNext(DWORD msTimeout, IMediaSample** sample, DWORD_PTR* user) = 0;
    virtual HRESULT SyncReadAligned(IMediaSample* sample) = 0;
    // Reads `length` bytes at `position`: S_OK when all came, S_FALSE when the stream ended first (the rest
    // of the buffer is zeroed), a failure when the medium failed.
    virtual HRESULT SyncRead(LONGLONG position, LONG length, BYTE* buffer) = 0;
    virtual HRESULT Length(LONGLONG* total, LONGLONG* available) = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};
