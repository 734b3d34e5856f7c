// The calls a host makes on a file it was given, shared by the fuzz targets that go through the facade:
// open it, decode it into track files, save the tracks, and release the track list the host owns; or have it
// converted to WAV in one call.
#pragma once

#include <string>

#include "platform/win32/WinTypes.h"

namespace fuzzsupport {

struct SaveTarget {
    DWORD format = 0;       // 0: no save
    std::string name;       // file name inside the scratch folder
    unsigned rate = 0;      // 0: the source's
    unsigned channels = 0;  // 0: the source's
    unsigned bits = 0;      // 0: 16
};

// Opens path under the given name (its extension picks the codec), decodes it, and saves it as asked.
void RunHostJob(const std::string& path, const SaveTarget& save);

// Converts path, described by the host as of the given format, to the WAV file of that name inside the
// scratch folder through the facade's ConvertToWave.
void RunWaveConversion(const std::string& path, DWORD format, const std::string& name);

}  // namespace fuzzsupport
