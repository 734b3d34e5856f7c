// Shared by the WAV codec tests: the progress a recording window got, a host's decoded session, readers for
// track and WAV files, and a builder of WAV bytes with chosen header fields for malformed inputs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "facade/AudioImport.h"
#include "record/SoundFileInfo.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace wavtest {

// The (total, done) pairs of the progress messages a window got; any other message fails the test.
inline std::vector<std::pair<WPARAM, LPARAM>> ProgressOf(const testsupport::RecordingWindow& wnd) {
    std::vector<std::pair<WPARAM, LPARAM>> progress;
    for (const auto& m : wnd.Messages()) {
        EXPECT_EQ(m.message, WM_IMPORT_PROGRESS);
        progress.emplace_back(m.wParam, m.lParam);
    }
    return progress;
}

// A decoded file as a host holds it: the record, its list (owned here) and a facade.
struct Session {
    CAudioImport facade;
    CSoundFileInfo info;
    std::unique_ptr<CTrackList> list;

    bool Open(const std::string& path, const std::string& temp) {
        info.strFilePath = CString(path);
        info.strTempFolder = CString(temp);
        const bool ok = facade.OpenFile(info.strFilePath, &info) == 1 && facade.GetPCMData(&info, nullptr) == 1;
        list.reset(info.pTrackList);
        return ok;
    }
    // A target record for a WAV save of this session's tracks.
    CSoundFileInfo Target(const std::string& path) const {
        CSoundFileInfo target = info;
        target.dwAudioFormat = AF_WAV;
        target.strFilePath = CString(path);
        return target;
    }
    // The same at another rate, held in both of the record's rate fields.
    CSoundFileInfo Target(const std::string& path, DWORD rate) const {
        CSoundFileInfo target = Target(path);
        target.wSampleRate = static_cast<WORD>(rate);
        target.wfx.nSamplesPerSec = rate;
        return target;
    }
};

inline std::vector<std::int16_t> Shorts(const std::vector<std::uint8_t>& bytes, std::size_t from = 0) {
    std::vector<std::int16_t> out((bytes.size() - from) / 2);
    std::memcpy(out.data(), bytes.data() + from, out.size() * 2);
    return out;
}

// Every sample of a track list's timeline, through the tracks' own reads.
inline std::vector<std::int16_t> Timeline(const CTrackList& list) {
    std::vector<std::int16_t> out;
    for (CTrack* t = list.GetFirst(); t; t = t->pNext) {
        std::vector<std::int16_t> part(static_cast<std::size_t>(t->dwFrames) * t->dwChannels);
        t->Get16PCMSamples(reinterpret_cast<BYTE*>(part.data()), 0, t->dwFrames);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

inline void PutLE(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A 16-bit PCM WAV file with every header field open to change.
struct WavBytes {
    std::uint32_t riffSize = 0;  // 0: computed
    std::uint32_t fmtSize = 16;
    std::uint16_t tag = 1;
    std::uint16_t channels = 2;
    std::uint32_t rate = 8000;
    std::uint16_t bits = 16;
    std::uint32_t dataSize = 0;  // 0: the data's own size
    std::vector<std::uint8_t> data;

    std::vector<std::uint8_t> Build() const {
        std::vector<std::uint8_t> fmt;
        PutLE(fmt, tag, 2);
        PutLE(fmt, channels, 2);
        PutLE(fmt, rate, 4);
        PutLE(fmt, rate * channels * bits / 8, 4);
        PutLE(fmt, channels * bits / 8, 2);
        PutLE(fmt, bits, 2);
        fmt.resize(std::min<std::size_t>(fmtSize, 4096), 0);
        std::vector<std::uint8_t> out = {'R', 'I', 'F', 'F'};
        const std::uint32_t size = dataSize ? dataSize : static_cast<std::uint32_t>(data.size());
        PutLE(out, riffSize ? riffSize : static_cast<std::uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
        out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        PutLE(out, fmtSize, 4);
        out.insert(out.end(), fmt.begin(), fmt.end());
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        PutLE(out, size, 4);
        out.insert(out.end(), data.begin(), data.end());
        return out;
    }
};

}  // namespace wavtest
