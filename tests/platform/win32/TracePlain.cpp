// The exits of TraceExits.inc as a build without SONVEY_TRACE compiles them.
#undef SONVEY_TRACE

#include "platform/com/HResult.h"
#include "platform/win32/Trace.h"

namespace plain {
#include "tests/platform/win32/TraceExits.inc"
}  // namespace plain
