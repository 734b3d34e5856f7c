// The data size of a record in both its fields: the 32-bit dwDataSize where the size fits it (0xFFFFFFFF
// where not, as in an RF64 header) and the full ullDataSize.
#pragma once

#include <algorithm>

#include "record/SoundFileInfo.h"

inline void SetDataSize(CSoundFileInfo& info, unsigned long long bytes) {
    info.ullDataSize = bytes;
    info.dwDataSize = static_cast<DWORD>(std::min<unsigned long long>(bytes, 0xFFFFFFFFull));
}
