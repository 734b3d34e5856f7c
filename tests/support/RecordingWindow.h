// A host window for tests: it records every message its window procedure runs, and may act on each one.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/win32/Window.h"

namespace testsupport {

// Sent messages are recorded as they run; posted ones when the owning thread dispatches them (Pump). The
// record may be read from any thread while another one sends.
class RecordingWindow : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        bool operator==(const Message&) const = default;
    };

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Called for every message after it is recorded, on the thread that runs the window procedure.
    std::function<void(const Message&)> onMessage;

    // Runs the messages waiting for the calling thread's windows (sent ones, then the posted ones).
    void Pump();
    // Every message so far, in order; those with the number `message`.
    std::vector<Message> Messages() const;
    std::vector<Message> Messages(UINT message) const;

private:
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
};

}  // namespace testsupport
