// The kind of audio an MP4-family file (.mp4, .m4a, .3gp) holds, read from its first sound track's sample
// description: the record the library fills says only that the container was opened, and a 3GP file of a
// phone holds AMR as often as AAC.
#pragma once

#include <string>

namespace cli {

// The four-character code of the first sample entry of the file's first sound track ("mp4a", "samr",
// "alac", ...); empty when the file is not MP4 or has no such track.
std::string Mp4SoundEntry(const std::string& path);

// The codec's name for a sample entry's code ("AAC", "AMR narrow-band", ...); the code itself when it is
// not one named here.
std::string Mp4CodecName(const std::string& entry);

}  // namespace cli
