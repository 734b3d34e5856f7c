// The first step of the commands that work on a file's tracks: check the file and the --temp folder, make the
// temporary folder, then open and decode the file into track files there through the facade.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/TempFolder.h"

namespace cli {

struct DecodedFile {
    // Declared first so the folder outlives the tracks that name files in it.
    std::optional<TempFolder> folder;
    CSoundFileInfo info;
    // The host owns the list the codec made.
    std::unique_ptr<CTrackList> list;
};

// Decodes `path` into `out` with a progress bar, the track files going to `temp` or else to a fresh folder
// named after `purpose`. Returns 0 when the file was decoded, otherwise the exit code after reporting the
// failure; `stopped` is the message for a decode stopped with Ctrl-C.
int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose,
               const std::string& stopped, DecodedFile& out);

}  // namespace cli
