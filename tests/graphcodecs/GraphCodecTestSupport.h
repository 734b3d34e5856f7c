// Helpers of the graph codec tests: a record that owns its track list, a host window that records the
// messages it gets (sent or posted), a message-box handler that keeps the texts shown, and track totals.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codecs/base/ImportAudio.h"
#include "interface/SoundFileInfo.h"
#include "platform/win32/Window.h"
#include "tracks/TrackList.h"

namespace codectest {

struct Record : CSoundFileInfo {
    Record() = default;
    explicit Record(const std::string& path, const std::string& temp) {
        strFilePath = CString(path);
        strTempFolder = CString(temp);
    }
    ~Record() { delete pTrackList; }
    DWORD TrackFrames() const {
        DWORD n = 0;
        if (pTrackList)
            for (CTrack* t = pTrackList->GetFirst(); t; t = t->pNext) n += t->dwFrames;
        return n;
    }
};

class MessageLog : public CWnd {
public:
    struct Message {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_messages.push_back({message, wParam, lParam});
        }
        if (onMessage) onMessage(message);
        return 0;
    }
    // Called for every message after it is recorded.
    std::function<void(UINT message)> onMessage;
    // Runs the posted messages waiting for this thread.
    void Pump() {
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    std::vector<Message> Of(UINT message) const {
        std::lock_guard<std::mutex> guard(m_lock);
        std::vector<Message> out;
        for (const auto& m : m_messages)
            if (m.message == message) out.push_back(m);
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Message> m_messages;
};

// Calls the codec's SetStopProcess from a thread of its own as soon as Trigger is called.
class StopFromAnotherThread {
public:
    explicit StopFromAnotherThread(CImportAudio& codec);
    ~StopFromAnotherThread();
    void Trigger() { m_trigger.store(true); }

private:
    std::atomic<bool> m_trigger{false};
    std::thread m_thread;
};

// GetPCMData into tracks on an opened record, with a stop asked from another thread at the first progress
// message: the slot's result, how long it took, and the WM_IMPORT_ABORTED messages the window got.
struct StoppedDecode {
    int result = -1;
    std::chrono::milliseconds took{0};
    std::vector<MessageLog::Message> aborted;
};
StoppedDecode DecodeWithStop(CImportAudio& codec, CSoundFileInfo* info);

// Keeps the texts of the message boxes shown while it lives (and shows none).
class MessageBoxes {
public:
    MessageBoxes();
    ~MessageBoxes();
    std::vector<std::u16string> Texts() const;
};

}  // namespace codectest
