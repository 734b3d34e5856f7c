// The host window of the fuzz targets that pass one: it takes the progress messages of a facade call as a
// host's progress bar does, and aborts the process (so that the fuzzer keeps the input) when one is past its
// whole or goes back from the share shown before. The messages the library posts wait in the queue of the
// thread that made the window, as in a host's; Deliver runs them, as a host's message pump does.
#pragma once

#include "platform/win32/Window.h"

namespace fuzzsupport {

class CProgressWindow : public CWnd {
public:
    // Starts a new bar for the next facade call, once the messages posted during the last one have run.
    void Begin() {
        Deliver();
        m_shown = 0.0;
    }
    // Runs the messages posted to the window and still queued; each target calls it when its input's last
    // facade call returns, so that they are checked against that call's bar and never pile up.
    void Deliver();
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    double m_shown = 0.0;
};

}  // namespace fuzzsupport
