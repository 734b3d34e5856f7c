// What a file's first bytes say it holds, where its name does not say it: standard input and pipes, files
// without a known extension, and Ogg files whose stream is not Vorbis.
#pragma once

#include <cstddef>
#include <string>

namespace cli {

// Bytes enough for the formats below (an Ogg file's first page with its whole segment table).
constexpr std::size_t kContentHead = 300;

// The first `bytes` of a file (fewer when it is shorter; none when it cannot be read).
std::string FileHead(const std::string& path, std::size_t bytes = kContentHead);

// The extension of the format whose first bytes these are ("wav", "mp3", ...); empty when none is known.
std::string FormatOfContent(const std::string& head);

// The codec of the first stream of an Ogg file whose first bytes these are ("Vorbis", "Opus", "FLAC", ...;
// "unknown" when it is none of those), or empty when they are not an Ogg file's.
std::string OggStreamOfContent(const std::string& head);

// The codec of the audio that these first bytes begin, for the files the generic converter reads: "FLAC" for
// a FLAC stream, an Ogg file's stream as OggStreamOfContent names it; empty when the bytes do not say.
std::string CodecOfContent(const std::string& head);
// The bits per sample a FLAC file declares in its first bytes (its STREAMINFO block, which comes first), or
// 0 when they are not a FLAC file's.
unsigned FlacSampleBits(const std::string& head);

}  // namespace cli
