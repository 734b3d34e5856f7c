// The length of a file's MPEG audio stream (layers I to III, MPEG-1, 2 and 2.5), read from its frame
// headers: the gapless count of a Xing or Info frame with its encoder's delay and padding, the frames such a
// frame or a VBRI frame counts, or else every frame walked.
#pragma once

#include <cstdint>
#include <string>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

struct MpegLength {
    bool found = false;         // the file holds MPEG audio
    std::uint64_t samples = 0;  // samples per channel of a gapless stream; 0 when it records none
    double seconds = 0;
};

// Never throws; a file that cannot be read or holds no MPEG audio gives found = false.
MpegLength MeasureMpegLength(const std::string& path);
MpegLength MeasureMpegLength(const ReadOnlyFile& file);

// True when the stream holds every frame that its Xing, Info or VBRI frame counts, or it has no such frame; a
// file cut short holds fewer, though its length read from that frame is the whole. False for no MPEG audio.
bool MpegStreamWhole(const ReadOnlyFile& file);

}  // namespace cli
