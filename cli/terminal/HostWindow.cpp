#include "cli/terminal/HostWindow.h"

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "cli/terminal/Signals.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDrawEvery = std::chrono::milliseconds(200);
// How long stopped jobs may take to end before the program ends without them.
constexpr auto kStopGrace = std::chrono::seconds(5);

std::mutex g_lineLock;
bool g_lineDrawn = false;

// The progress line on standard error: redrawn in place on a terminal, a line per tenth otherwise.
class ProgressLine {
public:
    ProgressLine(std::string label, bool quiet)
        : m_label(std::move(label)), m_quiet(quiet), m_tty(::isatty(STDERR_FILENO) != 0) {}
    ~ProgressLine() { Finish(); }

    // Draws unless it drew less than kDrawEvery ago.
    void Update(double share, const std::string& detail, bool force = false) {
        if (m_quiet) return;
        const auto now = Clock::now();
        if (share > 1) share = 1;
        const int percent = static_cast<int>(share * 100);
        if (percent == m_percent && detail == m_detail) return;
        if (m_tty && !force && now - m_drawnAt < kDrawEvery) return;
        std::lock_guard lock(g_lineLock);
        if (m_tty) {
            constexpr int kWidth = 30;
            const int filled = percent * kWidth / 100;
            std::fprintf(stderr, "\r%s [%s%s] %3d%%%s\x1b[K", m_label.c_str(), std::string(filled, '#').c_str(),
                         std::string(kWidth - filled, '.').c_str(), percent, detail.c_str());
            std::fflush(stderr);
            g_lineDrawn = true;
        } else if (percent / 10 != m_percent / 10 || m_percent < 0) {
            std::fprintf(stderr, "%s: %d%%%s\n", m_label.c_str(), percent, detail.c_str());
        }
        m_percent = percent;
        m_detail = detail;
        m_drawnAt = now;
    }

    void Finish() {
        std::lock_guard lock(g_lineLock);
        if (g_lineDrawn) std::fputc('\n', stderr);
        g_lineDrawn = false;
    }

private:
    std::string m_label;
    bool m_quiet, m_tty;
    int m_percent = -1;
    std::string m_detail;
    Clock::time_point m_drawnAt{};
};

// One running job: its window (owned by the main thread), its worker and the facade the worker made.
struct Slot {
    std::size_t index = 0;
    HostWindow window;
    std::thread worker;
    std::mutex lock;
    CAudioImport* facade = nullptr;
    std::atomic<bool> stop{false};
    bool done = false;  // set on the main thread when the worker's last message came
    int result = 0;

    void RequestStop() {
        stop = true;
        std::lock_guard g(lock);
        if (facade) facade->SetStopProcess();
    }
};

// Sent by a worker as its last act, with its slot: the slot is marked ended on the main thread, so that the
// main thread joins a worker only once it has nothing more to wait for.
constexpr UINT WM_JOB_ENDED = 0x8000u + 0x52;

class PumpWindow : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM lParam) override {
        if (message == WM_JOB_ENDED) reinterpret_cast<Slot*>(lParam)->done = true;
        return 0;
    }
};

}  // namespace

LRESULT HostWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_IMPORT_PROGRESS:
    case WM_CONVERT_PROGRESS: {
        const double scale = static_cast<double>(static_cast<LONG>(wParam));
        const double position = static_cast<double>(static_cast<LONG>(lParam));
        if (scale > 0 && position >= 0) m_share.store(position / scale, std::memory_order_relaxed);
        return 0;
    }
    default: return 0;
    }
}

void PrintLine(std::FILE* out, const std::string& text) {
    std::lock_guard lock(g_lineLock);
    if (g_lineDrawn) std::fputs("\r\x1b[K", stderr);
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
    g_lineDrawn = false;
}

