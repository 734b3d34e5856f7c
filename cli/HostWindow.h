// The program's host window: it receives the library's progress messages and draws a progress bar, and it
// runs a job on a worker thread while the main thread pumps messages and turns Ctrl-C into a stop request.
#pragma once

#include <functional>
#include <string>

#include <sonvey/sonvey.h>

namespace cli {

class HostWindow : public CWnd {
public:
    explicit HostWindow(std::string label);
    ~HostWindow() override;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Aborted() const { return m_aborted; }
    // Ends the bar's line, if one is drawn.
    void Finish();

private:
    void Draw(double share);

    std::string m_label;
    bool m_tty;
    int m_lastPercent = -1;
    bool m_drawn = false;
    bool m_aborted = false;
};

// Runs job(facade, window) on a worker thread that owns its facade, pumping the window's messages on the
// calling thread until the job ends. Ctrl-C during the job asks the facade to stop. Returns the job's result;
// *interrupted tells whether Ctrl-C was pressed.
int RunJob(const std::string& label, bool showProgress, const std::function<int(CAudioImport&, CWnd*)>& job,
           bool* interrupted = nullptr);

}  // namespace cli
