// The encoder's own thread and the small bounded queue of PCM chunks that feeds it, so that the thread
// delivering to the encoder (decoding upstream) and the encoding itself run side by side.
//
// The delivering thread copies each piece of input into the queue with Put, waiting while the queue is full;
// the encoder thread writes the chunks in order and, once the input has ended and the queue is empty, completes
// the output. Quit makes the thread leave after the chunk in hand (what is still queued is dropped) and wakes
// a waiting Put, so a stop is never held up by a full queue. A write failure ends the thread; later Puts give
// that failure. All state is under one mutex; the two callbacks run on the encoder thread, never at once.
//
// Outputs whose writing costs less than handing the data over (a WAV file) run without the thread: Put writes
// and EndInput completes on the calling thread, holding that mutex, with the same results.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/com/HResult.h"
#include "platform/win32/WinTypes.h"

namespace filters {

class CEncoderThread {
public:
    // Writes one chunk; a failure ends the thread.
    using WriteFn = std::function<HRESULT(const BYTE* data, std::size_t bytes)>;
    // Completes the output after the last chunk; runs once, and only when the input has ended.
    using CompleteFn = std::function<HRESULT()>;

    // `capacity`: the chunks the queue holds before Put waits.
    explicit CEncoderThread(std::size_t capacity = 4);
    ~CEncoderThread();
    CEncoderThread(const CEncoderThread&) = delete;
    CEncoderThread& operator=(const CEncoderThread&) = delete;

    enum class Mode { OwnThread, CallerThread };

    // Starts a run with an empty queue (after Join, for a new run); with OwnThread its thread.
    // E_OUTOFMEMORY when the thread cannot start.
    HRESULT Start(WriteFn write, CompleteFn complete, Mode mode);
    // Queues a copy of the bytes: S_OK; S_FALSE once the input has ended or the thread was told to quit (or
    // never started); the failure of an earlier write.
    HRESULT Put(const BYTE* data, std::size_t bytes);
    // No more input: the thread writes what is queued, then completes. Returns at once.
    void EndInput();
    // EndInput, then waits until the output is complete: the completion's result; S_FALSE when the input had
    // ended already; E_FAIL after a write failure; VFW_E_WRONG_STATE when the thread is not running.
    HRESULT EndInputAndWait();
    // The thread leaves after the chunk in hand, dropping the rest; a waiting Put returns S_FALSE.
    void Quit();
    // Quit, then waits for the thread to end.
    void Join();

private:
    void Run();
    // Runs the completion with the lock held by `guard` released around it (own thread) or kept (caller).
    void CompleteLocked(std::unique_lock<std::mutex>& guard);

    const std::size_t m_nCapacity;
    WriteFn m_write;
    CompleteFn m_complete;
    Mode m_mode = Mode::OwnThread;

    std::mutex m_lock;
    std::condition_variable m_cvWork;  // the encoder thread waits for a chunk, the end or Quit
    std::condition_variable m_cvRoom;  // Put waits for room; EndInputAndWait for the completion
    std::deque<std::vector<BYTE>> m_chunks;
    std::vector<std::vector<BYTE>> m_spare;  // written chunks kept for reuse
    bool m_bRunning = false;                 // started and not told to quit
    bool m_bInputEnded = false;
    bool m_bCompleted = false;
    HRESULT m_hrComplete = S_OK;
    HRESULT m_hrWriteFailure = S_OK;
    std::thread m_thread;
};

}  // namespace filters
