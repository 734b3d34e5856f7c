// The bridge between tracks and WAV files: LoadWaveIntoTracks and WriteTracksToWave.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "codecs/base/TrackFileBridge.h"
#include "support/GraphTestHelpers.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using graphtest::ReadWav;
using graphtest::WavFile;
using testsupport::RecordingWindow;
using testsupport::ScratchDir;
using Message = testsupport::RecordingWindow::Message;

// WPARAM is unsigned, so the cast turns -1 into the all-ones value that the abort message carries
// there; LPARAM is signed and is compared with a plain -1.
constexpr WPARAM kMinusOne = static_cast<WPARAM>(-1);

// What a load needs: a scratch folder, a stop flag, an empty record and a window that keeps the
// messages it gets. The temp folder points into dir, so the track files land there. dir is
// declared first and is therefore destroyed last, after the destructor body has deleted the tracks
// that refer to files in it.
struct Loader {
    ScratchDir dir;
    std::atomic<int> stop{0};
    CSoundFileInfo info;
    RecordingWindow wnd;
    Loader() { info.strTempFolder = dir.path().string(); }
    ~Loader() {
        delete info.pTrackList;
        info.pTrackList = nullptr;
    }
};

// Reads a whole track back as interleaved samples. The buffer holds frames times channels values,
// while the range passed to Get16PCMSamples is in frames: 100000 stereo frames fill 200000 values.
std::vector<std::int16_t> TrackSamples(CTrack* track) {
    std::vector<std::int16_t> s(static_cast<std::size_t>(track->dwFrames) * track->dwChannels);
    track->Get16PCMSamples(reinterpret_cast<BYTE*>(s.data()), 0, track->dwFrames);
    return s;
}

// The cut comes at 100 seconds' worth of frames: at 1000 Hz, 100000 frames give one track, and
// 100001 give one of 100000 and one of a single frame.
TEST(LoadWaveIntoTracks, ExactlyOneHundredSecondsIsOneTrackAndOneFrameMoreIsTwo) {
    const int rate = 1000;  // a low rate keeps 100 seconds small
    for (int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        Loader l;
        const std::string wav = l.dir.file("decoded.wav");
        const std::size_t frames = static_cast<std::size_t>(rate) * 100 + static_cast<std::size_t>(extra);
        const auto samples = testsupport::SineTone(rate, 2, frames, 30, 0.5);
        testsupport::WriteTestWav(wav, rate, 2, 16, samples);
        ASSERT_EQ(CTrackFileBridge::LoadWaveIntoTracks(wav.c_str(), &l.info, l.stop, &l.wnd), S_OK);
        ASSERT_NE(l.info.pTrackList, nullptr);
        ASSERT_EQ(l.info.pTrackList->GetCount(), 1 + extra);
        CTrack* first = l.info.pTrackList->GetFirst();
        EXPECT_EQ(first->dwFrames, 100000u);
        EXPECT_EQ(first->dwFileFrames, 100000u);
        EXPECT_EQ(first->dwSampleRate, 1000u);
        // The samples start right after a plain WAV header: 12 bytes of RIFF and WAVE, 24 of the
        // format chunk and 8 of the data chunk's head.
        EXPECT_EQ(first->dwDataOffset, 44u);
        EXPECT_EQ(first->strFileName.ToUtf8(), l.dir.file("wav00.tmp"));
        // Joining the tracks and comparing with the source shows that no frame is lost, repeated
        // or reordered at the cut.
        std::vector<std::int16_t> joined = TrackSamples(first);
        if (extra) {
            CTrack* second = first->pNext;
            EXPECT_EQ(second->dwFrames, 1u);
            EXPECT_EQ(second->strFileName.ToUtf8(), l.dir.file("wav01.tmp"));
            const auto tail = TrackSamples(second);
            joined.insert(joined.end(), tail.begin(), tail.end());
        }
        EXPECT_EQ(joined, samples);
        // The track files are WAV files of their own.
        WavFile w = ReadWav(l.dir.file("wav00.tmp"));
        EXPECT_EQ(w.bits, 16);
        EXPECT_EQ(w.channels, 2);
        // The record describes the file.
        EXPECT_EQ(l.info.dwFrames, frames);
        EXPECT_EQ(l.info.wSampleRate, 1000);
        EXPECT_EQ(l.info.wChannels, 2);
        // Two channels of 2 bytes make a 4-byte frame, and 1000 of those a second make the 4000
        // bytes below.
        EXPECT_EQ(l.info.wfx.nBlockAlign, 4);
        EXPECT_EQ(l.info.wfx.nAvgBytesPerSec, 4000u);
        EXPECT_EQ(l.info.wfx.wBitsPerSample, 16);
        // Just one progress message is expected, with two tracks as with one, and both its
        // parameters hold the file's whole frame count.
        EXPECT_EQ(l.wnd.Messages(), (std::vector<Message>{{WM_IMPORT_PROGRESS, frames, static_cast<LPARAM>(frames)}}));
    }
}

