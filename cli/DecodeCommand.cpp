// sonvey decode FILE [--temp DIR]: opens FILE, decodes it into track files and lists the tracks. Without
// --temp the track files go to a fresh folder that is removed when the command ends.
#include <algorithm>
#include <cstdio>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Describe.h"

namespace cli {

int RunDecode(const Args& args) {
    const Arguments parsed(args, {"temp"}, {});
    if (parsed.Positional().size() != 1) throw UsageError{"decode takes one FILE"};
    const std::string& path = parsed.Positional()[0];
    DecodedFile decoded;
    if (const int failed = DecodeFile(path, parsed.Value("temp"), "decode", "stopped", decoded)) return failed;
    const CSoundFileInfo& info = decoded.info;
    CTrackList* list = decoded.list.get();
    const TempFolder& folder = *decoded.folder;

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
