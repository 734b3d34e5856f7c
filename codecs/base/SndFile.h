// Sound files read through libsndfile. The file is opened here as a regular file and handed over as a
// descriptor: a FIFO or device is refused without blocking, and libsndfile's own limit on the length of a
// path does not apply.
#pragma once

#include <sndfile.h>

#include <memory>

#include "platform/win32/CString.h"

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Opens `path` for reading; `info` is zeroed first. Null on failure, and for a file that tells no channels
// or no sample rate.
SndFile OpenSndFile(const CString& path, SF_INFO& info);
