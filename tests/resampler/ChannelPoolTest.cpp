// The resampler's channel threads: every task of every round runs once, however quickly the rounds follow.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "resampler/ChannelPool.h"

namespace {

// With threads that spin while they wait (as many threads as processors or fewer) and with threads that
// sleep at once (more threads than processors).
TEST(ChannelPool, EveryTaskOfEveryRoundRunsOnce) {
    for (const auto& [threads, processors] : {std::pair{1, 1u}, {2, 2u}, {3, 8u}, {2, 1u}, {3, 2u}}) {
        SCOPED_TRACE(std::to_string(threads) + " threads on " + std::to_string(processors) + " processors");
        resampler::CChannelPool pool(threads, processors);
        EXPECT_EQ(pool.Threads(), threads);
        EXPECT_EQ(pool.Spins(), static_cast<unsigned>(threads) <= processors);
        std::vector<std::atomic<int>> runs(8);
        // Rounds back to back: a thread late from one round must not take a task of the next, whose task
        // function and count differ.
        for (int round = 0; round < 20000; ++round) {
            const int count = 1 + round % 8;
            for (auto& r : runs) r.store(0, std::memory_order_relaxed);
            pool.Run(count, [&](int i) { runs[static_cast<std::size_t>(i)].fetch_add(1, std::memory_order_relaxed); });
            for (int i = 0; i < 8; ++i) ASSERT_EQ(runs[static_cast<std::size_t>(i)].load(), i < count ? 1 : 0) << round;
        }
    }
}

// Rounds that come after a pause long enough for the threads to go to sleep wake them.
TEST(ChannelPool, SleepingThreadsWakeForTheNextRound) {
    resampler::CChannelPool pool(3);
    std::atomic<int> sum{0};
    for (int round = 0; round < 5; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        pool.Run(6, [&](int i) { sum.fetch_add(i + 1); });
    }
    EXPECT_EQ(sum.load(), 5 * 21);
}

// A task that throws (a buffer that cannot be had) ends its round with the exception on the caller, after
// the other tasks ran, and the pool goes on working.
TEST(ChannelPool, ATaskExceptionComesBackFromRun) {
    resampler::CChannelPool pool(3);
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ran{0};
        EXPECT_THROW(pool.Run(6,
                              [&](int i) {
                                  ran.fetch_add(1);
                                  if (i == round % 6) throw std::bad_alloc();
                              }),
                     std::bad_alloc);
        EXPECT_EQ(ran.load(), 6);
    }
    std::atomic<int> sum{0};
    pool.Run(6, [&](int i) { sum.fetch_add(i); });
    EXPECT_EQ(sum.load(), 15);
}

}  // namespace
