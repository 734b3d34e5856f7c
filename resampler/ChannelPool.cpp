#include "resampler/ChannelPool.h"

#include <system_error>

namespace resampler {

CChannelPool::CChannelPool(int threads) {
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
        m_quit = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
}

bool CChannelPool::TakeTask(int& index) {
    if (!m_task || m_next >= m_count) return false;
    index = m_next++;
    ++m_running;
    return true;
}

void CChannelPool::Run(int count, const std::function<void(int)>& task) {
    if (m_threads.empty() || count <= 1) {
        for (int i = 0; i < count; ++i) task(i);
        return;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    m_task = &task;
    m_count = count;
    m_next = 0;
    m_running = 0;
    ++m_generation;
    m_wake.notify_all();
    int index = 0;
    while (TakeTask(index)) {
        lock.unlock();
        task(index);
        lock.lock();
        --m_running;
    }
    m_finished.wait(lock, [this] { return m_next >= m_count && m_running == 0; });
    m_task = nullptr;
}

void CChannelPool::Work() {
    std::unique_lock<std::mutex> lock(m_lock);
    unsigned seen = m_generation;
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || (m_generation != seen && m_task); });
        if (m_quit) return;
        seen = m_generation;
        int index = 0;
        while (TakeTask(index)) {
            const auto* task = m_task;
            lock.unlock();
            (*task)(index);
            lock.lock();
            --m_running;
        }
        m_finished.notify_all();
    }
}

}  // namespace resampler
