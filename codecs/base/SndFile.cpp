/*
 * Opens a sound file for reading; SF_TRUE makes libsndfile own the descriptor, so closing the
 * handle closes both.
 */
#include "codecs/base/SndFile.h"

#include "platform/win32/Files.h"

SndFile OpenSndFile(const CString& path, SF_INFO& info)
{
    info = SF_INFO{};
    const int fd = OpenRegularFileW(path);
    if (fd < 0) return nullptr;
    SndFile file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (file && (info.channels <= 0 || info.samplerate <= 0)) return nullptr;
    return file;
}
