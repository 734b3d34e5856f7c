#include "codecs/base/ProgressPacer.h"

#include <utility>

CProgressPacer::CProgressPacer(std::function<Clock::time_point()> now) : m_now(std::move(now)) {}

void CProgressPacer::PostReading(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!wnd) return;
    const Clock::time_point now = m_now();
    if (m_bPosted && now - m_lastPost < kInterval) {
        m_bHeld = true;
        m_pHeldWnd = wnd;
        m_held = MSG{nullptr, message, wParam, lParam};
        return;
    }
    m_bHeld = false;
    m_bPosted = true;
    m_lastPost = now;
    win32::PostToWindow(wnd, message, wParam, lParam);
}

void CProgressPacer::PostNow(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Flush();
    win32::PostToWindow(wnd, message, wParam, lParam);
}

void CProgressPacer::Flush() {
    if (!m_bHeld) return;
    m_bHeld = false;
    m_bPosted = true;
    m_lastPost = m_now();
    win32::PostToWindow(m_pHeldWnd, m_held.message, m_held.wParam, m_held.lParam);
}
