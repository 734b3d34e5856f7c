// Interfaces that name a filter's file and fix a pin's stream format.
#pragma once

#include "platform/dshow/FilterInterfaces.h"

inline constexpr IID IID_IFileSourceFilter = com::MakeGuid("56A868A6-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IFileSinkFilter = com::MakeGuid("A2104830-7C70-11CF-8BCE-00AA00A3F1A6");
inline constexpr IID IID_IAMStreamConfig = com::MakeGuid("C6E13340-30AC-11D0-A18C-00A0C9118956");

struct IFileSourceFilter : IUnknown {
    COM_INTERFACE_IID(IID_IFileSourceFilter)
    // Opens the file the filter reads; pmt may be null.
    virtual HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) = 0;
    // The file's name in a CoTaskMemAlloc'd string, and its type (contents for the caller to free).
    virtual HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IFileSinkFilter : IUnknown {
    COM_INTERFACE_IID(IID_IFileSinkFilter)
    virtual HRESULT SetFileName(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) = 0;
};

struct IAMStreamConfig : IUnknown {
    COM_INTERFACE_IID(IID_IAMStreamConfig)
    // Fixes the format the pin gives from now on (the pin reconnects when it is connected).
    virtual HRESULT SetFormat(AM_MEDIA_TYPE* pmt) = 0;
    // The format the pin gives now, allocated for the caller (DeleteMediaType).
    virtual HRESULT GetFormat(AM_MEDIA_TYPE** pmt) = 0;
    virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
    virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** pmt, BYTE* caps) = 0;
};
