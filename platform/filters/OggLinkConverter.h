// How the Ogg filter gives a later link of a chained file, whose rate or channel count differs from the first
// link's, in the first link's format: the filter writes the link as a 16-bit WAV file, a converter from a
// layer above (the system's sample-rate converter and channel step) writes it again in the output format,
// and the filter reads that back. Without a converter the audio ends before such a link.
#pragma once

#include <string>

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace filters {

class IOggLinkConverter {
public:
    virtual ~IOggLinkConverter() = default;
    // Writes the 16-bit PCM WAV file `input`, of `inputChannels` channels, again as `output`: 16-bit, `rate`
    // Hz, `channels` channels, behind a 44-byte header. `scratch` names a file of the caller's that a
    // conversion in two steps may write between them. S_OK, or a failure with no usable output.
    virtual HRESULT ConvertLink(const std::string& input, WORD inputChannels, const std::string& output,
                                const std::string& scratch, DWORD rate, WORD channels) = 0;
};

// The converter every Ogg filter of the process uses (null: none); it must outlive every filter.
void SetOggLinkConverter(IOggLinkConverter* converter);
IOggLinkConverter* OggLinkConverter();

}  // namespace filters
