// Texts for what the library reports: format names and the description of an opened file.
#pragma once

#include <string>

#include <sonvey/sonvey.h>

namespace cli {

// "WAV", "MP3", ... or "unknown (0x...)".
std::string FormatName(DWORD format);
// Format code for a file name's extension as a save or convert target; 0 when none.
DWORD FormatForTarget(const std::string& path);
// The lines that `info` prints for an opened file.
std::string DescribeRecord(const CSoundFileInfo& info);
// The lines that `info` prints for the tags of a file (title, artist, album, year, track, genre, comment,
// whether it has a picture); empty when it has none.
std::string DescribeTag(const std::string& path);
// Lower-case extension of a path without the dot; empty when it has none.
std::string ExtensionOf(const std::string& path);

}  // namespace cli
