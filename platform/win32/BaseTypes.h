// The Windows base types, the wave-format record and the few constants that the library's hosts use.
//
// BOOL is win32::BOOL, brought into the global namespace unless the host defines SONVEY_NO_GLOBAL_BOOL
// before including a header of the library: X11's <X11/Xmd.h> declares a BOOL of its own (an unsigned
// char), and a host that includes both spells the library's one win32::BOOL. The public headers spell it
// so themselves.
#pragma once

#include <cstddef>
#include <cstdint>

// Visibility of the platform layer's own exported names (the host sees them through the umbrella header).
#define WINAPI_EXPORT __attribute__((visibility("default")))

namespace win32 {
using BOOL = int;
}  // namespace win32

#ifndef SONVEY_NO_GLOBAL_BOOL
using win32::BOOL;
#endif
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using HANDLE = void*;

struct HWND__;
using HWND = HWND__*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define WM_USER 0x0400u

#define WAVE_FORMAT_PCM 1

#pragma pack(push, 1)
// The Windows wave-format record: 18 bytes, no padding.
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX is 18 bytes");
