// Conversions of computed times and frame positions to 32-bit counts, shared by the tracks and the list.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/win32/WinTypes.h"

namespace tracks {

// A double taken to 32 bits: truncated toward zero, then its low 32 bits (so -1 gives 0xFFFFFFFF, as a
// C cast on the original platform would). Values that are not finite give 0, and values past the 64-bit
// range are held at its ends, so no conversion is undefined.
inline DWORD ToDword(double value) {
    if (!std::isfinite(value)) return 0;
    constexpr double kLimit = 9.2e18;
    value = std::clamp(value, -kLimit, kLimit);
    return static_cast<DWORD>(static_cast<std::uint64_t>(static_cast<std::int64_t>(value)));
}

}  // namespace tracks
