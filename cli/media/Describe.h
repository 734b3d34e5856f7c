// What the program says about an opened file: the lines of `info` and the JSON object of `info --json`.
#pragma once

#include <map>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/Json.h"
#include "cli/media/ReadOnlyFile.h"

namespace cli {

// The codec's name for the audio of the file ("PCM", "PCM float", "A-law", "MPEG audio", ...).
std::string CodecName(const ReadOnlyFile& file, const CSoundFileInfo& info);
// The full sample rate: the wave format's 32-bit rate when set, else the record's 16-bit one.
DWORD SampleRate(const CSoundFileInfo& info);
// The bit rate in bit/s (the probes store kbit/s or bit/s by format; a WAV file's is its byte rate).
unsigned long long BitRate(const CSoundFileInfo& info);
// Duration in seconds: frames over rate, or the record's whole seconds when it gives no frames.
double DurationSeconds(const CSoundFileInfo& info);
// The file's tags (title, artist, ...), read with TagLib; empty when it has none.
std::map<std::string, std::string> ReadTags(const ReadOnlyFile& file);
// A file's length: a compressed file's as the file gives it, to the sample or the millisecond, with the frames
// that length makes at the file's rate; otherwise (a WAV file, or none found) the record's.
struct FileLength {
    double seconds = 0;
    unsigned long long frames = 0;
};
FileLength ReadFileLength(const std::string& path, const CSoundFileInfo& info);
FileLength ReadFileLength(const ReadOnlyFile& file, const CSoundFileInfo& info);

// A command whose decode ends early gives a short output and no error: the decode of a chained Ogg file
// ends at a link of another rate or channel count, a decoder at damage it cannot pass. The warning that
// `shownOut` ("-" for standard output), `have` seconds long, holds only part of `shownIn`, `whole` seconds
// long, when it is more than a second and more than 2 % shorter; empty otherwise, and when either length is
// unknown (0).
std::string ShortfallWarning(const std::string& shownOut, double have, const std::string& shownIn, double whole);

// The lines that `info` prints for an opened file: `name` as the user gave it ("-" for standard input),
// `path` the file read.
std::string DescribeRecord(const std::string& name, const std::string& path, const CSoundFileInfo& info);

// The object `info --json` prints for an opened file.
Json DescribeRecordJson(const std::string& name, const std::string& path, const CSoundFileInfo& info);

}  // namespace cli
