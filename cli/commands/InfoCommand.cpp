// sonvey info [--json] FILE...: opens each file and prints its description, as text or as one JSON array. A
// file no codec claims is decoded through the generic converter into a WAV file of the program's, and
// described by what that decode gave: its rate, channels and frames.
#include "cli/commands/InfoCommand.h"

#include <cstdio>
#include <optional>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Formats.h"
#include "cli/Json.h"
#include "cli/TempFolder.h"
#include "cli/media/ConvertedDescription.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

// Opens one file into info; an empty text on success, else why it could not be described.
std::string Open(const std::string& path, bool quiet, CSoundFileInfo& info) {
    if (std::string refused = CheckInput(path); !refused.empty()) return refused;
    info.strFilePath = path;
    info.dwAudioFormat = kNotOpened;
    if (ClaimedByCodec(path)) {
        CAudioImport facade;
        if (!facade.OpenFile(path, &info)) return "cannot open " + ShownName(path) + ": " + OpenFailure(path, info);
        return {};
    }
    TempFolder scratch(std::nullopt, "info");
    if (scratch.Path().empty()) return "cannot make a temporary folder";
    const std::string wave = scratch.Path() + "/source.wav";
    std::string failed;
    CSoundFileInfo decoded;
    RunJob("decode", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        CSoundFileInfo probed;
        failed = DecodeThroughConverter(facade, wnd, stop, path, wave, probed);
        decoded.strFilePath = wave;
        if (failed.empty() && !facade.OpenFile(wave, &decoded)) failed = "its decode is no readable WAV file";
        if (failed.empty()) info = ConvertedRecord(probed, decoded);
        return failed.empty() ? 1 : 0;
    });
    if (!failed.empty()) return "cannot describe " + ShownName(path) + ": " + failed;
    return {};
}

}  // namespace

int RunInfo(const Arguments& args) {
    if (args.Positional().empty()) throw UsageError{"info takes at least one FILE"};
    const bool json = args.Has("json");
    const bool quiet = args.Has("quiet");
    Json out = Json::array();
    int status = kExitDone;
    bool first = true;
    for (const std::string& name : args.Positional()) {
        CSoundFileInfo info;
        StandardInput standardInput;
        std::string error;
        const std::string path = standardInput.Resolve(name, &error, true);
        if (error.empty()) error = Open(path, quiet, info);
        if (!error.empty()) {
            Fail(error);
            status = kExitFailed;
            if (json) out.push_back({{"file", name}, {"error", error}});
        } else if (json) {
            out.push_back(DescribeFileJson(name, path, info));
        } else {
            std::printf("%s%s", first ? "" : "\n", DescribeFile(name, path, info).c_str());
            first = false;
        }
        // A signal ends the list (and the program, as interrupted).
        if (CaughtSignal()) break;
    }
    if (json) std::printf("%s\n", JsonText(out).c_str());
    return status;
}

}  // namespace cli