TEST(LoadWaveIntoTracks, AppendsToTheTracksThereAre) {
    Loader l;
    const std::string wav = l.dir.file("decoded.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 8000, 440, 0.5));
    // A record already in use: it has a list with one track and a sample buffer. The load has to
    // keep the list, put its track behind the old one and leave pData null. The window is null
    // here, so a load also has to work without one.
    l.info.pTrackList = new CTrackList();
    l.info.pTrackList->Add(new CTrack(&l.info, "/elsewhere/old.tmp"));
    l.info.pData = new BYTE[16];
    ASSERT_EQ(CTrackFileBridge::LoadWaveIntoTracks(wav.c_str(), &l.info, l.stop, nullptr), S_OK);
    EXPECT_EQ(l.info.pData, nullptr);
    ASSERT_EQ(l.info.pTrackList->GetCount(), 2);
    EXPECT_EQ(l.info.pTrackList->GetFirst()->strFileName.ToUtf8(), "/elsewhere/old.tmp");
}

// Neither 100 bytes without a RIFF header nor a missing file may leave a trace: no list is created
// and no message is sent.
TEST(LoadWaveIntoTracks, UnreadableFileChangesNothing) {
    Loader l;
    testsupport::WriteBytes(l.dir.file("junk.wav"), std::vector<std::uint8_t>(100, 3));
    EXPECT_EQ(CTrackFileBridge::LoadWaveIntoTracks(l.dir.file("junk.wav").c_str(), &l.info, l.stop, &l.wnd), E_FAIL);
    EXPECT_EQ(CTrackFileBridge::LoadWaveIntoTracks(l.dir.file("missing.wav").c_str(), &l.info, l.stop, &l.wnd), E_FAIL);
    EXPECT_EQ(l.info.pTrackList, nullptr);
    EXPECT_TRUE(l.wnd.Messages().empty());
    // The file is missing here too, so getting E_POINTER instead of E_FAIL shows that the null
    // record is noticed before the file matters.
    EXPECT_EQ(CTrackFileBridge::LoadWaveIntoTracks(l.dir.file("missing.wav").c_str(), nullptr, l.stop, &l.wnd),
              E_POINTER);
}

TEST(LoadWaveIntoTracks, StopRequestKeepsTheTracksMadeSoFar) {
    Loader l;
    const std::string wav = l.dir.file("decoded.wav");
    // 250000 frames would make three tracks, of 100000, 100000 and 50000 frames.
    testsupport::WriteTestWav(wav, 1000, 1, 16, testsupport::SineTone(1000, 1, 250000, 30, 0.5));
    l.info.pTrackList = new CTrackList();
    l.info.pTrackList->Add(new CTrack(&l.info, "/elsewhere/old.tmp"));
    // The flag is up before the load starts, so no new track is added, the old one stays, and the
    // abort message is the only one sent.
    l.stop = 1;
    EXPECT_EQ(CTrackFileBridge::LoadWaveIntoTracks(wav.c_str(), &l.info, l.stop, &l.wnd), E_ABORT);
    EXPECT_EQ(l.info.pTrackList->GetCount(), 1);
    EXPECT_EQ(l.wnd.Messages(), (std::vector<Message>{{WM_IMPORT_ABORTED, kMinusOne, -1}}));
}

TEST(LoadWaveIntoTracks, AShortFileMakesTracksOfWhatItHas) {
    // The header promises more frames than the file holds: every track covers frames that are there.
    Loader l;
    const std::string wav = l.dir.file("decoded.wav");
    testsupport::WriteTestWav(wav, 1000, 1, 16, testsupport::SineTone(1000, 1, 150000, 30, 0.5));
    auto bytes = testsupport::ReadBytes(wav);
    // Keeps the 44-byte header and 120000 mono frames of 2 bytes; the header still announces
    // 150000.
    bytes.resize(44 + 2 * 120000);
    testsupport::WriteBytes(wav, bytes);
    const HRESULT result = CTrackFileBridge::LoadWaveIntoTracks(wav.c_str(), &l.info, l.stop, nullptr);
    ASSERT_NE(l.info.pTrackList, nullptr);
    DWORD frames = 0;
    // With the cut at 100000 frames, 120000 split into 100000 and 20000. A track without frames
    // would fail here even if the sum were right.
    for (CTrack* t = l.info.pTrackList->GetFirst(); t; t = t->pNext) {
        EXPECT_GT(t->dwFrames, 0u);
        frames += t->dwFrames;
    }
    EXPECT_EQ(frames, 120000u);
    // libsndfile takes the shorter length as the file's, so the load is whole.
    EXPECT_EQ(l.info.dwFrames, 120000u);
    EXPECT_EQ(result, S_OK);
}

// What a write needs: src gives the output's channels and rate, dst holds the track list and the
// frame count at which writing ends, and all keeps the samples of every track in order for
// comparison.
struct Writer {
    ScratchDir dir;
    std::atomic<int> stop{0};
    CSoundFileInfo src, dst;
    RecordingWindow wnd;
    std::vector<std::int16_t> all;

    // dst gets `count` tracks of `frames` frames each, made by loading a WAV file.
    Writer(int count, DWORD frames, int channels = 2) {
        src.wChannels = static_cast<WORD>(channels);
        src.wSampleRate = 1000;
        src.strTempFolder = dir.path().string();
        all = testsupport::SineTone(1000, channels, static_cast<std::size_t>(frames) * count, 30, 0.5);
        for (int i = 0; i < count; ++i) {
            // Part i takes its own slice of all: with 1500 stereo frames a part, part 1 covers
            // values 3000 to 5999. A part of up to 100 seconds becomes one track, so count parts
            // give count tracks.
            const std::string part = dir.file("part" + std::to_string(i) + ".wav");
            testsupport::WriteTestWav(part, 1000, channels, 16,
                                      std::vector<std::int16_t>(all.begin() + i * frames * channels,
                                                                all.begin() + (i + 1) * frames * channels));
            dst.strTempFolder = src.strTempFolder;
            // Each load appends to dst's list, which keeps the parts in order. EXPECT is used
            // because gtest's ASSERT macros return from the function and cannot stand in a
            // constructor.
            EXPECT_EQ(CTrackFileBridge::LoadWaveIntoTracks(part.c_str(), &dst, stop, nullptr), S_OK);
        }
        // Set to the total of all parts, since a write stops by this count and not by the end of
        // the list alone.
        dst.dwFrames = frames * count;
    }
    // Only dst ever gets a track list; src carries just the format and the temp folder.
    ~Writer() { delete dst.pTrackList; }
};

TEST(WriteTracksToWave, WritesTheTracksInListOrder) {
    Writer w(3, 1500);
    const std::string out = w.dir.file("out.wav");
    ASSERT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, out.c_str(), w.stop, &w.wnd), S_OK);
    WavFile f = ReadWav(out);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.rate, 1000);
    EXPECT_EQ(f.bits, 16);
    EXPECT_EQ(f.dataSize, 3u * 1500 * 4);
    // The RIFF size leaves out its own 8-byte head, so it is the 44-byte header less 8, plus 18000
    // bytes of data: 18036.
    EXPECT_EQ(f.riffSize, 36 + f.dataSize);
    EXPECT_EQ(std::memcmp(f.data.data(), w.all.data(), f.data.size()), 0);
    EXPECT_EQ(w.dst.dwDataSize, f.dataSize);
    EXPECT_TRUE(w.wnd.Messages().empty());
}

