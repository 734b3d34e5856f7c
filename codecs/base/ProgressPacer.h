// Posted progress at a rate a window can take. A decode has a reading for every block it writes, thousands a
// second on a fast machine, and a posted message waits in the host's queue until its pump takes it: the queue
// then holds readings older than any screen shows. The pacer posts the first reading, then at most one per
// interval (5 ms: 200 a second); the newest reading held back is posted by Flush, or before any other
// message the job posts through the pacer, so the last reading a window gets is the last the job made and
// messages keep their order. Sent messages need no pacing: the window has run each before the job goes on.
#pragma once

#include <chrono>
#include <functional>

#include "platform/win32/Window.h"

class CProgressPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{5};

    // `now` reads the clock (tests give their own).
    explicit CProgressPacer(std::function<Clock::time_point()> now = Clock::now);

    // A progress reading: posted when the interval has passed since the last one posted, else held.
    void PostReading(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Any other message (a step, a stop): the held reading first, then the message.
    void PostNow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // The end of the job: posts the held reading, if any.
    void Flush();

private:
    std::function<Clock::time_point()> m_now;
    bool m_bPosted = false;
    Clock::time_point m_lastPost{};
    bool m_bHeld = false;
    MSG m_held{};
    CWnd* m_pHeldWnd = nullptr;
};
