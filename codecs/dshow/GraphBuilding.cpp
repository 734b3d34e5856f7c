/*
 * Wraps the small DirectShow steps of building a graph so that a codec can chain them for as long
 * as they succeed. The setters query a filter for one interface and make one call on it: a missing
 * required interface is a failure, while the two optional encoder settings give S_FALSE, which
 * still passes SUCCEEDED. Both readers of a pin's type go through TakeFirstMediaType, which owns
 * the record and frees it after the callback has copied what it wants. PcmMediaType builds a type
 * that SetConverterOutputFormat can put on a converter's output pin.
 */
#include "codecs/dshow/GraphBuilding.h"

#include <cstring>

#include "platform/com/ComPtr.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/win32/Trace.h"

HRESULT CGraphBuilding::AddFilter(IGraphBuilder* graph, REFCLSID clsid, LPCWSTR name, IBaseFilter** filter,
                                  DWORD context) {
    if (!filter) return E_POINTER;
    *filter = nullptr;
    if (!graph) return E_UNEXPECTED;
    // Holds the only reference until the graph has taken the filter, so a refused filter is
    // released on return and *filter stays null.
    com::ComPtr<IBaseFilter> made;
    HRESULT hr = CoCreateInstance(clsid, nullptr, context, IID_PPV_ARGS(made.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "making the filter");
    hr = graph->AddFilter(made.Get(), name);
    SONVEY_RETURN_IF_FAILED(hr, "adding the filter to the graph");
    *filter = made.Detach();
    // Not a plain S_OK: the graph can answer with another success code, such as
    // VFW_S_DUPLICATE_NAME when it had to change the name. Test the result with SUCCEEDED.
    return hr;
}

HRESULT CGraphBuilding::LoadSource(IBaseFilter* filter, const CString& path) {
    if (!filter) return E_POINTER;
    com::ComPtr<IFileSourceFilter> source;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(source.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the filter reads no files");
    return source->Load(path.GetString(), nullptr);
}

HRESULT CGraphBuilding::SetSinkFileName(IBaseFilter* filter, const CString& path) {
    if (!filter) return E_POINTER;
    com::ComPtr<IFileSinkFilter> sink;
    HRESULT hr = filter->QueryInterface(IID_PPV_ARGS(sink.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the filter writes no files");
    return sink->SetFileName(path.GetString(), nullptr);
}

HRESULT CGraphBuilding::SetEncoderSettings(IBaseFilter* encoder, LONG kind, LONG coding) {
    if (!encoder) return E_POINTER;
    com::ComPtr<IEncoderSettings> settings;
    HRESULT hr = encoder->QueryInterface(IID_PPV_ARGS(settings.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the encoder takes no settings");
    const EncoderSettings record{kind, 0, coding, 0, 1};
    return settings->SetSettings(&record);
}

HRESULT CGraphBuilding::SetEncoderBitrate(IBaseFilter* encoder, const EncoderBitrate& bitrate) {
    if (!encoder) return E_POINTER;
    com::ComPtr<IEncoderBitrate> rate;
    if (FAILED(encoder->QueryInterface(IID_PPV_ARGS(rate.ReleaseAndGetAddressOf())))) return S_FALSE;
    return rate->SetBitrate(&bitrate);
}

HRESULT CGraphBuilding::SetEncoderExpectedBytes(IBaseFilter* encoder, unsigned long long bytes) {
    if (!encoder) return E_POINTER;
    com::ComPtr<IEncoderOutputLength> length;
    if (FAILED(encoder->QueryInterface(IID_PPV_ARGS(length.ReleaseAndGetAddressOf())))) return S_FALSE;
    return length->SetExpectedBytes(bytes);
}

HRESULT CGraphBuilding::SetConverterOutputFormat(IBaseFilter* filter, const AM_MEDIA_TYPE* mt, IPin** outPin,
                                                 AM_MEDIA_TYPE** current) {
    if (!filter || !mt || !outPin) return E_POINTER;
    *outPin = nullptr;
    if (current) *current = nullptr;
    com::ComPtr<IEnumPins> pins;
    HRESULT hr = filter->EnumPins(pins.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "listing the converter's pins");
    pins->Reset();
    // When no output takes the type the result is the last refusal, never a success without a pin.
    HRESULT failure = E_NOINTERFACE;
    for (;;) {
        com::ComPtr<IPin> pin;
        ULONG fetched = 0;
        // A failing Next ends the walk just as the end of the list does; the result is then the
        // last refusal noted, or E_NOINTERFACE if there was none.
        if (pins->Next(1, pin.ReleaseAndGetAddressOf(), &fetched) != S_OK || !pin) break;
        PIN_DIRECTION dir;
        hr = pin->QueryDirection(&dir);
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        // Input pins leave `failure` alone, so they never hide the reason an output gave.
        if (dir != PINDIR_OUTPUT) continue;
        com::ComPtr<IAMStreamConfig> config;
        hr = pin->QueryInterface(IID_PPV_ARGS(config.ReleaseAndGetAddressOf()));
        if (FAILED(hr)) {
            failure = hr;
            continue;
        }
        // Has to come before SetFormat, after which the pin's earlier format could no longer be
        // read. On success the record passes to the caller, who frees it with FreeMediaType.
        if (current) config->GetFormat(current);
        hr = config->SetFormat(const_cast<AM_MEDIA_TYPE*>(mt));
        if (SUCCEEDED(hr)) {
            *outPin = pin.Detach();
            return hr;
        }
        // The format read from a pin that refused goes with it.
        if (current && *current) {
            FreeMediaType(*current);
            *current = nullptr;
        }
        failure = hr;
    }
    return failure;
}

namespace {

// Hands the first media type the pin offers to `take`, which says whether it holds what is wanted: S_OK when
// it does; S_FALSE when it does not, or the pin cannot enumerate or offers nothing; the failure of Next.
template <class Take>
HRESULT TakeFirstMediaType(IPin* pin, Take&& take) {
    com::ComPtr<IEnumMediaTypes> types;
    if (!pin || FAILED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return S_FALSE;
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG fetched = 0;
    // An empty list gives S_FALSE, which is no failure, so the null test below is what catches it.
    const HRESULT hr = types->Next(1, &mt, &fetched);
    SONVEY_RETURN_IF_FAILED(hr, "reading the pin's first media type");
    if (!mt) return S_FALSE;
    // The record lives only until the next statement: `take` must copy values out and keep no
    // pointer to the record or its format block.
    const bool got = fetched == 1 && take(*mt);
    CGraphBuilding::FreeMediaType(mt);
    return got ? S_OK : S_FALSE;
}

}  // namespace

HRESULT CGraphBuilding::GetPinMediaType(IPin* pin, GUID* majorType, GUID* subtype) {
    if (!majorType || !subtype) return E_POINTER;
    *majorType = GUID_NULL;
    *subtype = GUID_NULL;
    return TakeFirstMediaType(pin, [&](const AM_MEDIA_TYPE& mt) {
        *majorType = mt.majortype;
        *subtype = mt.subtype;
        return true;
    });
}

HRESULT CGraphBuilding::GetPinWaveFormat(IPin* pin, WAVEFORMATEX* wfx) {
    if (!wfx) return E_POINTER;
    *wfx = WAVEFORMATEX{};
    return TakeFirstMediaType(pin, [&](const AM_MEDIA_TYPE& mt) {
        // The 16 bytes every wave-format record starts with; cbSize and what follows are not needed.
        if (mt.formattype != FORMAT_WaveFormatEx || !mt.pbFormat || mt.cbFormat < 16) return false;
        // cbSize keeps the 0 set above even when the pin's block is longer: a 40-byte extensible
        // format gives its first 16 bytes and no claim to extra data.
        std::memcpy(wfx, mt.pbFormat, 16);
        return true;
    });
}

// Frees the record itself as well as its contents, so it is only for records allocated with
// CoTaskMemAlloc, not for one on the stack or a dshow::CMediaType from PcmMediaType. The caller's
// pointer is dangling afterwards.
void CGraphBuilding::FreeMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    if (mt->cbFormat != 0) {
        CoTaskMemFree(mt->pbFormat);
        mt->cbFormat = 0;
        mt->pbFormat = nullptr;
    }
    if (mt->pUnk) {
        mt->pUnk->Release();
        mt->pUnk = nullptr;
    }
    CoTaskMemFree(mt);
}

dshow::CMediaType CGraphBuilding::PcmMediaType(const WAVEFORMATEX& wfx) {
    dshow::CMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = MEDIASUBTYPE_PCM;
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    // One sample is one block across all channels: 16-bit stereo has 2 x 2 = 4 bytes.
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    mt.pUnk = nullptr;
    mt.SetFormat(&wfx, sizeof wfx);
    return mt;
}
