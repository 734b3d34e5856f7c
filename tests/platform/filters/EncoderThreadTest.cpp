// The encoder's thread and queue: order, completion, results, a full queue released by Quit, write failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/filters/EncoderThread.h"

namespace {

using filters::CEncoderThread;

// What the callbacks saw, on whichever thread ran them.
struct Sink {
    std::mutex lock;
    std::vector<BYTE> written;
    int completions = 0;
    bool wroteAfterCompletion = false;
    HRESULT completeResult = S_OK;
    HRESULT failWith = S_OK;  // a write that would pass `failAfter` bytes gives this (S_OK: none fails)
    std::size_t failAfter = 0;

    CEncoderThread::WriteFn Write() {
        return [this](const BYTE* data, std::size_t bytes) {
            std::lock_guard<std::mutex> guard(lock);
            if (completions) wroteAfterCompletion = true;
            if (FAILED(failWith) && written.size() + bytes > failAfter) return failWith;
            written.insert(written.end(), data, data + bytes);
            return S_OK;
        };
    }
    CEncoderThread::CompleteFn Complete() {
        return [this] {
            std::lock_guard<std::mutex> guard(lock);
            ++completions;
            return completeResult;
        };
    }
};

std::vector<BYTE> Ramp(std::size_t n) {
    std::vector<BYTE> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<BYTE>(i * 7 + i / 251);
    return v;
}

TEST(EncoderThread, WritesEverythingInOrderThenCompletesOnce) {
    for (const auto mode : {CEncoderThread::Mode::OwnThread, CEncoderThread::Mode::CallerThread}) {
        SCOPED_TRACE(mode == CEncoderThread::Mode::OwnThread ? "own thread" : "caller");
        Sink sink;
        CEncoderThread thread(2);
        EXPECT_EQ(thread.EndInputAndWait(), VFW_E_WRONG_STATE);  // not started
        ASSERT_EQ(thread.Start(sink.Write(), sink.Complete(), mode), S_OK);
        const std::vector<BYTE> input = Ramp(100000);
        // Pieces of changing sizes, many more than the queue holds.
        std::size_t at = 0;
        for (std::size_t n = 1; at < input.size(); n = n * 3 % 4099 + 1) {
            const std::size_t take = std::min(n, input.size() - at);
            ASSERT_EQ(thread.Put(input.data() + at, take), S_OK);
            at += take;
        }
        EXPECT_EQ(thread.EndInputAndWait(), S_OK);
        EXPECT_EQ(thread.EndInputAndWait(), S_FALSE);
        const BYTE late = 1;
        EXPECT_EQ(thread.Put(&late, 1), S_FALSE);
        thread.Join();
        EXPECT_EQ(sink.written, input);
        EXPECT_EQ(sink.completions, 1);
        EXPECT_FALSE(sink.wroteAfterCompletion);

        // A new run after Join; the completion's failure is EndInputAndWait's result, and an end of input
        // from the delivering side comes first here.
        Sink second;
        second.completeResult = E_FAIL;
        ASSERT_EQ(thread.Start(second.Write(), second.Complete(), mode), S_OK);
        ASSERT_EQ(thread.Put(input.data(), 10), S_OK);
        EXPECT_EQ(thread.EndInputAndWait(), E_FAIL);
        thread.EndInput();
        thread.Join();
        EXPECT_EQ(second.completions, 1);
        EXPECT_EQ(second.written, std::vector<BYTE>(input.begin(), input.begin() + 10));
    }
}

TEST(EncoderThread, QuitReleasesAPutWaitingOnAFullQueue) {
    // The writer holds on to its first chunk until released, so the queue fills up behind it.
    std::mutex lock;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> writes{0};
    CEncoderThread thread(2);
    ASSERT_EQ(thread.Start(
                  [&](const BYTE*, std::size_t) {
                      ++writes;
                      std::unique_lock<std::mutex> guard(lock);
                      cv.wait(guard, [&] { return release; });
                      return S_OK;
                  },
                  [] { return S_OK; }, CEncoderThread::Mode::OwnThread),
              S_OK);
    const BYTE b[4] = {1, 2, 3, 4};
    ASSERT_EQ(thread.Put(b, 4), S_OK);
    while (writes.load() == 0) std::this_thread::yield();
    ASSERT_EQ(thread.Put(b, 4), S_OK);
    ASSERT_EQ(thread.Put(b, 4), S_OK);
    auto blocked = std::async(std::launch::async, [&] { return thread.Put(b, 4); });
    EXPECT_EQ(blocked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    thread.Quit();
    EXPECT_EQ(blocked.get(), S_FALSE);
    {
        std::lock_guard<std::mutex> guard(lock);
        release = true;
    }
    cv.notify_all();
    thread.Join();
    // The chunk in hand was finished; the queued ones were dropped.
    EXPECT_EQ(writes.load(), 1);
    EXPECT_EQ(thread.EndInputAndWait(), VFW_E_WRONG_STATE);
}

TEST(EncoderThread, AWriteFailureEndsTheRunWithoutCompletion) {
    for (const auto mode : {CEncoderThread::Mode::OwnThread, CEncoderThread::Mode::CallerThread}) {
        SCOPED_TRACE(mode == CEncoderThread::Mode::OwnThread ? "own thread" : "caller");
        Sink sink;
        sink.failWith = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
        sink.failAfter = 1000;
        CEncoderThread thread(2);
        ASSERT_EQ(thread.Start(sink.Write(), sink.Complete(), mode), S_OK);
        const std::vector<BYTE> input = Ramp(600);
        // The failure reaches the delivering side at the latest a queue's length later.
        HRESULT hr = S_OK;
        for (int i = 0; i < 100 && hr == S_OK; ++i) {
            hr = thread.Put(input.data(), input.size());
            if (hr == S_OK && mode == CEncoderThread::Mode::OwnThread)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_WRITE_FAULT));
        EXPECT_EQ(thread.EndInputAndWait(), E_FAIL);
        thread.EndInput();
        thread.Join();
        EXPECT_EQ(sink.completions, 0);
        EXPECT_EQ(sink.written, input);  // the first piece; the second would pass the limit
    }
}

}  // namespace
