// The interfaces of filters and pins, and of their enumerators.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaType.h"

using REFERENCE_TIME = LONGLONG;
using DWORD_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
// Reference times count 100-nanosecond units.
#define UNITS 10000000LL

#define MAX_PIN_NAME 128
#define MAX_FILTER_NAME 128
#define INFINITE 0xFFFFFFFFu

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };
enum FILTER_STATE { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

struct IBaseFilter;
struct IFilterGraph;
struct IPin;

struct PIN_INFO {
    IBaseFilter* pFilter;  // with a reference that the caller releases
    PIN_DIRECTION dir;
    WCHAR achName[MAX_PIN_NAME];
};

struct FILTER_INFO {
    WCHAR achName[MAX_FILTER_NAME];
    IFilterGraph* pGraph;  // with a reference that the caller releases; null outside a graph
};

inline constexpr IID IID_IPersist = com::MakeGuid("0000010C-0000-0000-C000-000000000046");
inline constexpr IID IID_IMediaFilter = com::MakeGuid("56A86899-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IBaseFilter = com::MakeGuid("56A86895-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IPin = com::MakeGuid("56A86891-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumPins = com::MakeGuid("56A86892-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IEnumMediaTypes = com::MakeGuid("89C31040-846B-11CE-97D3-00AA0055595A");
inline constexpr IID IID_IEnumFilters = com::MakeGuid("56A86893-0AD4-11CE-B03A-0020AF0BA770");

struct IEnumPins : IUnknown {
    COM_INTERFACE_IID(IID_IEnumPins)
    // Gives up to `count` pins with references; S_OK when all came, S_FALSE when fewer.
    virtual HRESULT Next(ULONG count, IPin** pins, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumPins** out) = 0;
};

struct IEnumMediaTypes : IUnknown {
    COM_INTERFACE_IID(IID_IEnumMediaTypes)
    // Gives up to `count` types, each allocated for the caller (DeleteMediaType); S_FALSE when fewer came.
    virtual HRESULT Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMediaTypes** out) = 0;
};

struct IPersist : IUnknown {
    COM_INTERFACE_IID(IID_IPersist)
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IMediaFilter : IPersist {
    COM_INTERFACE_IID(IID_IMediaFilter)
    virtual HRESULT Stop() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Run(REFERENCE_TIME start) = 0;
    virtual HRESULT GetState(DWORD msTimeout, FILTER_STATE* state) = 0;
};

struct IBaseFilter : IMediaFilter {
    COM_INTERFACE_IID(IID_IBaseFilter)
    virtual HRESULT EnumPins(IEnumPins** out) = 0;
    virtual HRESULT FindPin(LPCWSTR id, IPin** out) = 0;
    virtual HRESULT QueryFilterInfo(FILTER_INFO* info) = 0;
    // The graph calls this when the filter joins (graph and name) or leaves (null, null). The filter keeps
    // no reference on the graph: the graph holds the filter.
    virtual HRESULT JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) = 0;
};

struct IPin : IUnknown {
    COM_INTERFACE_IID(IID_IPin)
    // Output pins: connect to receivePin, with pmt (which may be partial, or null for any type).
    virtual HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) = 0;
    // Input pins: accept a connection from connector with the given type.
    virtual HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) = 0;
    // Breaks this side of the connection (S_FALSE when there was none).
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT ConnectedTo(IPin** out) = 0;
    virtual HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT QueryDirection(PIN_DIRECTION* dir) = 0;
    // The pin's name in a CoTaskMemAlloc'd string.
    virtual HRESULT QueryId(WCHAR** id) = 0;
    // S_OK when the pin would take the type, S_FALSE otherwise.
    virtual HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT EnumMediaTypes(IEnumMediaTypes** out) = 0;
    virtual HRESULT EndOfStream() = 0;
    virtual HRESULT BeginFlush() = 0;
    virtual HRESULT EndFlush() = 0;
};

struct IEnumFilters : IUnknown {
    COM_INTERFACE_IID(IID_IEnumFilters)
    virtual HRESULT Next(ULONG count, IBaseFilter** filters, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFilters** out) = 0;
};
