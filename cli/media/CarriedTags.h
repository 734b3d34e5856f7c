// The tags a conversion carries from its source into its output: the common text fields and the front cover,
// read with TagLib from every kind of file the program reads (ID3v1/v2, APE, MP4 ilst, Vorbis comments and
// their pictures, FLAC, ASF attributes, RIFF INFO), and written into the outputs that hold them: ID3v2.3 in
// MP3, the ilst and its covr in M4A, ID3v2 in front of an ADTS stream, Vorbis comments and a PICTURE block
// in FLAC, the OpusTags of an Opus file.
#pragma once

#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include <optional>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

struct CarriedPicture {
    TagLib::ByteVector data;
    TagLib::String mime;  // "image/jpeg", "image/png", ...
};

struct CarriedTags {
    TagLib::PropertyMap text;  // TITLE, ARTIST, ALBUM, ALBUMARTIST, DATE, TRACKNUMBER, DISCNUMBER, GENRE, ...
    std::optional<CarriedPicture> picture;  // the front cover, else the first picture
};

// TagLib's properties of `file`, with the comment and date of a WMA file that ffmpeg wrote under attribute
// names TagLib does not map.
TagLib::PropertyMap FileProperties(TagLib::File* file);

// The carried fields and picture of `file`; empty when it has none or TagLib does not read it.
CarriedTags ReadCarriedTags(const ReadOnlyFile& file);

// True for the formats whose outputs hold carried tags (MP3, M4A, AAC, FLAC, Opus).
bool HoldsTags(DWORD format);

// What becomes of the tags an output has already (those the library carried into an MP3 output): kept, with
// the carried fields set over them, or dropped first.
enum class ExistingTags { Keep, Drop };

// Writes `tags` into the output at `path`, a file of `format` (one that HoldsTags; others are left alone). A
// field of `tags.text` with no values removes that field. An ADTS output's own tag is always replaced. An
// empty text on success, else the reason.
std::string WriteCarriedTags(const std::string& path, DWORD format, const CarriedTags& tags, ExistingTags existing);

}  // namespace cli
