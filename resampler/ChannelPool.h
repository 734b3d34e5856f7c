// A few threads that work on the channels of one conversion block at a time. Each channel's work touches
// only that channel's buffers, so the result is the same whatever the number of threads.
//
// A block's work per channel is a fraction of a millisecond, so the threads do not go to sleep between
// blocks at once: a thread that has finished spins for a short while (about 0.2 ms) watching for the next
// block before it waits on the condition variable, and the caller spins the same way for the others to
// finish. Waking a sleeping thread takes longer than a block on a busy machine. A pool with more threads
// than the process has processors never spins: a spinning thread would only hold the processor that the
// thread it waits for needs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace resampler {

class CChannelPool {
public:
    // threads <= 1 runs everything on the calling thread. If a thread cannot be started, the pool works
    // with the ones it has. `processors` is what the pool may run on (0: what the process may, counted
    // now); it decides whether the threads spin.
    explicit CChannelPool(int threads, unsigned processors = 0);
    ~CChannelPool();
    CChannelPool(const CChannelPool&) = delete;
    CChannelPool& operator=(const CChannelPool&) = delete;

    // Runs task(0) .. task(count - 1), the calling thread taking part, and returns when all have ended.
    // count is at most 65535. If tasks throw, the first exception caught is rethrown here once all have
    // ended.
    void Run(int count, const std::function<void(int)>& task);
    // The threads that run tasks, the calling thread included.
    int Threads() const { return static_cast<int>(m_threads.size()) + 1; }
    // Whether a thread that waits for work, and the caller waiting for the threads, spin a while first.
    bool Spins() const { return m_spin; }

private:
    void Work();
    void RunRound(int count, const std::function<void(int)>& task);
    // Takes and runs the tasks of the round `round` until none is left.
    void RunTasks(std::uint32_t round);
    // Runs one task, keeping the first exception of the round.
    void RunTask(const std::function<void(int)>& task, int index);
    // Spins until done() holds or the spin time is up (at once when the pool does not spin); true if it
    // holds.
    template <class Done>
    bool SpinUntil(const Done& done) const;

    // The round (high 32 bits), its task count (16 bits) and the next task index in it (low 16 bits), in
    // one word, so that a thread late from one round can never take a task of the next: once every task
    // of a round is taken, no exchange on that round's word succeeds.
    std::atomic<std::uint64_t> m_next{0};
    std::atomic<int> m_done{0};
    std::atomic<bool> m_quit{false};
    // Set by Run before the round is published, read by the threads after they have taken a task of it.
    const std::function<void(int)>* m_task = nullptr;

    std::mutex m_lock;
    std::exception_ptr m_failure;  // under m_lock
    std::atomic<bool> m_failed{false};
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    int m_sleepers = 0;
    bool m_callerSleeping = false;
    bool m_spin = false;
    std::vector<std::thread> m_threads;
};

}  // namespace resampler
