// Where runs of numbered names stand: for each folder, prefix and extension, the number of the last name a
// search found free, and how the folder looked once that name was created. A search that finds the folder
// as it left it starts at that number instead of at 00, so naming the n-th file of a run costs one look
// instead of n; any other change to the folder (a file deleted, a file made by other means, the folder made
// anew) sends the search back to 00, so it still finds the first free name. Per process and thread-safe.
#pragma once

#include <string>

namespace win32 {

class NameRuns {
public:
    // Number to start the search of the run at: the last name found when the folder has not changed since
    // that name was created through the file services, otherwise 0.
    static unsigned Resume(const std::string& folder, const std::string& prefix, const std::string& extension);
    // Notes that the search found the name `path`, numbered `number`, free.
    static void Found(const std::string& folder, const std::string& prefix, const std::string& extension,
                      unsigned number, const std::string& path);
    // The file services created `path`: if it is the last name a run found, the run notes how the folder
    // looks now, with its new file.
    static void Created(const std::string& path);
};

}  // namespace win32
