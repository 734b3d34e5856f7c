// Progress at a rate a window can take. A job has a reading for every block it writes, thousands a second on
// a fast machine: a posted message waits in the host's queue until its pump takes it, so the queue holds
// readings older than any screen shows, and a sent one costs the job a call into the window (two thread
// switches when the window's thread runs it) for a bar that moves a pixel a second. The pacer delivers the
// first reading, then at most one per interval (5 ms: 200 a second); the newest reading held back is
// delivered by Flush (or when the pacer goes), or before any other message the job gives through the pacer,
// so the last reading a window gets is the last the job made and messages keep their order. The readings
// delivered are readings the job made, in its order: a bar that never passes its whole and never goes back
// stays so.
#pragma once

#include <chrono>
#include <functional>

#include "platform/win32/Window.h"

class CProgressPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kInterval{5};
    // How the messages reach the window: posted to its queue, or sent (the window has run each before the
    // job goes on).
    enum class Delivery { Post, Send };

    // `now` reads the clock (tests give their own).
    explicit CProgressPacer(Delivery delivery = Delivery::Post, std::function<Clock::time_point()> now = Clock::now);
    ~CProgressPacer();
    CProgressPacer(const CProgressPacer&) = delete;
    CProgressPacer& operator=(const CProgressPacer&) = delete;

    // A progress reading: delivered when the interval has passed since the last one delivered, else held.
    void Reading(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Any other message (a step, a stop, a job's first or last reading): the held reading first, then the
    // message.
    void Now(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Delivers the held reading, if any.
    void Flush();

private:
    void Deliver(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);

    Delivery m_delivery;
    std::function<Clock::time_point()> m_now;
    bool m_bDelivered = false;
    Clock::time_point m_lastDelivery{};
    bool m_bHeld = false;
    MSG m_held{};
    CWnd* m_pHeldWnd = nullptr;
};
