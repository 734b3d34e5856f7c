// The length of bare streams of frames, whose files state no length (ADTS AAC, AMR): libavformat estimates
// theirs from the bit rate, which is seconds off; these walk the frame headers, which are cheap to read.
// The media source filter describes such files by them, and the program shows them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/WinTypes.h"

namespace tamtag {

struct BareStreamLength {
    std::uint64_t samples = 0;  // per channel, as a decoder gives them; 0 when no frame was found
    unsigned rate = 0;
};

// An ADTS stream from the start of the file (behind ID3v2 tags): each frame header gives its length and its
// 1,024-sample blocks. The walk ends at the first bytes that are not a whole frame of the stream (the end, a
// cut frame, a tag behind).
WINAPI_EXPORT BareStreamLength AdtsLength(int fd);

// An AMR narrow-band or wide-band file ("#!AMR\n", "#!AMR-WB\n"): 160 or 320 samples per frame, each frame's
// size given by the type in its first byte. A frame cut off by the file's end does not count.
WINAPI_EXPORT BareStreamLength AmrLength(int fd);

// The same for the named file (UTF-8 path); nothing found when it cannot be opened.
WINAPI_EXPORT BareStreamLength AdtsLength(const std::string& path);
WINAPI_EXPORT BareStreamLength AmrLength(const std::string& path);

}  // namespace tamtag
