// sonvey decode FILE [--temp DIR] [--keep]: opens FILE, decodes it into track files and lists the tracks.
// Without --temp the track files go to a fresh folder that is removed when the command ends, unless --keep.
#include "cli/commands/DecodeCommand.h"

#include <algorithm>
#include <cstdio>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/media/ConvertedDescription.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

// Checks the arguments, has DecodeFile fill `decoded`, then prints a description, a summary line
// and a table with one row per track. Bad arguments throw UsageError before the input is resolved,
// while an unresolved input or a failed decode returns an exit code. `list` and `folder` only
// borrow from `decoded`, which must stay in scope until the printing is done.
int RunDecode(const Arguments& args) {
    if (args.Positional().size() != 1) throw UsageError{"decode takes one FILE"};
    if (args.Has("temp") && args.Has("keep")) throw UsageError{"--keep is for the fresh folder; --temp DIR is kept"};
    const bool quiet = args.Has("quiet");
    const std::string& name = args.Positional()[0];
    StandardInput standardInput;
    std::string unread;
    const std::string path = standardInput.Resolve(name, &unread, true);
    if (path.empty()) return Fail(unread);
    DecodedFile decoded;
    if (const int failed = DecodeFile(path, args.Value("temp"), "decode", quiet, "no track files kept", decoded))
        return failed;
    CTrackList* list = decoded.list.get();
    TempFolder& folder = *decoded.folder;
    // Comes before the Owned() test below, which decides whether the removal note is printed.
    if (args.Has("keep")) folder.Keep();

    std::printf("%s", DescribeFile(name, path, decoded.described).c_str());
    // The list may be null, which counts as zero tracks.
    const int count = list ? list->GetCount() : 0;
    std::printf("tracks:      %d, %.3f s, %u frames, in %s\n", count, list ? list->GetTotalTime() : 0.0,
                list ? list->GetTotalSampleSize() : 0u, folder.Path().c_str());
    if (folder.Owned())
        std::printf(
            "note:        the track files are removed as the command ends; give --keep or --temp DIR "
            "to keep them\n");
    // Also covers the null list, so the loops below can use `list` unchecked.
    if (count == 0) return kExitDone;

    // Starts at the length of the heading "file"; a 12-byte name widens the column to 12. Sizes
    // are in UTF-8 bytes, the unit in which %-*s pads.
    int width = 4;
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        width = std::max(width, static_cast<int>(t->strFileName.ToUtf8().size()));
    std::printf("  %4s  %-*s  %11s  %10s  %11s  %6s  %8s\n", "#", width, "file", "start frame", "frames", "data offset",
                "rate", "channels");
    int index = 0;
    // Rows count from 0. The temporary from ToUtf8() lives until printf returns, so its c_str()
    // stays valid.
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext, ++index)
        std::printf("  %4d  %-*s  %11u  %10u  %11u  %6u  %8u\n", index, width, t->strFileName.ToUtf8().c_str(),
                    t->dwStartFrame, t->dwFrames, t->dwDataOffset, t->dwSampleRate, t->dwChannels);
    return kExitDone;
}

}  // namespace cli
