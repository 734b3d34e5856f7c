// A host window for tests: it records every message its window procedure runs, and may act on each one.
#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "codecs/base/ProgressPacer.h"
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

// What a slow host's window does with each message (as onMessage): takes the progress pacer's interval, so
// that every reading a job makes is due when it comes and a sent one is never held back.
inline void TakeThePacersInterval() { std::this_thread::sleep_for(CProgressPacer::kInterval); }

// True when `got` is what a job whose progress is paced delivers of the readings `made`: the first and the
// last of them, and between those some of the others in their order. Which ones depends on the clock; a
// host whose window takes the pacer's interval over each sent message gets them all.
template <typename T>
bool IsPacedFrom(const std::vector<T>& got, const std::vector<T>& made) {
    if (got.empty() || made.empty() || got.front() != made.front() || got.back() != made.back()) return false;
    std::size_t at = 0;
    for (const T& reading : got) {
        while (at < made.size() && made[at] != reading) ++at;
        if (at == made.size()) return false;
        ++at;
    }
    return true;
}

}  // namespace testsupport
