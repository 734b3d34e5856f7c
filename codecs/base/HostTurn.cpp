/*
 * Limits a host's pauses with a clock per thread, which starts at that thread's first call with a
 * window.
 */
#include "codecs/base/HostTurn.h"

#include <chrono>

#include "platform/win32/Sync.h"

void HostTurn::Give(CWnd* wnd) {
    if (!wnd) return;
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point last = Clock::now();
    if (Clock::now() - last < std::chrono::milliseconds(50)) return;
    Sleep(1);
    // Read again after the sleep, so the pause itself does not count as work.
    last = Clock::now();
}