// Tracks are written whole: after the first, 1500 frames are still short of 1501, so the second
// goes out in full and the third is skipped. The file holds 3000 frames, not 1501.
TEST(WriteTracksToWave, StopsAfterTheTrackThatReachesTheFrameCount) {
    Writer w(3, 1500);
    w.dst.dwFrames = 1501;  // reached within the second track
    const std::string out = w.dir.file("out.wav");
    ASSERT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, out.c_str(), w.stop, nullptr), S_OK);
    EXPECT_EQ(ReadWav(out).dataSize, 2u * 1500 * 4);
}

// A count of zero is reached before the first track, so the two tracks in the list add nothing,
// yet the write succeeds and leaves a valid empty WAV file.
TEST(WriteTracksToWave, ZeroFramesWritesOnlyTheHeader) {
    Writer w(2, 100);
    w.dst.dwFrames = 0;
    const std::string out = w.dir.file("out.wav");
    ASSERT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, out.c_str(), w.stop, nullptr), S_OK);
    WavFile f = ReadWav(out);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.fileSize, 44u);
    EXPECT_EQ(f.dataSize, 0u);
    EXPECT_EQ(f.riffSize, 36u);
}

TEST(WriteTracksToWave, RefusesWhatItCannotWrite) {
    Writer w(1, 100);
    const std::string out = w.dir.file("out.wav");
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(nullptr, &w.dst, out.c_str(), w.stop, nullptr), E_FAIL);
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, nullptr, out.c_str(), w.stop, nullptr), E_FAIL);
    // Two kinds of nothing to write are refused: a record without a list, then one whose list has
    // no tracks. A null record gives E_FAIL here, whereas a load answers it with E_POINTER.
    CSoundFileInfo empty;
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &empty, out.c_str(), w.stop, nullptr), E_FAIL);
    empty.pTrackList = new CTrackList();
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &empty, out.c_str(), w.stop, nullptr), E_FAIL);
    delete empty.pTrackList;
    empty.pTrackList = nullptr;
    EXPECT_EQ(
        CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, w.dir.file("no/such/dir/out.wav").c_str(), w.stop, nullptr),
        E_FAIL);
    // Tracks of another channel count than the file's would not fit its frames.
    w.src.wChannels = 1;
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, out.c_str(), w.stop, nullptr), E_FAIL);
}

