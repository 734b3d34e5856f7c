/*
 * Turns the tag words of a command line into an ordered list of fields, then lays that list over
 * the tags carried from the source into a finished output. ReadTagOptions refuses bad input by
 * throwing, while CarryTags reports failure as a text. Both ask HoldsTags about the format, but
 * where the first objects to a --tag, the second does nothing.
 */
#include "cli/TagOptions.h"

#include <cctype>

#include "cli/Formats.h"
#include "cli/media/CarriedTags.h"

namespace cli {

namespace {

// The property name of a --tag KEY: TagLib's names in any case, with ffmpeg's spellings of the few that differ.
std::string PropertyName(std::string key) {
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "YEAR") return "DATE";
    if (key == "TRACK") return "TRACKNUMBER";
    if (key == "DISC") return "DISCNUMBER";
    if (key == "ALBUM_ARTIST") return "ALBUMARTIST";
    return key;
}

}  // namespace

TagOptions ReadTagOptions(const Arguments& args, DWORD format) {
    TagOptions o;
    o.carry = !args.Has("no-tags");
    for (const std::string& text : args.Values("tag")) {
        const auto equals = text.find('=');
        // The first '=' splits, so "comment=a=b" sets COMMENT to "a=b"; "title=" passes with an
        // empty value.
        if (equals == std::string::npos || equals == 0)
            throw UsageError{"--tag takes KEY=VALUE (title=..., artist=...), not '" + text + "'"};
        o.set.emplace_back(PropertyName(text.substr(0, equals)), text.substr(equals + 1));
    }
    if (!o.set.empty() && !HoldsTags(format))
        throw UsageError{"--tag applies to MP3, M4A, AAC, FLAC and Opus output; " + FormatName(format) +
                         " output holds no tags"};
    return o;
}

std::string CarryTags(const TagOptions& options, const std::string& source, const std::string& output, DWORD format) {
    if (!HoldsTags(format)) return {};
    CarriedTags tags;
    if (options.carry) tags = ReadCarriedTags(ReadOnlyFile(source));
    for (const auto& [key, value] : options.set) {
        // An empty value leaves the list empty, which removes the field; a repeated key ends with
        // its last value.
        TagLib::StringList values;
        if (!value.empty()) values.append(TagLib::String(value, TagLib::String::UTF8));
        tags.text.replace(key, values);
    }
    const std::string failed =
        WriteCarriedTags(output, format, tags, options.carry ? ExistingTags::Keep : ExistingTags::Drop);
    return failed.empty() ? failed : "cannot write the tags: " + failed;
}

}  // namespace cli
