// The Ogg filter's link converter (platform/filters/OggLinkConverter.h) over the system's sample-rate
// converter and channel step, so that a chained Ogg file whose later link changes rate or channel count is
// given whole in its first link's format. The graph toolkit installs it.
#pragma once

#include "platform/filters/OggLinkConverter.h"

class COggLinkResampler final : public filters::IOggLinkConverter {
public:
    HRESULT ConvertLink(const std::string& input, WORD inputChannels, const std::string& output,
                        const std::string& scratch, DWORD rate, WORD channels) override;

    // Makes the process's one instance the Ogg filters' converter (again: harmless).
    static void Install();
};
