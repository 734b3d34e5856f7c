// Where the ADTS stream of a raw AAC file begins when junk comes before it.
//
// libavformat's ADTS demuxer takes the first sync word it meets for a frame, and keeps cutting the file at
// the lengths such false or damaged headers give: a first header with a broken field, or junk in front that
// holds sync words, makes it hand the decoder packets that do not decode, and the run fails. The first
// frame is looked for here as the MPEG audio scanner looks for its own: the first offset at which frames
// whose headers agree follow one another.
#pragma once

#include <cstdint>
#include <optional>

namespace filters {

// The offset of the first frame of the ADTS stream in the regular file open as `fd` (read with pread; its
// position is left alone), when the stream does not begin at the start of the file or right after its ID3v2
// tags; nullopt when it does, or when no stream is found (then the file is read as it is).
std::optional<std::uint64_t> FindDisplacedAdtsStart(int fd);

}  // namespace filters