std::vector<int> RunJobs(const std::vector<Job>& jobs, const JobSettings& settings) {
    std::vector<int> results(jobs.size(), 0);
    PumpWindow pump;  // woken by the workers' ends and by signals
    SetSignalWindow(pump.m_hWnd);
    ProgressLine line(settings.label, settings.quiet);
    std::vector<std::unique_ptr<Slot>> running;
    std::size_t next = 0, ended = 0;
    const std::size_t parallel = static_cast<std::size_t>(std::max(1, settings.parallel));
    Clock::time_point stopAskedAt{};

    for (;;) {
        while (running.size() < parallel && next < jobs.size() && !CaughtSignal()) {
            auto slot = std::make_unique<Slot>();
            slot->index = next;
            Slot* s = slot.get();
            const Job& job = jobs[next];
            const HWND wake = pump.m_hWnd;
            s->worker = std::thread([s, &job, wake] {
                {
                    CAudioImport facade;
                    {
                        std::lock_guard g(s->lock);
                        s->facade = &facade;
                    }
                    s->result = job(facade, &s->window, s->stop);
                    std::lock_guard g(s->lock);
                    s->facade = nullptr;
                }
                // Sent, not posted: the pump wakes for sent messages at once.
                SendMessageW(wake, WM_JOB_ENDED, 0, reinterpret_cast<LPARAM>(s));
            });
            running.push_back(std::move(slot));
            ++next;
        }
        if (running.empty()) break;

        // Block until a message is sent to the pump (a job's end, a signal) or, at the latest, until the next
        // drawing is due. Progress the library sends runs on the job's thread (the job windows take sent
        // messages there); posted progress (the MP3 codec's) waits in the queue for this turn. Either way a
        // progress message costs no wake-up of this thread.
        double share = 0;
        for (const auto& s : running) share += s->window.Share();
        share = (static_cast<double>(ended) + share) / static_cast<double>(jobs.size());
        std::string detail;
        if (jobs.size() > 1)
            detail = "  " + std::to_string(ended) + " of " + std::to_string(jobs.size()) + " done, " +
                     std::to_string(running.size()) + " running";
        line.Update(share, detail);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, CaughtSignal() ? 50 : 200, QS_SENDMESSAGE);
        MSG msg{};
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);

        for (auto it = running.begin(); it != running.end();) {
            Slot& s = **it;
            if (!s.done) {
                ++it;
                continue;
            }
            s.worker.join();
            // Messages the worker sent last were run while it waited; posted ones go with the window.
            results[s.index] = s.result;
            ++ended;
            if (settings.finished) settings.finished(s.index, s.result);
            it = running.erase(it);
        }

        if (CaughtSignal() && !running.empty()) {
            if (!settings.stoppable) {
                line.Finish();
                std::fputs("sonvey: interrupted; the unfinished output was removed\n", stderr);
                ExitDiscarding(InterruptedStatus());
            }
            const auto now = Clock::now();
            if (stopAskedAt == Clock::time_point{}) stopAskedAt = now;
            if (now - stopAskedAt > kStopGrace) ExitDiscarding(InterruptedStatus());
            // Asked again each round: a library call that started after the last request clears its flag.
            for (const auto& s : running) s->RequestStop();
        }
    }
    SetSignalWindow(nullptr);
    // A batch ends at 100 % whatever became of its files (each says so in its own line); a single job that
    // failed does not claim to be done.
    if (!CaughtSignal() && (jobs.size() > 1 || (!results.empty() && results[0] != 0)))
        line.Update(1.0,
                    jobs.size() > 1 ? "  " + std::to_string(ended) + " of " + std::to_string(jobs.size()) + " done"
                                    : std::string(),
                    true);
    line.Finish();
    return results;
}

int RunJob(const std::string& label, bool quiet, const Job& job, bool stoppable) {
    JobSettings settings;
    settings.label = label;
    settings.quiet = quiet;
    settings.stoppable = stoppable;
    return RunJobs({job}, settings)[0];
}

}  // namespace cli
