// IEEE float samples of WAV files as 16-bit PCM, the same way in every reader: scaled by 32767, rounded to
// the nearest value, clipped to the 16-bit range (a NaN reads as 0). Nominal float audio lies in [-1, 1].
#pragma once

#include <cmath>
#include <cstdint>

namespace riff {

inline std::int16_t FloatToPcm16(double x) {
    if (!(x == x)) return 0;
    const double scaled = std::nearbyint(x * 32767.0);
    if (scaled <= -32768.0) return -32768;
    if (scaled >= 32767.0) return 32767;
    return static_cast<std::int16_t>(scaled);
}

}  // namespace riff
