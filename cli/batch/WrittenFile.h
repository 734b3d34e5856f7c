// What a batch's output holds, read as `info --json` reads it: the format, rate, channels, frames and length
// that the results manifest records and a re-run compares.
#pragma once

#include <string>

#include <sonvey/sonvey.h>

#include "cli/Json.h"

namespace cli {

struct WrittenFile {
    bool described = false;  // the library opened it
    DWORD format = 0;
    DWORD rate = 0;
    unsigned channels = 0;
    unsigned long long frames = 0;
    double seconds = 0;
    unsigned long long bytes = 0;
};

// Opens `path` with the facade and measures it as info does; `described` false when the library did not open
// it. The file's format code is asked of the library, so the name need not end in its extension.
WrittenFile DescribeWritten(const std::string& path);

// The members of a results line that describe the output: "format", "sample_rate", "channels", "frames",
// "duration", "bytes", added to `record`.
void AddWrittenFile(Json& record, const WrittenFile& file);

}  // namespace cli
