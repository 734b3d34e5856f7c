// Helpers of the graph codec tests: a record that owns its track list, a message-box handler that keeps the
// texts shown, and track totals.
#pragma once

#include <string>
#include <vector>

#include "record/SoundFileInfo.h"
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

// Keeps the texts of the message boxes shown while it lives (and shows none).
class MessageBoxes {
public:
    MessageBoxes();
    ~MessageBoxes();
    std::vector<std::u16string> Texts() const;
};

}  // namespace codectest
