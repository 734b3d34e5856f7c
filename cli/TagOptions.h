// The tag options of the commands that write a file: the source's tags are carried into an output that holds
// tags (MP3, M4A, AAC, Opus) unless --no-tags is given, and --tag KEY=VALUE (repeatable) sets or, with no VALUE,
// removes one field.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <sonvey/sonvey.h>

#include "cli/Arguments.h"

namespace cli {

struct TagOptions {
    bool carry = true;
    std::vector<std::pair<std::string, std::string>> set;  // property names (TITLE, ...) and values, in order
};

// Reads --no-tags and --tag for an output of `format`; throws UsageError for a --tag without KEY= or for an
// output that holds no tags.
TagOptions ReadTagOptions(const Arguments& args, DWORD format);

// Writes the tags that `options` ask for into the written `output` of `format`: those of `source` (carried
// unless --no-tags), with the --tag fields set over them. An output of another format is left alone. An empty
// text on success, else the reason.
std::string CarryTags(const TagOptions& options, const std::string& source, const std::string& output, DWORD format);

}  // namespace cli
