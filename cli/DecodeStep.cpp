#include "cli/DecodeStep.h"

#include <filesystem>

#include "cli/Commands.h"
#include "cli/HostWindow.h"

namespace cli {

int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose,
               const std::string& stopped, DecodedFile& out) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);
    if (temp && !std::filesystem::is_directory(*temp, ec)) return Fail("no such folder: " + *temp);
    const TempFolder& folder = out.folder.emplace(temp, purpose);
    if (folder.Path().empty()) return Fail("cannot make a temporary folder");

    CSoundFileInfo& info = out.info;
    info.strFilePath = path;
    info.strTempFolder = folder.Path();
    bool opened = true;
    bool interrupted = false;
    const int result = RunJob(
        "decode", true,
        [&](CAudioImport& facade, CWnd* wnd) {
            if (!facade.OpenFile(info.strFilePath, &info)) {
                opened = false;
                return 0;
            }
            return facade.GetPCMData(&info, wnd);
        },
        &interrupted);
    out.list.reset(info.pTrackList);
    info.pTrackList = nullptr;

    if (!opened) return Fail("cannot open " + path + ": not a readable audio file of its kind");
    if (result != 1) return Fail(interrupted ? stopped : "cannot decode " + path + " into " + folder.Path());
    return 0;
}

}  // namespace cli
