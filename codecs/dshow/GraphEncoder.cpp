/*
 * Puts the encoder into the toolkit's graph and fetches what a codec needs next: the input pin to
 * connect and, on request, the control through which a progress policy ends the input.
 * CompressedKind supplies the kind and coding that Add takes.
 */
#include "codecs/dshow/GraphEncoder.h"

#include "platform/filters/Filtrix.h"
#include "platform/win32/Trace.h"

HRESULT GraphEncoder::Add(CGraphToolkit& toolkit, const CString& path, LONG kind, LONG coding, bool needControl) {
    HRESULT hr = toolkit.AddEncoder(path, kind, coding, filter.ReleaseAndGetAddressOf());
    SONVEY_RETURN_IF_FAILED(hr, "adding the encoder");
    if (needControl) {
        hr = filter.As(&control);
        SONVEY_RETURN_IF_FAILED(hr, "the encoder has no control");
    }
    return filtrix::GetPin(filter.Get(), PINDIR_INPUT, 0, input.ReleaseAndGetAddressOf());
}

bool GraphEncoder::CompressedKind(DWORD format, bool amr, LONG* kind, LONG* coding) {
    switch (format) {
    case AF_AAC:
        *kind = ENCODER_KIND_AAC;
        *coding = 1;
        return true;
    case AF_M4A:
        *kind = ENCODER_KIND_M4A;
        *coding = 1;
        return true;
    case AF_AMR:
        if (!amr) return false;
        *kind = ENCODER_KIND_AMR;
        *coding = 2;
        return true;
    // Shares the AMR encoder kind and the `amr` condition; only the coding tells the two apart. On
    // false, *kind and *coding stay unwritten.
    case AF_QCP:
        if (!amr) return false;
        *kind = ENCODER_KIND_AMR;
        *coding = ENCODER_CODING_QCP;
        return true;
    default: return false;
    }
}
