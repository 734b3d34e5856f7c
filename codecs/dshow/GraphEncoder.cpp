#include "codecs/dshow/GraphEncoder.h"

#include "platform/dshow/FilterClsids.h"
#include "platform/filters/Filtrix.h"

HRESULT GraphEncoder::Add(CGraphToolkit& toolkit, const CString& path, LONG kind, LONG coding, bool needControl)
{
    HRESULT hr = toolkit.AddFilter(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, filter.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    hr = CGraphBuilding::SetSinkFileName(filter.Get(), path);
    if (FAILED(hr)) return hr;
    if (needControl) {
        com::ComPtr<IEncoderSettings> settings;
        hr = filter.As(&settings);
        if (FAILED(hr)) return hr;
        hr = filter.As(&control);
        if (FAILED(hr)) return hr;
    }
    hr = CGraphBuilding::SetEncoderSettings(filter.Get(), kind, coding);
    if (FAILED(hr)) return hr;
    return filtrix::GetPin(filter.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf());
}

bool GraphEncoder::CompressedKind(DWORD format, bool amr, LONG* kind, LONG* coding)
{
    switch (format) {
    case AF_AAC: *kind = ENCODER_KIND_AAC; *coding = 1; return true;
    case AF_M4A: *kind = ENCODER_KIND_M4A; *coding = 1; return true;
    case AF_AMR:
        if (!amr) return false;
        *kind = ENCODER_KIND_AMR;
        *coding = 2;
        return true;
    default: return false;
    }
}
