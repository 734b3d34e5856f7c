/*
 * Carries PCM from the delivering thread to two callbacks, one that writes and one that completes.
 * With its own thread, Put fills the queue and Run drains it; without one, Put and the EndInput
 * calls invoke the callbacks directly. An ended input lets the queue drain before completion,
 * while a quit that comes first ends the run without completing.
 */
#include "platform/filters/EncoderThread.h"

namespace filters {

// A capacity of 0 becomes 1, since a queue that never has room would block the first Put.
CEncoderThread::CEncoderThread(std::size_t capacity) : m_nCapacity(capacity ? capacity : 1) {}

CEncoderThread::~CEncoderThread() { Join(); }

HRESULT CEncoderThread::Start(WriteFn write, CompleteFn complete, Mode mode) {
    // The old thread must be gone before the callbacks are replaced, because it calls them without
    // holding the lock.
    Join();
    m_write = std::move(write);
    m_complete = std::move(complete);
    m_mode = mode;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_chunks.clear();
        m_bInputEnded = m_bCompleted = false;
        m_hrComplete = m_hrWriteFailure = S_OK;
        // Set before the thread starts, since Run leaves as soon as it finds this false.
        m_bRunning = true;
    }
    if (mode == Mode::CallerThread) return S_OK;
    try {
        m_thread = std::thread(&CEncoderThread::Run, this);
    } catch (...) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bRunning = false;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT CEncoderThread::Put(const BYTE* data, std::size_t bytes) {
    std::unique_lock<std::mutex> guard(m_lock);
    // With CallerThread the queue stays empty, so a full queue never holds this up.
    m_cvRoom.wait(guard, [this] {
        return !m_bRunning || m_bInputEnded || FAILED(m_hrWriteFailure) || m_chunks.size() < m_nCapacity;
    });
    if (FAILED(m_hrWriteFailure)) return m_hrWriteFailure;
    if (!m_bRunning || m_bInputEnded) return S_FALSE;
    if (m_mode == Mode::CallerThread) {
        const HRESULT hr = m_write(data, bytes);
        if (FAILED(hr)) m_hrWriteFailure = hr;
        return FAILED(hr) ? hr : S_OK;
    }
    std::vector<BYTE> chunk;
    if (!m_spare.empty()) {
        chunk = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // assign keeps a reused vector's capacity, so later chunks of similar size need no new
    // allocation.
    chunk.assign(data, data + bytes);
    m_chunks.push_back(std::move(chunk));
    m_cvWork.notify_one();
    return S_OK;
}

void CEncoderThread::EndInput() {
    std::unique_lock<std::mutex> guard(m_lock);
    const bool endedBefore = m_bInputEnded;
    m_bInputEnded = true;
    m_cvWork.notify_one();
    m_cvRoom.notify_all();
    if (m_mode == Mode::CallerThread && !endedBefore && m_bRunning && SUCCEEDED(m_hrWriteFailure))
        CompleteLocked(guard);
}

HRESULT CEncoderThread::EndInputAndWait() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (!m_bRunning) return VFW_E_WRONG_STATE;
    if (FAILED(m_hrWriteFailure)) return E_FAIL;
    const bool endedBefore = m_bInputEnded;
    m_bInputEnded = true;
    if (m_mode == Mode::CallerThread) {
        if (endedBefore) return S_FALSE;
        CompleteLocked(guard);
        return m_hrComplete;
    }
    m_cvWork.notify_one();
    m_cvRoom.notify_all();
    m_cvRoom.wait(guard, [this] { return m_bCompleted || !m_bRunning || FAILED(m_hrWriteFailure); });
    // A caller that finds the input already ended still waits for the completion, but only the
    // first gets its result.
    if (endedBefore) return S_FALSE;
    if (m_bCompleted) return m_hrComplete;
    return FAILED(m_hrWriteFailure) ? E_FAIL : VFW_E_WRONG_STATE;
}

void CEncoderThread::Quit() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_bRunning = false;
    m_cvWork.notify_one();
    m_cvRoom.notify_all();
}

void CEncoderThread::Join() {
    Quit();
    // Joined with the lock free, because Run has to take it again to see the quit.
    if (m_thread.joinable()) m_thread.join();
    std::lock_guard<std::mutex> guard(m_lock);
    m_chunks.clear();
}

void CEncoderThread::CompleteLocked(std::unique_lock<std::mutex>& guard) {
    // On the encoder's own thread the completion runs unlocked, so other calls are not held up. In
    // CallerThread mode the lock stays held, so a callback must not call back into this object.
    if (m_mode == Mode::OwnThread) guard.unlock();
    const HRESULT hr = m_complete();
    if (m_mode == Mode::OwnThread) guard.lock();
    m_hrComplete = hr;
    m_bCompleted = true;
    m_cvRoom.notify_all();
}

void CEncoderThread::Run() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_cvWork.wait(guard, [this] { return !m_bRunning || !m_chunks.empty() || m_bInputEnded; });
        if (!m_bRunning) return;
        if (m_chunks.empty()) {
            // The input has ended and everything in it is written.
            CompleteLocked(guard);
            return;
        }
        std::vector<BYTE> chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        // The slot is free once the chunk is taken: with capacity 4, four chunks can wait while a
        // fifth is written. All waiters are woken because Put and EndInputAndWait share this
        // condition variable.
        m_cvRoom.notify_all();
        guard.unlock();
        const HRESULT hr = m_write(chunk.data(), chunk.size());
        guard.lock();
        m_spare.push_back(std::move(chunk));
        if (FAILED(hr)) {
            m_hrWriteFailure = hr;
            m_chunks.clear();
            m_cvRoom.notify_all();
            return;
        }
    }
}

}  // namespace filters
