/*
 * Hands events from the threads that put them to those that get them, and keeps a waitable flag in
 * step with the queue. The queue's lock is taken before the handle's own lock, and nothing here
 * takes them the other way round.
 */
#include "platform/dshow/EventQueue.h"

#include <chrono>

namespace dshow {

bool CEventHandle::IsSignalled() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bSignalled;
}

bool CEventHandle::Wait(DWORD msTimeout) const {
    std::unique_lock<std::mutex> guard(m_lock);
    if (msTimeout == INFINITE) {
        m_cv.wait(guard, [this] { return m_bSignalled; });
        return true;
    }
    // Gives the state at the end of the wait, so a time-out of 0 just polls.
    return m_cv.wait_for(guard, std::chrono::milliseconds(msTimeout), [this] { return m_bSignalled; });
}

void CEventHandle::Set(bool signalled) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bSignalled = signalled;
    if (signalled) m_cv.notify_all();
}

void CEventQueue::Put(LONG code, LONG_PTR param1, LONG_PTR param2) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.push_back(Event{code, param1, param2});
    // Set inside the queue's lock: outside it, a Get could empty the queue first and leave the
    // handle signalled over nothing.
    m_handle.Set(true);
    m_cv.notify_one();
}

bool CEventQueue::Get(Event* event, DWORD msTimeout) {
    std::unique_lock<std::mutex> guard(m_lock);
    auto ready = [this] { return !m_events.empty(); };
    if (msTimeout == INFINITE) {
        m_cv.wait(guard, ready);
    } else if (!m_cv.wait_for(guard, std::chrono::milliseconds(msTimeout), ready)) {
        return false;
    }
    *event = m_events.front();
    m_events.pop_front();
    if (m_events.empty()) m_handle.Set(false);
    return true;
}

void CEventQueue::Clear() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_events.clear();
    m_handle.Set(false);
}

std::size_t CEventQueue::Size() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_events.size();
}

}  // namespace dshow
