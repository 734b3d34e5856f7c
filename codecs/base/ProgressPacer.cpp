/*
 * Thins a job's progress messages by keeping the newest early reading in a single slot, which an
 * on-time reading supersedes and Flush, Now or the destructor delivers.
 */
#include "codecs/base/ProgressPacer.h"

#include <utility>

CProgressPacer::CProgressPacer(Delivery delivery, std::function<Clock::time_point()> now)
    : m_delivery(delivery), m_now(std::move(now)) {}

CProgressPacer::~CProgressPacer() { Flush(); }

void CProgressPacer::Reading(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!wnd) return;
    const Clock::time_point now = m_now();
    // With readings at 0, 3 and 6 ms, the first is delivered, the second held, and the third
    // delivered in place of the second.
    if (m_bDelivered && now - m_lastDelivery < kInterval) {
        m_bHeld = true;
        m_pHeldWnd = wnd;
        m_held = MSG{nullptr, message, wParam, lParam};
        return;
    }
    m_bHeld = false;
    m_lastDelivery = now;
    Deliver(wnd, message, wParam, lParam);
}

void CProgressPacer::Now(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Flush();
    if (!wnd) return;
    m_lastDelivery = m_now();
    Deliver(wnd, message, wParam, lParam);
}

void CProgressPacer::Flush() {
    if (!m_bHeld) return;
    // Lowered before the delivery, so a Flush reached while a sent message runs finds nothing to
    // deliver twice.
    m_bHeld = false;
    m_lastDelivery = m_now();
    Deliver(m_pHeldWnd, m_held.message, m_held.wParam, m_held.lParam);
}

void CProgressPacer::Deliver(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    m_bDelivered = true;
    if (m_delivery == Delivery::Post)
        win32::PostToWindow(wnd, message, wParam, lParam);
    else
        win32::SendToWindow(wnd, message, wParam, lParam);
}
