// The recording host window of the tests: the record under its lock, the pump and the filter by number.
#include "support/RecordingWindow.h"

namespace testsupport {

LRESULT RecordingWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    const Message m{message, wParam, lParam};
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_messages.push_back(m);
    }
    if (onMessage) onMessage(m);
    return 0;
}

void RecordingWindow::Pump() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

std::vector<RecordingWindow::Message> RecordingWindow::Messages() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_messages;
}

std::vector<RecordingWindow::Message> RecordingWindow::Messages(UINT message) const {
    std::vector<Message> out;
    for (const auto& m : Messages())
        if (m.message == message) out.push_back(m);
    return out;
}

}  // namespace testsupport
