/*
 * Names the renderer to its base class and admits only PCM or IEEE float audio whose format block
 * can be read.
 */
#include "platform/dshow/SoundRenderer.h"

#include "platform/dshow/FilterClsids.h"

namespace dshow {

CSoundRenderer::CSoundRenderer() : CBaseRenderer(CLSID_DSoundRender, u"Audio Input pin (rendered)") {}

HRESULT CSoundRenderer::CheckMediaType(const AM_MEDIA_TYPE* mt) {
    if (!mt) return E_POINTER;
    WAVEFORMATEX wfx{};
    if (!(mt->majortype == MEDIATYPE_Audio) || !GetWaveFormat(*mt, &wfx)) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!(mt->subtype == MEDIASUBTYPE_PCM) && !(mt->subtype == MEDIASUBTYPE_IEEE_FLOAT)) return VFW_E_TYPE_NOT_ACCEPTED;
    // A format with no channels, rate or block size describes no stream of sound, so it is
    // refused.
    if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0) return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

}  // namespace dshow
