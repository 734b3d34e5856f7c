// The graph's queue of events for the application: filled from any thread, emptied by GetEvent with a
// time-out. Its handle is signalled while events wait.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/dshow/GraphInterfaces.h"
#include "platform/win32/Handle.h"

namespace dshow {

// The handle that GetEventHandle gives: signalled while the queue holds events.
class CEventHandle final : public win32::HandleObject {
public:
    bool IsSignalled() const;
    // Waits until signalled or the time is up (INFINITE waits for ever); true when signalled.
    bool Wait(DWORD msTimeout) const;

private:
    friend class CEventQueue;
    void Set(bool signalled);

    mutable std::mutex m_lock;
    mutable std::condition_variable m_cv;
    bool m_bSignalled = false;
};

class CEventQueue {
public:
    struct Event {
        LONG code;
        LONG_PTR param1;
        LONG_PTR param2;
    };

    void Put(LONG code, LONG_PTR param1, LONG_PTR param2);
    // Takes the oldest event, waiting up to msTimeout (INFINITE waits for ever); false when none came.
    bool Get(Event* event, DWORD msTimeout);
    void Clear();
    std::size_t Size() const;
    HANDLE Handle() { return static_cast<win32::HandleObject*>(&m_handle); }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::deque<Event> m_events;
    CEventHandle m_handle;
};

}  // namespace dshow
