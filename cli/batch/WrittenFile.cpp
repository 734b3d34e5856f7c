/*
 * Measures a finished output by opening it with the library, and copies the result into a results
 * line's JSON members.
 */
#include "cli/batch/WrittenFile.h"

#include <filesystem>

#include "cli/Formats.h"
#include "cli/media/Describe.h"

namespace cli {

WrittenFile DescribeWritten(const std::string& path) {
    WrittenFile file;
    std::error_code ec;
    const auto bytes = std::filesystem::file_size(path, ec);
    // Set before the file is opened, so a file the library refuses still reports its size; a
    // failed size query leaves 0.
    if (!ec) file.bytes = bytes;
    CAudioImport probe;
    CSoundFileInfo info;
    info.strFilePath = path;
    if (probe.OpenFile(path, &info) != 1) return file;
    // Needs the `info` that OpenFile filled in.
    const FileLength length = ReadFileLength(path, info);
    file.described = true;
    file.format = info.dwAudioFormat;
    file.rate = SampleRate(info);
    file.channels = info.wChannels;
    file.frames = length.frames;
    file.seconds = length.seconds;
    return file;
}

void AddWrittenFile(Json& record, const WrittenFile& file) {
    record["format"] = FormatName(file.format);
    record["sample_rate"] = file.rate;
    record["channels"] = file.channels;
    record["frames"] = file.frames;
    record["duration"] = JsonNumber(file.seconds);
    record["bytes"] = file.bytes;
}

}  // namespace cli
