// The file a command writes. An existing name (a link that leads nowhere included) is refused unless
// overwriting was asked for; the work writes a staging file in a private folder beside the output (in a
// temporary folder for a device or a FIFO, which is written into rather than replaced), which is moved over the
// output only when the work succeeded, so that a refused, failed or stopped run leaves an existing output as it
// was.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/TempFolder.h"

namespace cli {

class OutputFile {
public:
    // "-" is standard output: the work writes a staging file named "stdout.EXTENSION" in a temporary folder,
    // copied to standard output on success. `extension` is that of the format written, which the staging
    // file's name ends in whatever the output's name.
    OutputFile(std::string path, bool overwrite, std::string extension = {});

    // Checks the output before any work: not the same file as `input`, not an existing name (a dangling link
    // included) unless overwriting, a folder that exists. Makes the staging folder. An empty text when all is well,
    // else the refusal.
    std::string Prepare(const std::string& input = {});
    const std::string& Path() const { return m_path; }
    // Where the work writes: a file of the output's name in the staging folder.
    const std::string& Staging() const { return m_staging; }
    // Moves the staging file over the output; an empty text on success, else the reason.
    std::string Commit();

private:
    std::string m_path;
    bool m_overwrite;
    std::string m_extension;
    std::optional<TempFolder> m_folder;
    std::string m_staging;
};

// The outputs that Commit put in place in this run, in order ("standard output" for -): once one is there, a
// signal came too late to leave it as it was.
std::vector<std::string> CommittedOutputs();

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace cli
