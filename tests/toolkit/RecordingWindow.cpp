// A host window that records every message it receives, for progress tests.
#include "toolkit/RecordingWindow.h"

namespace toolkittest {

LRESULT CRecordingWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const Message m{message, wParam, lParam};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(m);
    }
    if (onMessage) onMessage(m);
    return 0;
}

std::vector<Message> CRecordingWnd::Messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<Message> CRecordingWnd::Messages(UINT message) const {
    std::vector<Message> out;
    for (const auto& m : Messages())
        if (m.message == message) out.push_back(m);
    return out;
}

}  // namespace toolkittest
