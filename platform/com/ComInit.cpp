/*
 * Counts initialisations in a thread-local integer; an uninitialise with no matching initialise
 * leaves it at zero instead of going negative.
 */
#include "platform/com/ComInit.h"

namespace {
thread_local int t_initCount = 0;
}

HRESULT CoInitializeEx(void*, DWORD) { return t_initCount++ == 0 ? S_OK : S_FALSE; }

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
    if (t_initCount > 0) --t_initCount;
}

namespace com {
int InitCountOfThisThread() { return t_initCount; }
}  // namespace com
