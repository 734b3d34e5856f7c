#include "codecs/wav/SaveProgress.h"

#include <algorithm>
#include <cmath>

#include "record/SoundFileInfo.h"

CSaveProgress::CSaveProgress(CWnd* host) : m_pHost(host) {}

void CSaveProgress::SetStage(double from, double to) {
    m_dFrom = from;
    m_dTo = to;
}

LRESULT CSaveProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pHost) return 0;
    if (message != WM_IMPORT_PROGRESS || wParam == 0) return SendMessageW(m_pHost->m_hWnd, message, wParam, lParam);
    const double whole = static_cast<double>(wParam);
    const double done = std::clamp(static_cast<double>(lParam), 0.0, whole);
    // On the message's own scale: the step's position within its stage, then never below the share the
    // host was told last.
    double position =
        m_dFrom == 0.0 && m_dTo == 1.0 ? done : std::round((m_dFrom + done / whole * (m_dTo - m_dFrom)) * whole);
    if (position / whole < m_dLast) position = std::ceil(m_dLast * whole);
    if (position / whole < m_dLast && position < whole) position += 1.0;
    position = std::min(position, whole);
    m_dLast = std::max(m_dLast, position / whole);
    // The host waits on every message it is sent; one that repeats the last tells it nothing.
    const LPARAM told = static_cast<LPARAM>(position);
    if (m_bTold && wParam == m_wToldWhole && told == m_lToldDone) return 0;
    m_bTold = true;
    m_wToldWhole = wParam;
    m_lToldDone = told;
    return SendMessageW(m_pHost->m_hWnd, message, wParam, told);
}
