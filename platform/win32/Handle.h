// Kernel object handles: every HANDLE of this platform points to a HandleObject, which CloseHandle destroys.
#pragma once

#include "platform/win32/WinTypes.h"

namespace win32 {

class HandleObject {
public:
    virtual ~HandleObject() = default;
};

}  // namespace win32

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

// Destroys the object behind a handle (a file, an event). Null and INVALID_HANDLE_VALUE give FALSE.
WINAPI_EXPORT BOOL CloseHandle(HANDLE handle);
