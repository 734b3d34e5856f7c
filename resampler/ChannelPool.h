// A few threads that work on the channels of one conversion block at a time. Each channel's work touches
// only that channel's buffers, so the result is the same whatever the number of threads.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace resampler {

class CChannelPool {
public:
    // threads <= 1 runs everything on the calling thread. If a thread cannot be started, the pool works
    // with the ones it has.
    explicit CChannelPool(int threads);
    ~CChannelPool();
    CChannelPool(const CChannelPool&) = delete;
    CChannelPool& operator=(const CChannelPool&) = delete;

    // Runs task(0) .. task(count - 1), the calling thread taking part, and returns when all have ended.
    void Run(int count, const std::function<void(int)>& task);

private:
    void Work();
    bool TakeTask(int& index);

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    std::vector<std::thread> m_threads;
    const std::function<void(int)>* m_task = nullptr;
    int m_count = 0;
    int m_next = 0;
    int m_running = 0;
    unsigned m_generation = 0;
    bool m_quit = false;
};

}  // namespace resampler
