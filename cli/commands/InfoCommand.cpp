// sonvey info [--json] FILE...: opens each file and prints its description, as text or as one JSON array.
#include "cli/commands/InfoCommand.h"

#include <cstdio>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Formats.h"
#include "cli/Json.h"
#include "cli/media/Describe.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

// Opens one file into info; an empty text on success, else why it could not be described.
std::string Open(const std::string& path, CSoundFileInfo& info) {
    if (std::string refused = CheckInput(path); !refused.empty()) return refused;
    CAudioImport facade;
    info.strFilePath = path;
    info.dwAudioFormat = kNotOpened;
    if (!facade.OpenFile(path, &info)) return "cannot open " + ShownName(path) + ": " + OpenFailure(path, info);
    return {};
}

}  // namespace

int RunInfo(const Arguments& args) {
    if (args.Positional().empty()) throw UsageError{"info takes at least one FILE"};
    const bool json = args.Has("json");
    Json out = Json::array();
    int status = kExitDone;
    bool first = true;
    for (const std::string& name : args.Positional()) {
        CSoundFileInfo info;
        StandardInput standardInput;
        std::string error;
        const std::string path = standardInput.Resolve(name, &error);
        if (error.empty()) error = Open(path, info);
        if (!error.empty()) {
            Fail(error);
            status = kExitFailed;
            if (json) out.push_back({{"file", name}, {"error", error}});
            continue;
        }
        if (json) {
            out.push_back(DescribeRecordJson(name, path, info));
        } else {
            std::printf("%s%s", first ? "" : "\n", DescribeRecord(name, path, info).c_str());
            first = false;
        }
    }
    if (json) std::printf("%s\n", JsonText(out).c_str());
    return status;
}

}  // namespace cli
