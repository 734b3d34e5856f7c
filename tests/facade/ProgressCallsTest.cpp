// A host that takes progress as calls on the thread that runs the job, with no message pump on any thread:
// a window that runs sent and posted messages on the sender's thread, made on one thread, given to decodes
// and saves run on another (sending codecs and posting ones), gets every reading there, paced, never past
// its whole or backwards, and the last one done.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "facade/AudioImport.h"
#include "record/SoundFileInfo.h"
#include "support/MediaTools.h"
#include "support/TestFiles.h"
#include "tracks/TrackList.h"

namespace {

using testsupport::ScratchDir;

// The host's window, as the public header shows it, recording each call and the thread it came on.
class CProgressWindow final : public CWnd {
public:
    CProgressWindow() {
        RunSentMessagesOnSender();
        RunPostedMessagesOnPoster();
    }
    struct Call {
        std::thread::id thread;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        const std::lock_guard<std::mutex> lock(m_lock);
        calls.push_back({std::this_thread::get_id(), message, wParam, lParam});
        return 0;
    }
    std::vector<Call> Calls() {
        const std::lock_guard<std::mutex> lock(m_lock);
        return calls;
    }

private:
    std::mutex m_lock;
    std::vector<Call> calls;
};

// The source files: one read by a codec that posts its progress (MP3), one by a graph codec that sends it
// (M4A); 30 seconds each.
struct Source {
    const char* name;
    const char* codec;
};
const Source kSources[] = {{"in.mp3", "-c:a libmp3lame -b:a 128k"}, {"in.m4a", "-c:a aac -b:a 96k"}};
// The targets the decoded tracks are saved as: the MP3 codec posts, the WAV codec sends.
const struct {
    const char* name;
    DWORD format;
} kTargets[] = {{"out.mp3", AF_MP3}, {"out.wav", AF_WAV}};

// Checks the calls of one job, run on `worker` and taking `elapsed`.
void CheckJob(const std::vector<CProgressWindow::Call>& calls, std::thread::id worker,
              std::chrono::steady_clock::duration elapsed) {
    std::size_t readings = 0;
    double last = 0.0;
    for (const auto& c : calls) {
        EXPECT_EQ(c.thread, worker) << "a call on another thread than the job's";
        EXPECT_NE(c.message, WM_IMPORT_ABORTED);
        if (c.message != WM_IMPORT_PROGRESS) continue;
        ++readings;
        ASSERT_GT(c.wParam, 0u);
        const double share = static_cast<double>(c.lParam) / static_cast<double>(c.wParam);
        EXPECT_LE(share, 1.0) << c.lParam << " of " << c.wParam;
        EXPECT_GE(share, last) << c.lParam << " of " << c.wParam << " after a share of " << last;
        last = share;
    }
    ASSERT_GE(readings, 2u);
    EXPECT_EQ(last, 1.0) << "the last reading is the whole";
    // One reading per 5 ms at most, and a few the jobs give once (their first and last, the facade's end).
    const auto bound =
        static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 5 + 8);
    EXPECT_LE(calls.size(), bound);
}

TEST(ProgressCalls, DecodesAndSavesCallTheWindowOnTheJobsThread) {
    ScratchDir dir;
    for (const Source& source : kSources) {
        const std::string in = dir.file(source.name);
        ASSERT_TRUE(testsupport::Ffmpeg(testsupport::ToneInput(30, 44100, 2) + " " + source.codec + " " +
                                        testsupport::ShellQuote(in)));
        for (const auto& target : kTargets) {
            SCOPED_TRACE(std::string(source.name) + " -> " + target.name);
            CProgressWindow decodeWnd, saveWnd;  // made on this thread, which pumps nothing
            std::thread::id worker;
            std::chrono::steady_clock::duration decodeTime{}, saveTime{};
            int opened = 0, decoded = 0, saved = 0;
            std::thread job([&] {
                worker = std::this_thread::get_id();
                CAudioImport facade;
                CSoundFileInfo info;
                info.strFilePath = CString(in);
                info.strTempFolder = CString(dir.path().string());
                opened = facade.OpenFile(info.strFilePath, &info);
                if (!opened) return;
                auto start = std::chrono::steady_clock::now();
                decoded = facade.GetPCMData(&info, &decodeWnd);
                decodeTime = std::chrono::steady_clock::now() - start;
                std::unique_ptr<CTrackList> list(info.pTrackList);
                if (!decoded) return;
                CSoundFileInfo out = info;
                out.dwAudioFormat = target.format;
                out.dwBitRate = 128;
                out.strFilePath = CString(dir.file(target.name));
                start = std::chrono::steady_clock::now();
                saved = facade.SaveFile(&info, &out, &saveWnd);
                saveTime = std::chrono::steady_clock::now() - start;
            });
            job.join();
            ASSERT_EQ(opened, 1);
            ASSERT_EQ(decoded, 1);
            ASSERT_EQ(saved, 1);
            {
                SCOPED_TRACE("decode");
                CheckJob(decodeWnd.Calls(), worker, decodeTime);
            }
            {
                SCOPED_TRACE("save");
                CheckJob(saveWnd.Calls(), worker, saveTime);
            }
        }
    }
}

}  // namespace
