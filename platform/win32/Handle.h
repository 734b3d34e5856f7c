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

namespace win32 {

// Owns a handle and closes it when it leaves scope, or at Close. Null and INVALID_HANDLE_VALUE own nothing.
class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE h) : m_h(h) {}
    ~ScopedHandle() { Close(); }
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    bool Valid() const { return m_h != nullptr && m_h != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return m_h; }
    void Close() {
        if (Valid()) CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h;
};

}  // namespace win32
