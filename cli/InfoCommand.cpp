// sonvey info [--json] FILE...: opens each file and prints its description, as text or as one JSON array.
#include <cstdio>
#include <filesystem>

#include "cli/Commands.h"
#include "cli/Describe.h"
#include "cli/Formats.h"
#include "cli/Json.h"

namespace cli {

namespace {

// Opens one file into info; an empty text on success, else why it could not be described.
std::string Open(const std::string& path, CSoundFileInfo& info) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return "no such file";
    if (!ValidUtf8(path)) return "the name is not UTF-8, and the library takes UTF-8 file names";
    if (!Opens(ExtensionOf(path)))
        return "no codec reads '" + (ExtensionOf(path).empty() ? std::string("files without an extension")
                                                               : "." + ExtensionOf(path)) +
               "' files (read are: " + OpenedExtensions() + ")";
    CAudioImport facade;
    info.strFilePath = path;
    info.dwAudioFormat = kNotOpened;
    if (!facade.OpenFile(path, &info)) return OpenFailure(path, info);
    return {};
}

}  // namespace

int RunInfo(const Arguments& args) {
    if (args.Positional().empty()) throw UsageError{"info takes at least one FILE"};
    const bool json = args.Has("json");
    JsonWriter out;
    if (json) out.BeginArray();
    int status = kExitDone;
    bool first = true;
    for (const std::string& path : args.Positional()) {
        CSoundFileInfo info;
        const std::string error = Open(path, info);
        if (!error.empty()) {
            Fail("cannot describe " + path + ": " + error);
            status = kExitFailed;
            if (json) out.BeginObject().Key("file").String(path).Key("error").String(error).EndObject();
            continue;
        }
        if (json) {
            DescribeRecordJson(out, path, info);
        } else {
            std::printf("%s%s", first ? "" : "\n", DescribeRecord(path, info).c_str());
            first = false;
        }
    }
    if (json) std::printf("%s\n", out.EndArray().Text().c_str());
    return status;
}

}  // namespace cli
