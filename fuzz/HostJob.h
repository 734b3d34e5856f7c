// The calls a host makes on a file it was given, shared by the fuzz targets that go through the facade:
// open it, decode it into track files, save the tracks, and release the track list the host owns; or have it
// converted to WAV in one call.
#pragma once

#include <string>

#include "ProgressWindow.h"
#include "platform/win32/WinTypes.h"

namespace fuzzsupport {

struct SaveTarget {
    DWORD format = 0;       // 0: no save
    std::string name;       // file name inside the scratch folder
    unsigned rate = 0;      // 0: the source's
    unsigned channels = 0;  // 0: the source's
    unsigned bits = 0;      // 0: 16
    unsigned bitRate = 0;   // 0: the source's
};

// Opens path under the given name (its extension picks the codec), decodes it, and saves it as asked; the
// decode and the save report their progress to wnd when there is one, each as a bar of its own.
void RunHostJob(const std::string& path, const SaveTarget& save, CProgressWindow* wnd = nullptr);

// The MP3 codec loads the encoder library with every codec object and unloads it with the object. Held once
// by a target that encodes MP3, the library is loaded once per process instead of once per input, as in a
// host that keeps a codec object.
void HoldEncoderLibrary();

// The targets' host window, made on first use by the thread that runs the inputs.
CProgressWindow& ThreadWindow();

// Converts path, described by the host as of the given format, to the WAV file of that name inside the
// scratch folder through the facade's ConvertToWave.
void RunWaveConversion(const std::string& path, DWORD format, const std::string& name);

}  // namespace fuzzsupport
