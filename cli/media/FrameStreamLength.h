// The length of files whose container does not state it whole: bare streams of frames (ADTS AAC, AMR), QCP
// files and chained Ogg files. The library's probes give whole seconds; these count the frames, or the links.
#pragma once

#include <string>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

// Seconds of an ADTS AAC file (behind leading ID3v2 tags): each frame header gives its length and its 1,024
// samples per raw data block. 0 when the file does not start with such frames.
double AdtsSeconds(const std::string& path);
double AdtsSeconds(const ReadOnlyFile& file);

// Seconds of an AMR narrow-band or wide-band file in the storage format: the magic line, then frames of
// 20 ms, each led by a byte whose frame type gives its length. 0 when the file has no such magic line.
double AmrSeconds(const std::string& path);
double AmrSeconds(const ReadOnlyFile& file);

// Seconds of a QCP file (RIFF "QLCM"): its packets of 20 ms in the "data" chunk, each a rate byte and the
// payload whose size the rate map of the "fmt " chunk gives. 0 when the file is no such file.
double QcpSeconds(const std::string& path);
double QcpSeconds(const ReadOnlyFile& file);

// Seconds of an Ogg Vorbis file: the sum over its links (files put one after another, each beginning with
// its own first pages) of the last granule position of each link's Vorbis stream at that stream's rate.
// 0 when the file holds no Vorbis stream.
double OggVorbisSeconds(const std::string& path);
double OggVorbisSeconds(const ReadOnlyFile& file);

}  // namespace cli
