// The length of bare streams of frames, whose files state no length (ADTS AAC, AMR): libavformat estimates
// theirs from the bit rate, which is seconds off; these walk the frame headers, which are cheap to read.
#pragma once

#include <cstdint>

namespace filters {

struct BareStreamLength {
    std::uint64_t samples = 0;  // per channel, as a decoder gives them; 0 when no frame was found
    unsigned rate = 0;
};

// An ADTS stream from the start of the file (behind ID3v2 tags): each frame header gives its length and its
// 1,024-sample blocks. The walk ends at the first bytes that are not a header of the stream (the end, a cut
// frame, a tag behind).
BareStreamLength AdtsLength(int fd);

// An AMR narrow-band or wide-band file ("#!AMR\n", "#!AMR-WB\n"): 160 or 320 samples per frame, each frame's
// size given by the type in its first byte. A frame cut off by the file's end does not count.
BareStreamLength AmrLength(int fd);

}  // namespace filters
