// Host windows: sent and posted messages across threads and the message pump.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"

namespace {

// Records every message with the thread that ran its window procedure.
class RecordingWindow : public CWnd {
public:
    struct Entry {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        DWORD thread;
    };
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        entries.push_back({message, wParam, lParam, GetCurrentThreadId()});
        return static_cast<LRESULT>(wParam + lParam);
    }
    std::vector<Entry> entries;
};

TEST(Window, SendOnTheOwningThreadRunsAtOnce) {
    RecordingWindow w;
    EXPECT_EQ(SendMessageW(w.m_hWnd, WM_USER + 1, 2, 3), 5);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].thread, GetCurrentThreadId());
}

TEST(Window, SendFromAnotherThreadWaitsForTheOwnersPump) {
    RecordingWindow w;
    std::atomic<bool> returned{false};
    LRESULT result = 0;
    std::thread sender([&] {
        result = SendMessageW(w.m_hWnd, WM_USER + 2, 40, 2);
        returned = true;
    });
    // The sender must stay blocked until this thread pumps.
    Sleep(50);
    EXPECT_FALSE(returned.load());
    MSG msg{};
    while (!returned) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        Sleep(1);
    }
    sender.join();
    EXPECT_EQ(result, 42);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].thread, GetCurrentThreadId());
}

// A pump that waits with WaitMessage runs a sent message as soon as it is sent, and wakes for a posted one.
TEST(Window, WaitMessageWakesForSentAndPostedMessages) {
    RecordingWindow w;
    std::atomic<bool> sent{false};
    std::thread other([&] {
        Sleep(20);
        EXPECT_EQ(SendMessageW(w.m_hWnd, WM_USER + 4, 1, 1), 2);
        sent = true;
        PostMessageW(w.m_hWnd, WM_USER + 5, 0, 0);
    });
    MSG msg{};
    bool posted = false;
    while (!posted) {
        WaitMessage();
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageW(&msg);
            posted = posted || msg.message == WM_USER + 5;
        }
    }
    other.join();
    EXPECT_TRUE(sent.load());
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[0].message, WM_USER + 4u);
    // A message already waiting makes WaitMessage return at once.
    PostMessageW(w.m_hWnd, WM_USER + 6, 0, 0);
    EXPECT_TRUE(WaitMessage());
    EXPECT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // With nothing waiting, the timed wait gives up after its time.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    // A wait for sent messages only lets a posted one wait in the queue.
    PostMessageW(w.m_hWnd, WM_USER + 7, 0, 0);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE), WAIT_TIMEOUT);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_POSTMESSAGE), WAIT_OBJECT_0);
    std::thread sender([&] { SendMessageW(w.m_hWnd, WM_USER + 8, 0, 0); });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE), WAIT_OBJECT_0);
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    sender.join();
    EXPECT_EQ(w.entries.back().message, WM_USER + 7u);
}

TEST(Window, PostedMessagesArriveInOrderThroughThePump) {
    RecordingWindow w;
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) PostMessageW(w.m_hWnd, WM_USER + 3, static_cast<WPARAM>(i), 0);
    });
    poster.join();
    EXPECT_TRUE(w.entries.empty());  // nothing runs before the pump
    MSG msg{};
    EXPECT_TRUE(PeekMessageW(&msg, w.m_hWnd, 0, 0, PM_NOREMOVE));
    while (PeekMessageW(&msg, w.m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(w.entries.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(w.entries[i].wParam, static_cast<WPARAM>(i));
}

// A window that takes sent messages on the sender's thread answers without its owner pumping; what is
// posted to it still waits for the owner.
TEST(Window, AWindowThatRunsSentMessagesOnTheSenderNeedsNoPump) {
    RecordingWindow w;
    w.RunSentMessagesOnSender();
    LRESULT result = 0;
    DWORD senderThread = 0;
    std::thread sender([&] {
        senderThread = GetCurrentThreadId();
        result = SendMessageW(w.m_hWnd, WM_USER + 8, 40, 2);
        PostMessageW(w.m_hWnd, WM_USER + 9, 0, 0);
    });
    sender.join();  // would block forever if the send waited for this thread's pump
    EXPECT_EQ(result, 42);
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].thread, senderThread);
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    ASSERT_EQ(w.entries.size(), 2u);
    EXPECT_EQ(w.entries[1].message, WM_USER + 9u);
    EXPECT_EQ(w.entries[1].thread, GetCurrentThreadId());
}

// A window that also runs posted messages on the poster: the post runs inside PostMessageW on the posting
// thread, and nothing waits in the owner's queue.
TEST(Window, AWindowThatRunsPostedMessagesOnThePosterNeedsNoPump) {
    RecordingWindow w;
    w.RunPostedMessagesOnPoster();
    DWORD posterThread = 0;
    std::thread poster([&] {
        posterThread = GetCurrentThreadId();
        EXPECT_TRUE(PostMessageW(w.m_hWnd, WM_USER + 9, 3, 4));
    });
    poster.join();
    ASSERT_EQ(w.entries.size(), 1u);
    EXPECT_EQ(w.entries[0].message, WM_USER + 9u);
    EXPECT_EQ(w.entries[0].thread, posterThread);
    MSG msg{};
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the post also waited in the queue";
}

TEST(Window, NullAndDestroyedHandlesMeanNoMessage) {
    EXPECT_EQ(SendMessageW(nullptr, WM_USER, 1, 1), 0);
    EXPECT_FALSE(PostMessageW(nullptr, WM_USER, 1, 1));
    HWND stale = nullptr;
    {
        RecordingWindow w;
        stale = w.m_hWnd;
        EXPECT_TRUE(IsWindow(stale));
    }
    EXPECT_FALSE(IsWindow(stale));
    EXPECT_EQ(SendMessageW(stale, WM_USER, 1, 1), 0);
}

TEST(Window, GetMessageEndsOnQuit) {
    RecordingWindow w;
    std::thread poster([&] { PostMessageW(w.m_hWnd, WM_USER + 4, 9, 0); });
    poster.join();
    PostQuitMessage(0);
    MSG msg{};
    EXPECT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_USER + 4u);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
}

TEST(RuntimeClass, WindowCarriesItsClassName) {
    RecordingWindow w;
    EXPECT_STREQ(w.GetRuntimeClass()->m_lpszClassName, "CWnd");
    EXPECT_TRUE(w.IsKindOf(RUNTIME_CLASS(CObject)));
}

}  // namespace
