// A host window that records the messages it gets, and may act on one of them.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "platform/win32/Window.h"

namespace toolkittest {

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Message& o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

class CRecordingWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    std::vector<Message> Messages() const;
    std::vector<Message> Messages(UINT message) const;
    // Called for every message after it is recorded.
    std::function<void(const Message&)> onMessage;

private:
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
};

}  // namespace toolkittest
