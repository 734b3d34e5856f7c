// COM initialisation, counted per thread.
#pragma once

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

// S_OK for the first call on a thread, S_FALSE for every further one; each needs its CoUninitialize.
WINAPI_EXPORT HRESULT CoInitializeEx(void* reserved, DWORD coInit);
WINAPI_EXPORT HRESULT CoInitialize(void* reserved);
WINAPI_EXPORT void CoUninitialize();

namespace com {
// How many CoInitializeEx calls of the calling thread are not yet matched by CoUninitialize.
WINAPI_EXPORT int InitCountOfThisThread();
}  // namespace com
