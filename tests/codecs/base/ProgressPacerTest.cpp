// The pacer of progress: at most one reading per interval, the held one delivered at the end or before any
// other message, in order, whether posted or sent.
#include <gtest/gtest.h>

#include <vector>

#include "codecs/base/ProgressPacer.h"
#include "record/SoundFileInfo.h"

namespace {

using namespace std::chrono_literals;
using Clock = CProgressPacer::Clock;

struct Posted {
    UINT message;
    LPARAM lParam;
    bool operator==(const Posted&) const = default;
};

std::vector<Posted> Take(HWND hwnd) {
    std::vector<Posted> got;
    MSG msg;
    while (PeekMessageW(&msg, hwnd, 0, 0, PM_REMOVE)) got.push_back({msg.message, msg.lParam});
    return got;
}

TEST(ProgressPacer, PostsOneReadingPerIntervalAndTheLastAtTheEnd) {
    Clock::time_point now{};
    CProgressPacer pacer(CProgressPacer::Delivery::Post, [&] { return now; });
    CWnd wnd;
    // Readings 1 ms apart: the first goes, then one every 5 ms; the rest wait to be superseded.
    for (int i = 0; i <= 12; ++i) {
        pacer.Reading(&wnd, WM_IMPORT_PROGRESS, 1000, i);
        now += 1ms;
    }
    EXPECT_EQ(Take(wnd.m_hWnd),
              (std::vector<Posted>{{WM_IMPORT_PROGRESS, 0}, {WM_IMPORT_PROGRESS, 5}, {WM_IMPORT_PROGRESS, 10}}));
    pacer.Flush();
    EXPECT_EQ(Take(wnd.m_hWnd), (std::vector<Posted>{{WM_IMPORT_PROGRESS, 12}}));
    pacer.Flush();
    EXPECT_TRUE(Take(wnd.m_hWnd).empty()) << "nothing is held twice";
}

TEST(ProgressPacer, OtherMessagesComeAfterTheHeldReading) {
    Clock::time_point now{};
    CProgressPacer pacer(CProgressPacer::Delivery::Post, [&] { return now; });
    CWnd wnd;
    pacer.Reading(&wnd, WM_CONVERT_PROGRESS, 1000, 1);
    pacer.Reading(&wnd, WM_CONVERT_PROGRESS, 1000, 2);
    pacer.Now(&wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
    EXPECT_EQ(Take(wnd.m_hWnd),
              (std::vector<Posted>{{WM_CONVERT_PROGRESS, 1}, {WM_CONVERT_PROGRESS, 2}, {WM_IMPORT_ABORTED, -1}}));
}

// A window that records what it is sent, on its own thread: SendMessageW runs it at once.
class SentRecorder final : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        got.push_back({message, lParam});
        return 0;
    }
    std::vector<Posted> got;
};

TEST(ProgressPacer, SentReadingsArePacedAndTheHeldOneGoesWithThePacer) {
    Clock::time_point now{};
    SentRecorder wnd;
    {
        CProgressPacer pacer(CProgressPacer::Delivery::Send, [&] { return now; });
        pacer.Now(&wnd, WM_IMPORT_PROGRESS, 100, 0);
        for (int i = 1; i <= 7; ++i) {
            now += 1ms;
            pacer.Reading(&wnd, WM_IMPORT_PROGRESS, 100, i);
        }
        EXPECT_EQ(wnd.got, (std::vector<Posted>{{WM_IMPORT_PROGRESS, 0}, {WM_IMPORT_PROGRESS, 5}}));
        EXPECT_TRUE(Take(wnd.m_hWnd).empty()) << "nothing is posted";
    }
    EXPECT_EQ(wnd.got.back(), (Posted{WM_IMPORT_PROGRESS, 7})) << "the last reading is delivered when the pacer goes";
    EXPECT_EQ(wnd.got.size(), 3u);
}

}  // namespace
