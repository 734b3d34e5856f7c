// "-" as a file name: standard input (or a named pipe) copied into a temporary file (its format told by its
// first bytes), and standard output fed from a finished output file. While standard output carries a file,
// the program's reports go to standard error.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "cli/TempFolder.h"

namespace cli {

// Standard input, or a named pipe, as a file of the program's.
class StandardInput {
public:
    // For "-", and for a path naming a pipe: copies what it carries into a temporary file and gives that
    // file's path (empty on failure, with the reason in *error). Any other path is given back as it is. With
    // anyPlayable (for the generic converter, which tries whatever the platform plays) a copy whose first
    // bytes are not those of a format the codecs read is taken as well, and named for that converter.
    std::string Resolve(const std::string& path, std::string* error, bool anyPlayable = false);

    StandardInput() = default;
    ~StandardInput();
    StandardInput(const StandardInput&) = delete;
    StandardInput& operator=(const StandardInput&) = delete;

private:
    // Copies the descriptor `from` into the temporary file, named after its format; `what` names the source
    // in refusals and, through ShownName, the copy in later messages. Each read waits in poll for the source
    // or a signal, however long the source keeps silent.
    std::string Copy(int from, const std::string& what, bool anyPlayable, std::string* error);

    std::optional<TempFolder> m_folder;
    std::string m_copy;  // the copy's path while it is known to ShownName
};

// The name messages give a path by: "standard input", or the pipe's name, for a copy that Resolve made (so
// that no message names a temporary file); the path itself otherwise.
std::string ShownName(const std::string& path);

// Copies a finished file to standard output; an empty text on success, else the reason.
std::string CopyToStandardOutput(const std::string& path);

// True once standard output carries a file: reports then go to standard error.
bool StandardOutputTaken();
void TakeStandardOutput();

}  // namespace cli
