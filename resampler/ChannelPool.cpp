/*
 * Shares numbered tasks between the calling thread and the pool's threads without a queue: one
 * atomic word holds the round, its task count and the next index, and a thread claims a task by
 * raising that word. Run publishes a round, works on it too, then waits until m_done reaches the
 * count. The task pointer, the counter and the stored failure belong to the round in progress, so
 * only one Run may be active at a time.
 */
#include "resampler/ChannelPool.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "platform/win32/Processors.h"

namespace resampler {

namespace {

constexpr auto kSpin = std::chrono::microseconds(200);

inline void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// For example, round 3 with 6 tasks, of which 2 are taken, is 3 << 32 | 6 << 16 | 2.
std::uint32_t RoundOf(std::uint64_t next) { return static_cast<std::uint32_t>(next >> 32); }
int CountOf(std::uint64_t next) { return static_cast<int>((next >> 16) & 0xFFFFu); }
int IndexOf(std::uint64_t next) { return static_cast<int>(next & 0xFFFFu); }

}  // namespace

template <class Done>
bool CChannelPool::SpinUntil(const Done& done) const {
    if (!m_spin) return done();
    const auto end = std::chrono::steady_clock::now() + kSpin;
    for (unsigned i = 1;; ++i) {
        if (done()) return true;
        Relax();
        // The clock is read only once in 256 turns, which keeps the checks of done() close
        // together.
        if (i % 256 == 0 && std::chrono::steady_clock::now() > end) return false;
    }
}

CChannelPool::CChannelPool(int threads, unsigned processors) {
    // Decided before the threads start, which read it.
    if (processors == 0) processors = win32::ProcessorsAvailable();
    // The caller counts as a thread: 4 threads on 4 processors spin, 5 on 4 do not.
    m_spin = static_cast<unsigned>(std::max(threads, 1)) <= processors;
    for (int i = 1; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break;
        }
    }
}

CChannelPool::~CChannelPool() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Set under the lock, so that a thread which has just found no news is already waiting
        // when the notification comes.
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

void CChannelPool::RunTasks(std::uint32_t round) {
    std::uint64_t next = m_next.load(std::memory_order_acquire);
    for (;;) {
        if (RoundOf(next) != round) return;
        const int count = CountOf(next), index = IndexOf(next);
        if (index >= count) return;
        // Adding 1 cannot carry into the count, because index < count <= 0xFFFF. A failed exchange
        // reloads next, and the round is checked again.
        if (!m_next.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        // The claimed task keeps the round open until m_done counts it, so m_task still points to
        // the caller's function.
        RunTask(*m_task, index);
        if (m_done.fetch_add(1, std::memory_order_acq_rel) + 1 == count) {
            // Taking the lock lets a caller that saw the round unfinished get into its wait before
            // m_callerSleeping is read; otherwise the wake-up could be lost.
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_callerSleeping) m_finished.notify_one();
        }
        next = m_next.load(std::memory_order_acquire);
    }
}

void CChannelPool::RunTask(const std::function<void(int)>& task, int index) {
    try {
        // An exception leaving a worker thread would end the process, so it is held for Run to
        // rethrow and the task still counts as done.
        task(index);
    } catch (...) {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_failure) m_failure = std::current_exception();
        m_failed.store(true, std::memory_order_release);
    }
}

void CChannelPool::Run(int count, const std::function<void(int)>& task) {
    if (m_threads.empty() || count <= 1 || count > 0xFFFF) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    RunRound(count, task);
    if (!m_failed.load(std::memory_order_acquire)) return;
    std::exception_ptr failure;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        failure = std::exchange(m_failure, nullptr);
        m_failed.store(false, std::memory_order_relaxed);
    }
    std::rethrow_exception(failure);
}

void CChannelPool::RunRound(int count, const std::function<void(int)>& task) {
    // Every thread of the last round is past its tasks (all are done), so the round's fields are free.
    const std::uint32_t round = RoundOf(m_next.load(std::memory_order_relaxed)) + 1;
    m_task = &task;
    m_done.store(0, std::memory_order_relaxed);
    m_next.store(static_cast<std::uint64_t>(round) << 32 | static_cast<std::uint64_t>(count) << 16,
                 std::memory_order_release);
    {
        // A worker tests for news under this lock, so it either sees the new round or is already
        // counted in m_sleepers.
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_sleepers > 0) m_wake.notify_all();
    }
    RunTasks(round);
    auto finished = [&] { return m_done.load(std::memory_order_acquire) == count; };
    if (SpinUntil(finished)) return;
    std::unique_lock<std::mutex> lock(m_lock);
    m_callerSleeping = true;
    m_finished.wait(lock, finished);
    m_callerSleeping = false;
}

void CChannelPool::Work() {
    // m_next starts at round 0 and the first published round is 1, so 0 means nothing seen yet.
    std::uint32_t seen = 0;
    for (;;) {
        auto news = [&] {
            return m_quit.load(std::memory_order_acquire) || RoundOf(m_next.load(std::memory_order_acquire)) != seen;
        };
        if (!SpinUntil(news)) {
            std::unique_lock<std::mutex> lock(m_lock);
            ++m_sleepers;
            m_wake.wait(lock, news);
            --m_sleepers;
        }
        if (m_quit.load(std::memory_order_acquire)) return;
        seen = RoundOf(m_next.load(std::memory_order_acquire));
        RunTasks(seen);
    }
}

}  // namespace resampler
