// "-" as a file name: standard input copied into a temporary file (its format told by its first bytes), and
// standard output fed from a finished output file. While standard output carries a file, the program's
// reports go to standard error.
#pragma once

#include <optional>
#include <string>

#include "cli/TempFolder.h"

namespace cli {

// Standard input as a file of the program's.
class StandardInput {
public:
    // For "-": copies standard input into a temporary file and gives its path (empty on failure, with the
    // reason in *error). Any other path is given back as it is.
    std::string Resolve(const std::string& path, std::string* error);

private:
    std::optional<TempFolder> m_folder;
};

// The extension of the format whose first bytes these are ("wav", "mp3", ...); empty when none is known.
std::string FormatOfContent(const std::string& head);

// Copies a finished file to standard output; an empty text on success, else the reason.
std::string CopyToStandardOutput(const std::string& path);

// True once standard output carries a file: reports then go to standard error.
bool StandardOutputTaken();
void TakeStandardOutput();

}  // namespace cli
