// Where runs of numbered names stand: for each folder, prefix and extension, the number of the last name a
// search found free. A search for the first free name of a run starts there instead of at 00, so naming the
// n-th file of a run costs one look instead of n. The record is per process and thread-safe.
#pragma once

#include <string>

namespace win32 {

class NameRuns {
public:
    // Number to start the search of the run at: the last name found, or 0 for a run not seen yet or one
    // whose folder is no longer the same folder (removed and made again).
    static unsigned Resume(const std::string& folder, const std::string& prefix, const std::string& extension);
    // Notes that the search found `number` free.
    static void Found(const std::string& folder, const std::string& prefix, const std::string& extension,
                      unsigned number);
    // A file was deleted: if it was a name of a recorded run below where the run stands, the run goes back to
    // it, so that the first free name is found again.
    static void Deleted(const std::string& path);
};

}  // namespace win32
