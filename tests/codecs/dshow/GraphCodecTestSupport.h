// Helpers of the graph codec tests: a record that owns its track list, a stop asked for from another
// thread, a message-box handler that keeps the texts shown, and track totals.
#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "codecs/base/ImportAudio.h"
#include "record/SoundFileInfo.h"
#include "support/RecordingWindow.h"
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
    std::vector<testsupport::RecordingWindow::Message> aborted;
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
