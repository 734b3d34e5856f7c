// The manifest of a batch (--manifest FILE, or - for standard input): JSON Lines, one job a line, such as
//   {"in": "a.flac", "out": "mp3/a.mp3", "bitrate": 192, "tags": {"genre": "Jazz"}}
// Each line's fields are the options of one conversion, given after those of the command line, so that a
// field absent from the line takes the command line's option, and the program's default where neither gives
// it. A blank line is no job; every other line is the job of the next index, valid or not, so that each worker
// of a sharded batch counts the lines alike.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "cli/Json.h"

namespace cli {

struct ManifestJob {
    std::size_t line = 0;   // from 1
    std::size_t index = 0;  // from 0: the job's place among the jobs of the manifest
    std::string error;      // why the line is no job; empty when it is one
    std::string in, out, dir;
    Json id;                         // "id": the line's own name for the job, given back in its results line
    std::vector<std::string> words;  // the line's options, as on a command line ("--bitrate", "192", ...)
    std::optional<double> from, to;  // "from" and "to_time": the stretch kept, in seconds
};

// Reads every line of `in`. The fields: "in" (required), "out" (else DIR/NAME.EXT, as a batch names its
// outputs), "dir", "to" or "type" (the output's format), "bitrate", "vbr_quality", "abr", "limit",
// "rate44k", "steps", "no_tags", "tags" (an object of KEY: VALUE, null removing KEY), "name", "id", and
// "from" and "to_time", a cut's start and end (as --from and --to take them: a number of seconds, or a text
// of seconds or [[h:]m:]s). An unknown field, or a field of the wrong type, makes the line no job.
std::vector<ManifestJob> ReadManifest(std::istream& in);

}  // namespace cli
