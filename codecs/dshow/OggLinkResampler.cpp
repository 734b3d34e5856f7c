/*
 * Lets the Ogg filters convert a link's audio through the resampler, by registering one shared
 * converter object.
 */
#include "codecs/dshow/OggLinkResampler.h"

#include "resampler/ChannelConverter.h"

HRESULT COggLinkResampler::ConvertLink(const std::string& input, WORD inputChannels, const std::string& output,
                                       const std::string& scratch, DWORD rate, WORD channels) {
    // Only a result of 1 is success.
    return resampler::ResampleWaveChannels(nullptr, CString(input), inputChannels, CString(output),
                                           static_cast<int>(rate), channels, CString(scratch)) == 1
               ? S_OK
               : E_FAIL;
}

void COggLinkResampler::Install() {
    // Static, so the registered pointer stays valid after Install returns.
    static COggLinkResampler instance;
    filters::SetOggLinkConverter(&instance);
}
