// Building filter graphs: adding filters, loading sources, naming and setting up the encoder, fixing a
// converter's output format, and the media-type records these exchange. Every operation gives the HRESULT
// of the call that decided it.
#pragma once

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/win32/CString.h"

class CGraphBuilding {
public:
    // Makes a filter by CLSID as IBaseFilter and adds it to `graph` under `name`; *filter gets it with a
    // reference. The failure of either step is the result; E_UNEXPECTED without a graph.
    static HRESULT AddFilter(IGraphBuilder* graph, REFCLSID clsid, LPCWSTR name, IBaseFilter** filter,
                             DWORD context = CLSCTX_INPROC_SERVER);

    // IFileSourceFilter::Load and IFileSinkFilter::SetFileName with a null media type.
    static HRESULT LoadSource(IBaseFilter* filter, const CString& path);
    static HRESULT SetSinkFileName(IBaseFilter* filter, const CString& path);
    // IEncoderSettings::SetSettings with {kind, 0, coding, 0, 1}.
    static HRESULT SetEncoderSettings(IBaseFilter* encoder, LONG kind, LONG coding);
    // IEncoderBitrate::SetBitrate when the encoder gives the interface (it is optional): S_FALSE when it
    // does not, so the encoder keeps its own rate.
    static HRESULT SetEncoderBitrate(IBaseFilter* encoder, const EncoderBitrate& bitrate);
    // IEncoderOutputLength::SetExpectedBytes when the encoder gives the interface (S_FALSE when not).
    static HRESULT SetEncoderExpectedBytes(IBaseFilter* encoder, unsigned long long bytes);

    // Fixes the output format of a converter (the ACM wrapper): the first output pin whose IAMStreamConfig
    // takes the type becomes *outPin (with a reference). *current, when given, receives that pin's format as
    // it was before (null when no pin took the type). E_POINTER for a null filter, type or out pin; when no
    // output takes the type, *outPin stays null and the result is the last refusal (E_NOINTERFACE when no
    // output has the interface).
    static HRESULT SetConverterOutputFormat(IBaseFilter* filter, const AM_MEDIA_TYPE* mt, IPin** outPin,
                                            AM_MEDIA_TYPE** current = nullptr);
    // The major type and subtype of the first media type the pin offers: S_OK with them; S_FALSE with both
    // GUID_NULL when the pin cannot enumerate or offers nothing; the failure of the enumerator's Next.
    static HRESULT GetPinMediaType(IPin* pin, GUID* majorType, GUID* subtype);
    // The wave format of the first media type the pin offers: S_OK with it; S_FALSE (and *wfx zeroed) when
    // the pin offers nothing or its first type carries no wave-format block; the failure of the enumerator.
    static HRESULT GetPinWaveFormat(IPin* pin, WAVEFORMATEX* wfx);
    // Frees a media type given out by DirectShow: its format block (when its size is non-zero), its object
    // reference, then the record. Null is ignored.
    static void FreeMediaType(AM_MEDIA_TYPE* mt);
    // The PCM media type for a wave format: audio, PCM, fixed-size samples of one block, no temporal
    // compression, FORMAT_WaveFormatEx with the 18-byte record.
    static dshow::CMediaType PcmMediaType(const WAVEFORMATEX& wfx);
};
