// The formats as the program names them, read from the library's format table, so that a format the
// library learns is offered here without a change to the program.
#pragma once

#include <string>

#include <sonvey/sonvey.h>

namespace cli {

// Lower-case extension of a path without the dot; empty when it has none.
std::string ExtensionOf(const std::string& path);
// True when the library opens files of this extension.
bool Opens(const std::string& extension);
// True when a codec of the library claims the file at `path` by its extension and reads what it holds; every
// other file goes through the generic converter, which plays whatever the platform plays. The Ogg codec reads
// Vorbis, so an Ogg file of another stream (Opus, FLAC, ...) is not its own, whatever its name.
bool ClaimedByCodec(const std::string& path);
// The format code for an output file's extension when the library writes that format; 0 otherwise.
DWORD TargetFormat(const std::string& path);
// The format code of an output: from `to` (an extension, with or without its dot) when given, which
// standard output ("-") needs, else from the output's extension; 0 when the library does not write it.
DWORD OutputFormat(const std::string& path, const std::string& to);
// "WAV", "MP3", ... from the table; "other" for the generic converter's code, "unknown (0x...)" otherwise.
std::string FormatName(DWORD format);
// The extension files of this format are written with ("wav", "mp3", ...); empty when none.
std::string TargetExtension(DWORD format);
// The format code a record carries into OpenFile, so that a codec that found no audio (and set the code to
// 0) can be told from one that could not read the file.
constexpr DWORD kNotOpened = AF_CONVERT;
// Why OpenFile refused a file: the reason a codec found no audio (below), else "not a readable EXT file" (for
// a WAV file with libsndfile's reason).
std::string OpenFailure(const std::string& path, const CSoundFileInfo& info);
// Why a file in which the codec found no audio has none: an MP4-family file without its index (cut short,
// or still being written), else "no audio stream".
std::string NoAudioReason(const std::string& path);
// ".wav, .mp3, ..." for every extension the library opens.
std::string OpenedExtensions();
// ".wav, .mp3, ..." for every format the library writes.
std::string WrittenExtensions();

}  // namespace cli
