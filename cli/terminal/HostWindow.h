// The program's host windows and its job pump. Each job runs on a worker thread with a facade of its own
// and reports to a window owned by the main thread; the main thread blocks until a job ends or a signal
// comes, or at the latest until the next drawing is due, and draws the progress on standard error at most a
// few times a second, however often the library reports.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

namespace cli {

// Receives one job's messages: the share done, kept in an atomic, so that the messages the library sends from
// the job's thread run there at once, without waking the main thread for each; the main thread reads the
// share when it draws.
class HostWindow : public CWnd {
public:
    HostWindow() { RunSentMessagesOnSender(); }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    double Share() const { return m_share.load(std::memory_order_relaxed); }

private:
    std::atomic<double> m_share{0};
};

// A job: the facade it owns, the window to hand the library, and the stop request it checks between two
// library calls (the library's own stop flag is cleared at the start of each call).
using Job = std::function<int(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop)>;

struct JobSettings {
    std::string label;   // shown before the progress
    bool quiet = false;  // no progress drawn (the library still reports to the window)
    int parallel = 1;    // jobs run at the same time
    // False for a job the library cannot stop (the resampler): a signal then removes the temporary files
    // and ends the program at once.
    bool stoppable = true;
    // Called on the main thread as each job ends, with its index and result; prints stay clear of the bar.
    std::function<void(std::size_t index, int result)> finished;
};

// Runs the jobs, `parallel` at a time, until all have ended or a signal stopped them (no new job starts
// after a signal). Results in job order; a job not started because of a signal gives 0.
std::vector<int> RunJobs(const std::vector<Job>& jobs, const JobSettings& settings);

// One job with a progress bar.
int RunJob(const std::string& label, bool quiet, const Job& job, bool stoppable = true);

// Writes a line to standard error, clearing a progress bar that is drawn there first.
void PrintLine(std::FILE* out, const std::string& text);

}  // namespace cli
