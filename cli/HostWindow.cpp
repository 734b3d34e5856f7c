/*
 * Progress messages reach WindowProc while RunJob pumps on the calling thread, and Draw turns them
 * into a bar on a terminal or into sparse lines elsewhere, all on stderr. The job itself runs on a
 * worker thread. A signal handler sets one flag, which the pump loop polls to pass a stop request
 * to the job's facade.
 */
#include "cli/HostWindow.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace cli {

namespace {

// The handler does no more than set this flag, because locking a mutex or calling the facade is
// not allowed inside a signal handler.
volatile std::sig_atomic_t g_interrupt = 0;

extern "C" void OnInterrupt(int) { g_interrupt = 1; }

// Installs the Ctrl-C handler for the time of one job and restores the previous one afterwards.
class InterruptGuard {
public:
    InterruptGuard() {
        // Cleared before the handler goes in, so a Ctrl-C from an earlier job cannot stop this
        // one.
        g_interrupt = 0;
        struct sigaction action {};
        action.sa_handler = OnInterrupt;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_previous);
    }
    ~InterruptGuard() { sigaction(SIGINT, &m_previous, nullptr); }

private:
    struct sigaction m_previous {};
};

}  // namespace

HostWindow::HostWindow(std::string label) : m_label(std::move(label)), m_tty(::isatty(STDERR_FILENO) != 0) {}

HostWindow::~HostWindow() { Finish(); }

LRESULT HostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_IMPORT_PROGRESS:
    case WM_CONVERT_PROGRESS: {
        const double scale = static_cast<double>(static_cast<LONG>(wParam));
        const double position = static_cast<double>(static_cast<LONG>(lParam));
        // wParam carries the total and lParam the position; a zero total would divide by zero, so
        // such a message draws nothing.
        if (scale > 0 && position >= 0) Draw(position / scale);
        return 0;
    }
    case WM_CONVERT_STEP:
        if (!m_tty) std::fprintf(stderr, "%s: step %ld\n", m_label.c_str(), static_cast<long>(wParam));
        return 0;
    case WM_IMPORT_ABORTED:
        m_aborted = true;
        return 0;
    default:
        return 0;
    }
}

void HostWindow::Draw(double share) {
    if (share > 1) share = 1;
    const int percent = static_cast<int>(share * 100);
    if (percent == m_lastPercent) return;
    if (m_tty) {
        constexpr int kWidth = 30;
        // At 50 percent, 15 of the 30 cells are filled.
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r%-12s [%s%s] %3d%%", m_label.c_str(), std::string(filled, '#').c_str(),
                     std::string(kWidth - filled, '.').c_str(), percent);
        std::fflush(stderr);
        m_drawn = true;
    } else if (percent / 10 != m_lastPercent / 10 || m_lastPercent < 0) {
        // One line per ten percent: 19 after 10 prints nothing, 20 does. The test for a negative
        // last value lets a first 0 through, since -1 / 10 is also 0.
        std::fprintf(stderr, "%s: %d%%\n", m_label.c_str(), percent);
    }
    m_lastPercent = percent;
}

void HostWindow::Finish() {
    if (m_drawn) std::fputc('\n', stderr);
    // Makes a second call harmless: the destructor calls this again after RunJob has.
    m_drawn = false;
}

int RunJob(const std::string& label, bool showProgress, const std::function<int(CAudioImport&, CWnd*)>& job,
           bool* interrupted) {
    HostWindow window(label);
    InterruptGuard guard;
    std::mutex lock;
    CAudioImport* running = nullptr;
    std::atomic<bool> done{false};
    int result = 0;

    std::thread worker([&] {
        CAudioImport facade;
        {
            std::lock_guard g(lock);
            running = &facade;
        }
        result = job(facade, showProgress ? &window : nullptr);
        {
            // Withdrawn under the lock before the facade is destroyed, so the pump never calls
            // SetStopProcess on a dead object.
            std::lock_guard g(lock);
            running = nullptr;
        }
        done = true;
        // Wake the pump so it sees the end at once.
        PostMessageW(window.m_hWnd, WM_NULL, 0, 0);
    });

    bool stopAsked = false;
    MSG msg{};
    while (!done) {
        if (g_interrupt && !stopAsked) {
            stopAsked = true;
            std::lock_guard g(lock);
            if (running) running->SetStopProcess();
        }
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
        if (!done) Sleep(2);
    }
    // Messages still queued after the join are dispatched before the bar's line is ended.
    worker.join();
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    window.Finish();
    if (interrupted) *interrupted = g_interrupt != 0;
    return result;
}

}  // namespace cli
