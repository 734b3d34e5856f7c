// Little-endian fields of RIFF files, read and written byte by byte whatever the machine's byte order.
#pragma once

#include <bit>
#include <cstdint>
#include <vector>

#include "platform/win32/WinTypes.h"

namespace riff {

inline WORD GetLE16(const BYTE* p) { return static_cast<WORD>(p[0] | (p[1] << 8)); }

inline DWORD GetLE32(const BYTE* p) {
    return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
           (static_cast<DWORD>(p[3]) << 24);
}

inline void PutLE16(BYTE* p, DWORD value) {
    p[0] = static_cast<BYTE>(value);
    p[1] = static_cast<BYTE>(value >> 8);
}

inline void PutLE32(BYTE* p, DWORD value) {
    PutLE16(p, value);
    PutLE16(p + 2, value >> 16);
}

inline unsigned long long GetLE64(const BYTE* p) {
    return static_cast<unsigned long long>(GetLE32(p)) | (static_cast<unsigned long long>(GetLE32(p + 4)) << 32);
}

inline void PutLE64(BYTE* p, unsigned long long value) {
    PutLE32(p, static_cast<DWORD>(value));
    PutLE32(p + 4, static_cast<DWORD>(value >> 32));
}

// IEEE float samples of 4 and 8 bytes.
inline float GetLEFloat32(const BYTE* p) { return std::bit_cast<float>(static_cast<std::uint32_t>(GetLE32(p))); }

inline double GetLEFloat64(const BYTE* p) { return std::bit_cast<double>(static_cast<std::uint64_t>(GetLE64(p))); }

// Appends the low `bytes` bytes of value (1 to 4), lowest first.
inline void AppendLE(std::vector<BYTE>& out, DWORD value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace riff
