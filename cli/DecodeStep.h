// The first steps of the commands that read a file: check the input (and prepare the output of those that
// write one); for those that work on the file's tracks, check the --temp folder, make the temporary folder,
// then open and decode the file into track files there through the facade.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <sonvey/sonvey.h>

#include "cli/OutputFile.h"
#include "cli/TempFolder.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

struct DecodedFile {
    // Declared first so the folder outlives the tracks that name files in it.
    std::optional<TempFolder> folder;
    CSoundFileInfo info;
    // The host owns the list the codec made.
    std::unique_ptr<CTrackList> list;
};

// Empty when `path` names a file, else the refusal: "no such file: PATH", or what it names instead (a folder,
// a device).
std::string NotAFile(const std::string& path);

// Checks that `path` is a file of a format the library reads (with anyPlayable, any file: the generic
// converter tries whatever the platform plays); an empty text when it is, else the refusal.
std::string CheckInput(const std::string& path, bool anyPlayable = false);

// For a command that reads one file and writes one: resolves the input `name` through `standardInput` ("-" is
// standard input) into *path, checks it, then prepares `output` against it. An empty text when both are
// ready, else the refusal (the first met).
std::string PrepareInputAndOutput(const std::string& name, StandardInput& standardInput, OutputFile& output,
                                  std::string* path, bool anyPlayable = false);

// Decodes `path` into `out` with a progress bar (none when quiet), the track files going to `temp` or else to
// a fresh folder named after `purpose`. Returns 0 when the file was decoded, otherwise the exit code after
// reporting the failure; `stopped` says what a signal left undone.
int DecodeFile(const std::string& path, const std::optional<std::string>& temp, const std::string& purpose, bool quiet,
               const std::string& stopped, DecodedFile& out);

}  // namespace cli