// A track whose file is gone or shorter than the track claims would be written as silence: the write fails
// instead, and what it had written is not left as a finished file.
TEST(WriteTracksToWave, ATrackThatCannotDeliverItsFramesFailsTheWrite) {
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "cut");
        Writer w(2, 1500);
        // The second track is the damaged one, so a good track comes before the failure. Halving
        // its file takes 6044 bytes to 3022, which leaves fewer than the 1500 frames the track
        // still claims.
        const std::string second = w.dst.pTrackList->GetFirst()->pNext->strFileName.ToUtf8();
        if (removed)
            std::filesystem::remove(second);
        else
            std::filesystem::resize_file(second, std::filesystem::file_size(second) / 2);
        const std::string out = w.dir.file("out.wav");
        EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, out.c_str(), w.stop, nullptr), E_FAIL);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// With the flag raised beforehand, the write returns E_ABORT and sends the same single abort
// message as a stopped load.
TEST(WriteTracksToWave, StopRequestGivesZeroAndTheAbortMessage) {
    Writer w(2, 100);
    w.stop = 1;
    EXPECT_EQ(CTrackFileBridge::WriteTracksToWave(&w.src, &w.dst, w.dir.file("out.wav").c_str(), w.stop, &w.wnd),
              E_ABORT);
    EXPECT_EQ(w.wnd.Messages(), (std::vector<Message>{{WM_IMPORT_ABORTED, kMinusOne, -1}}));
}

}  // namespace
