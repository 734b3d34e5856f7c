// Sleep and critical sections (recursive, as on Windows).
#pragma once

#include <pthread.h>

#include "platform/win32/WinTypes.h"

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};

WINAPI_EXPORT void Sleep(DWORD milliseconds);
WINAPI_EXPORT void InitializeCriticalSection(CRITICAL_SECTION* cs);
// As InitializeCriticalSection, but reports failure (FALSE) instead of leaving the section unusable.
WINAPI_EXPORT BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD spinCount);
WINAPI_EXPORT void EnterCriticalSection(CRITICAL_SECTION* cs);
WINAPI_EXPORT void LeaveCriticalSection(CRITICAL_SECTION* cs);
WINAPI_EXPORT void DeleteCriticalSection(CRITICAL_SECTION* cs);
WINAPI_EXPORT DWORD GetCurrentThreadId();
// Milliseconds since an arbitrary start, wrapping at 2^32.
WINAPI_EXPORT DWORD GetTickCount();

namespace win32 {
// Holds a critical section for the lifetime of the guard.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CRITICAL_SECTION& cs) : m_cs(cs) { EnterCriticalSection(&m_cs); }
    ~CriticalSectionLock() { LeaveCriticalSection(&m_cs); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CRITICAL_SECTION& m_cs;
};
}  // namespace win32
