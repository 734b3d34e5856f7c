/*
 * Turns the position into a whole second, lets the derived rule's Decide choose, and sends its
 * message before ending the encoder's input.
 */
#include "codecs/dshow/EndOfInputProgress.h"

#include "platform/win32/Trace.h"
#include "record/SoundFileInfo.h"

HRESULT CEndOfInputProgress::OnPosition(DWORD positionMs, ProgressStep* step) {
    *step = ProgressStep::Continue;
    const DWORD seconds = positionMs / 1000;
    const Decision d = Decide(seconds);
    if (d.report && seconds != m_dwLastSeconds) Report(WM_CONVERT_PROGRESS, d.wParam, d.lParam);
    m_dwLastSeconds = seconds;
    if (!d.endInput) return S_OK;
    if (!m_pControl) return E_POINTER;
    const HRESULT hr = m_pControl->EndOfInput();
    SONVEY_RETURN_IF_FAILED(hr, "telling the encoder its input has ended");
    // Set only once the encoder has accepted the end, because AbortCountsAsComplete relies on it.
    m_bInputEnded = true;
    return S_OK;
}
