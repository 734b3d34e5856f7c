// "DirectSound Audio Renderer": takes PCM audio and discards it; EC_COMPLETE at the end of the stream. It is
// the renderer that playback graphs end in.
#pragma once

#include "platform/dshow/BaseRenderer.h"

namespace dshow {

class CSoundRenderer final : public CBaseRenderer {
public:
    CSoundRenderer();

protected:
    HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) override;
    HRESULT DoRenderSample(IMediaSample* sample) override { return S_OK; }
};

}  // namespace dshow
