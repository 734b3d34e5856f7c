// sonvey decode FILE [--temp DIR]: opens FILE, decodes it into track files and lists the tracks. Without
// --temp the track files go to a fresh folder that is removed when the command ends.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Describe.h"
#include "cli/HostWindow.h"
#include "cli/TempFolder.h"

namespace cli {

int RunDecode(const Args& args) {
    const Arguments parsed(args, {"temp"}, {});
    if (parsed.Positional().size() != 1) throw UsageError{"decode takes one FILE"};
    const std::string& path = parsed.Positional()[0];
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return Fail("no such file: " + path);
    const auto temp = parsed.Value("temp");
    if (temp && !std::filesystem::is_directory(*temp, ec)) return Fail("no such folder: " + *temp);
    TempFolder folder(temp, "decode");
    if (folder.Path().empty()) return Fail("cannot make a temporary folder");

    CSoundFileInfo info;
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
    // The host owns the list the codec made.
    const std::unique_ptr<CTrackList> list(info.pTrackList);
    info.pTrackList = nullptr;

    if (!opened) return Fail("cannot open " + path + ": not a readable audio file of its kind");
    if (result != 1) {
        if (interrupted) return Fail("stopped");
        return Fail("cannot decode " + path + " into " + folder.Path());
    }

    std::printf("file:        %s\n%s", path.c_str(), DescribeRecord(info).c_str());
    const int count = list ? list->GetCount() : 0;
    std::printf("tracks:      %d, %.3f s, %u frames, in %s%s\n", count, list ? list->GetTotalTime() : 0.0,
                list ? list->GetTotalSampleSize() : 0u, folder.Path().c_str(),
                folder.Owned() ? " (removed at exit)" : "");
    if (count == 0) return 0;

    int width = 4;
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        width = std::max(width, t->strFileName.GetLength() > 0 ? static_cast<int>(t->strFileName.ToUtf8().size()) : 0);
    std::printf("  %4s  %-*s  %11s  %10s  %11s  %6s  %8s\n", "#", width, "file", "start frame", "frames",
                "data offset", "rate", "channels");
    int index = 0;
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext, ++index)
        std::printf("  %4d  %-*s  %11u  %10u  %11u  %6u  %8u\n", index, width, t->strFileName.ToUtf8().c_str(),
                    t->dwStartFrame, t->dwFrames, t->dwDataOffset, t->dwSampleRate, t->dwChannels);
    return 0;
}

}  // namespace cli
