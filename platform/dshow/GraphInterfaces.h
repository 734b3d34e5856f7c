// The interfaces of the filter graph manager: building (IFilterGraph, IGraphBuilder), running
// (IMediaControl), the application's event queue (IMediaEvent) and the filters' way into it
// (IMediaEventSink).
#pragma once

#include "platform/dshow/FilterInterfaces.h"

// Event codes.
#define EC_COMPLETE 0x01
#define EC_USERABORT 0x02
#define EC_ERRORABORT 0x03
#define EC_USER 0x8000

using OAEVENT = LONG_PTR;
using OAFilterState = LONG;

inline constexpr IID IID_IFilterGraph = com::MakeGuid("56A8689F-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IGraphBuilder = com::MakeGuid("56A868A9-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaControl = com::MakeGuid("56A868B1-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEvent = com::MakeGuid("56A868B6-0AD4-11CE-B03A-0020AF0BA770");
inline constexpr IID IID_IMediaEventSink = com::MakeGuid("56A868A2-0AD4-11CE-B03A-0020AF0BA770");

struct IFilterGraph : IUnknown {
    COM_INTERFACE_IID(IID_IFilterGraph)
    // Adds a filter under a name; a name already taken gets " 0001" (and on) appended and VFW_S_DUPLICATE_NAME.
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    // Stops the filter if needed, breaks its connections and lets it go.
    virtual HRESULT RemoveFilter(IBaseFilter* filter) = 0;
    virtual HRESULT EnumFilters(IEnumFilters** out) = 0;
    virtual HRESULT FindFilterByName(LPCWSTR name, IBaseFilter** out) = 0;
    // Connects an output pin to an input pin of filters in this graph, with no filter in between.
    virtual HRESULT ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* pmt) = 0;
    virtual HRESULT Reconnect(IPin* pin) = 0;
    // Breaks one side of a connection: call it for both pins.
    virtual HRESULT Disconnect(IPin* pin) = 0;
    virtual HRESULT SetDefaultSyncSource() = 0;
};

struct IGraphBuilder : IFilterGraph {
    COM_INTERFACE_IID(IID_IGraphBuilder)
    // Connects directly, or else through format converters that the graph adds.
    virtual HRESULT Connect(IPin* out, IPin* in) = 0;
    // Connects an output pin, through what it needs, to a new sound renderer.
    virtual HRESULT Render(IPin* out) = 0;
    // Builds the playback graph of a file: a source chosen by the file's content, rendered.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
    // Adds the source filter for a file (chosen by content), loaded, under the given name.
    virtual HRESULT AddSourceFilter(LPCWSTR file, LPCWSTR name, IBaseFilter** out) = 0;
    virtual HRESULT Abort() = 0;
};

struct IMediaControl : IUnknown {
    COM_INTERFACE_IID(IID_IMediaControl)
    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    // Stops every filter; returns when every streaming thread of the graph has ended.
    virtual HRESULT Stop() = 0;
    virtual HRESULT StopWhenReady() = 0;
    virtual HRESULT GetState(LONG msTimeout, OAFilterState* state) = 0;
};

struct IMediaEvent : IUnknown {
    COM_INTERFACE_IID(IID_IMediaEvent)
    // A handle that is signalled while events are queued. It belongs to the graph: do not close it.
    virtual HRESULT GetEventHandle(OAEVENT* handle) = 0;
    // Takes the next event, waiting up to msTimeout (INFINITE, or a negative value, waits for ever):
    // E_ABORT when none came in time.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG msTimeout) = 0;
    // Waits for EC_COMPLETE, EC_USERABORT or EC_ERRORABORT (E_ABORT on time-out), dropping other events.
    virtual HRESULT WaitForCompletion(LONG msTimeout, LONG* code) = 0;
    virtual HRESULT CancelDefaultHandling(LONG code) = 0;
    virtual HRESULT RestoreDefaultHandling(LONG code) = 0;
    // Frees what an event's parameters hold (none of this platform's events hold anything).
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventSink : IUnknown {
    COM_INTERFACE_IID(IID_IMediaEventSink)
    // Called by filters, from any thread.
    virtual HRESULT Notify(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};
