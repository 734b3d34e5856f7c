// The kind of audio an MP4-family file (.mp4, .m4a, .3gp) holds and its length, read from its first sound
// track: the record the library fills says only that the container was opened, with its length in whole
// seconds, and a 3GP file of a phone holds AMR as often as AAC.
#pragma once

#include <string>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

struct Mp4SoundTrack {
    // The four-character code of the track's first sample entry ("mp4a", "samr", "alac", ...); empty when
    // the file is not MP4 or has no sound track.
    std::string entry;
    // The track's length in seconds as a player presents it: its edit list's segments where it has one (which
    // leave out the encoder's priming samples), else its media's length. 0 when the file does not give it
    // (a fragmented file's header holds no samples).
    double seconds = 0;
    // The file has its index (the moov box, which describes the tracks). A file cut short before it, or
    // one still being written, has not: no program can read its samples.
    bool indexed = false;
};

// The file's first sound track.
Mp4SoundTrack ReadMp4SoundTrack(const std::string& path);
Mp4SoundTrack ReadMp4SoundTrack(const ReadOnlyFile& file);

// The codec's name for a sample entry's code ("AAC", "AMR narrow-band", ...); the code itself when it is
// not one named here.
std::string Mp4CodecName(const std::string& entry);

}  // namespace cli
