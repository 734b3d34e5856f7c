/*
 * Turns away unsuitable input before any work starts, then opens and decodes a file into tracks
 * for the caller. DecodeFile runs the check, the folder and the decoding job in that order, and
 * each step returns at once on failure. The job and the code after it share the record and the
 * `opened` flag, which tell the different failures apart.
 */
#include "cli/DecodeStep.h"

#include <filesystem>

#include "cli/Commands.h"
#include "cli/Formats.h"
#include "cli/HostWindow.h"
#include "cli/Json.h"
#include "cli/Signals.h"

namespace cli {

std::string CheckInput(const std::string& path, bool anyPlayable) {
    std::error_code ec;
    // The overload with an error code returns false instead of throwing, so an unreachable path
    // gets the same answer as a missing one or a folder.
    if (!std::filesystem::is_regular_file(path, ec)) return "no such file: " + path;
    if (!ValidUtf8(path)) return "cannot read " + path + ": its name is not UTF-8, and the library takes UTF-8 names";
    const std::string ext = ExtensionOf(path);
    // Only the extension is tested here, not the content, so a misnamed file passes and can still
    // fail when it is opened.
    if (Opens(ext) || anyPlayable) return {};
    std::string kind = "files without an extension";
    if (!ext.empty()) kind = "'." + ext + "' files";
    return "cannot read " + path + ": no codec reads " + kind + " (read are: " + OpenedExtensions() + ")";
}

std::string PrepareInputAndOutput(const std::string& name, StandardInput& standardInput, OutputFile& output,
                                  std::string* path, bool anyPlayable) {
    std::string unread;
    *path = standardInput.Resolve(name, &unread);
    // An empty path means the input could not be resolved, and `unread` then has the reason.
    if (path->empty()) return unread;
    if (std::string refused = CheckInput(*path, anyPlayable); !refused.empty()) return refused;
    // The output is prepared last, so a refused input never gets that far.
    return output.Prepare(*path);
}

int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose,
               bool quiet, const std::string& stopped, DecodedFile& out) {
    if (const std::string refused = CheckInput(path); !refused.empty()) return Fail(refused);
    std::error_code ec;
    if (temp && !std::filesystem::is_directory(*temp, ec)) return Fail("no such folder: " + *temp);
    // The folder belongs to `out`, so it outlasts this call and the caller can still read the
    // track files.
    const TempFolder& folder = out.folder.emplace(temp, purpose);
    if (folder.Path().empty()) return Fail("cannot make a temporary folder");

    CSoundFileInfo& info = out.info;
    info.strFilePath = path;
    info.strTempFolder = folder.Path();
    bool opened = true;
    info.dwAudioFormat = kNotOpened;
    const int result = RunJob("decode", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        if (!facade.OpenFile(info.strFilePath, &info)) {
            // The job returns 0 for a failed open, a stop and possibly a failed decode, so the
            // failed open needs its own flag.
            opened = false;
            return 0;
        }
        if (stop) return 0;
        return facade.GetPCMData(&info, wnd);
    });
    // Ownership moves before any of the returns below, so a list left by a failed or stopped
    // decode is freed too. Clearing the record's pointer leaves a single owner.
    out.list.reset(info.pTrackList);
    info.pTrackList = nullptr;

    // Tested first because a stopped job also gives 0 and would otherwise be reported as a failed
    // decode.
    if (CaughtSignal()) return Interrupted(stopped);
    if (!opened) return Fail("cannot open " + path + ": " + OpenFailure(path, info));
    if (result != 1) return Fail("cannot decode " + path + " into " + folder.Path());
    return 0;
}

}  // namespace cli
