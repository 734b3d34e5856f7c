// The host window of the fuzz targets that pass one: it takes the progress messages of a facade call as a
// host's progress bar does, and aborts the process (so that the fuzzer keeps the input) when one is past its
// whole or goes back from the share shown before.
#pragma once

#include "platform/win32/Window.h"

namespace fuzzsupport {

class CProgressWindow : public CWnd {
public:
    // Starts a new bar for the next facade call.
    void Begin() { m_shown = 0.0; }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    double m_shown = 0.0;
};

}  // namespace fuzzsupport
