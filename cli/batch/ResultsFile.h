// The results manifest of a batch (--results FILE): one JSON object a line for each job, appended as the job
// ends, so that a catalogue can be checked without reading its files again. Several workers, on one machine
// or on many over a shared folder, may append to one file: each line goes in one write under an fcntl lock
// of the whole file (which NFS honours), so no line is ever split by another's, and a reader takes as records
// only the lines that end in a line break.
#pragma once

#include <string>
#include <vector>

#include "cli/Json.h"

namespace cli {

class ResultsFile {
public:
    ResultsFile() = default;
    ~ResultsFile();
    ResultsFile(const ResultsFile&) = delete;
    ResultsFile& operator=(const ResultsFile&) = delete;

    // Opens `path` for appending, making it when it is not there. An empty text on success, else the reason.
    std::string Open(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends `record` as one line. A last line left without its line break (by a writer that stopped in the
    // middle of it) is ended first, so that the new record stands on a line of its own. An empty text on
    // success, else the reason. One thread at a time.
    std::string Append(const Json& record);

private:
    int m_fd = -1;
};

// The records of a results file: every line that ends in a line break and holds a JSON object; a line cut
// short or damaged is left out. Empty when there is no such file.
std::vector<Json> ReadResults(const std::string& path);

}  // namespace cli
