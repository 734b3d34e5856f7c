#include "ProgressWindow.h"

#include <cstdio>
#include <cstdlib>

#include "record/SoundFileInfo.h"

namespace fuzzsupport {

namespace {

[[noreturn]] void Fault(const char* what, WPARAM whole, LPARAM done) {
    std::fprintf(stderr, "sonvey fuzz: progress %s: %lld of %llu\n", what, static_cast<long long>(done),
                 static_cast<unsigned long long>(whole));
    std::abort();
}

}  // namespace

void CProgressWindow::Deliver() {
    MSG msg;
    while (PeekMessageW(&msg, m_hWnd, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

LRESULT CProgressWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != WM_IMPORT_PROGRESS) return 0;
    if (lParam < 0 || static_cast<WPARAM>(lParam) > wParam) Fault("past its whole", wParam, lParam);
    if (wParam == 0) return 0;  // an empty job's 0 of 0 shows nothing
    const double share = static_cast<double>(lParam) / static_cast<double>(wParam);
    // A share below the one shown by a thousandth of the bar or more is a step back a host would show.
    if (share < m_shown - 1e-3) Fault("going back", wParam, lParam);
    if (share > m_shown) m_shown = share;
    return 0;
}

}  // namespace fuzzsupport
