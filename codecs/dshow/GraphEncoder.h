// The encoder end of a graph codec's graph: the in-house encoder added to the object's graph, its file
// named and its output kind set, with its input pin and its control interface.
#pragma once

#include "codecs/dshow/GraphToolkit.h"
#include "platform/com/ComPtr.h"

struct GraphEncoder {
    com::ComPtr<IBaseFilter> filter;
    com::ComPtr<IPin> input;
    // Null unless asked for.
    com::ComPtr<IEncoderControl> control;

    // Adds the encoder as "Tamrel Encoder", names its file, and sets {kind, 0, coding, 0, 1}
    // (CGraphToolkit::AddEncoder); with `needControl` IEncoderControl is required too. The failing step's
    // HRESULT.
    HRESULT Add(CGraphToolkit& toolkit, const CString& path, LONG kind, LONG coding, bool needControl);

    // The output kind and coding code for a compressed target: AF_AAC {3, 1}, AF_M4A {2, 1}, AF_AMR {4, 2}.
    // False for any other format code (and for AMR when `amr` is false).
    static bool CompressedKind(DWORD format, bool amr, LONG* kind, LONG* coding);
};
