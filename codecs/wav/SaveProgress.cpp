#include "codecs/wav/SaveProgress.h"

#include <algorithm>
#include <cmath>

#include "record/SoundFileInfo.h"

CSaveProgress::CSaveProgress(CWnd* host) : m_pHost(host) {}

void CSaveProgress::SetStage(double from, double to) {
    m_from = from;
    m_to = to;
}

LRESULT CSaveProgress::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_pHost) return 0;
    if (message != WM_IMPORT_PROGRESS || wParam == 0) return SendMessageW(m_pHost->m_hWnd, message, wParam, lParam);
    const double whole = static_cast<double>(wParam);
    const double done = std::clamp(static_cast<double>(lParam), 0.0, whole);
    // On the message's own scale: the step's position within its stage, then never below the share the
    // host was told last.
    double position =
        m_from == 0.0 && m_to == 1.0 ? done : std::round((m_from + done / whole * (m_to - m_from)) * whole);
    if (position / whole < m_last) position = std::ceil(m_last * whole);
    if (position / whole < m_last && position < whole) position += 1.0;
    position = std::min(position, whole);
    m_last = std::max(m_last, position / whole);
    // The host waits on every message it is sent; one that repeats the last tells it nothing.
    const LPARAM told = static_cast<LPARAM>(position);
    if (m_bTold && wParam == m_toldWhole && told == m_toldDone) return 0;
    m_bTold = true;
    m_toldWhole = wParam;
    m_toldDone = told;
    return SendMessageW(m_pHost->m_hWnd, message, wParam, told);
}
