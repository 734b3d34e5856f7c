// The MPEG frame scanner's entry points in libsonvey.so, which go to libTamMp3Info.so's definitions
// (TagLibrary.h); apart from the rest, so that a program that compiles the scanner in (MpegHeader.cpp) still
// links the other entry points from the static archive of the library.
#include "platform/tag/TagLibrary.h"

namespace tamtag {

std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, int freeBytes) {
    return Tag().parseFrameHeader ? Tag().parseFrameHeader(p, freeBytes) : std::nullopt;
}

StreamStart FindStreamStart(const std::string& path) {
    return Tag().findStreamStart ? Tag().findStreamStart(path) : StreamStart{};
}

std::uint64_t GaplessSamples(const StreamStart& start) {
    return Tag().gaplessSamples ? Tag().gaplessSamples(start) : 0;
}

}  // namespace tamtag
