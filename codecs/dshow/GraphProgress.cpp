/*
 * Holds the stock policies that turn an encoder position into window messages. Positions are cut
 * to whole seconds, and event readings go through the pacer. CLimitProgress also ends the run:
 * BeforeRun gives the encoder an exact stop position where it can, and OnPosition acts once the
 * limit is seen.
 */
#include "codecs/dshow/GraphProgress.h"

#include "platform/com/ComPtr.h"
#include "platform/win32/Trace.h"
#include "record/SoundFileInfo.h"

HRESULT CSecondsProgress::OnPosition(DWORD positionMs, ProgressStep* step) {
    *step = ProgressStep::Continue;
    Reading(WM_IMPORT_PROGRESS, m_dwTotal, static_cast<LPARAM>(positionMs / 1000));
    return S_OK;
}

HRESULT CPerMilleProgress::OnPosition(DWORD positionMs, ProgressStep* step) {
    *step = ProgressStep::Continue;
    const DWORD seconds = positionMs / 1000;
    // Without a duration there is no fraction to give; past the end it stays at the whole.
    double p = m_dwDuration ? static_cast<double>(seconds) / static_cast<double>(m_dwDuration) * 1000.0 : 0.0;
    if (p > 1000.0) p = 1000.0;
    // Truncated, not rounded: 50,900 ms of a 200-second file counts as 50 seconds and gives 250.
    m_dwLastPerMille = static_cast<DWORD>(p);
    Reading(WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(m_dwLastPerMille));
    return S_OK;
}

// Repeats the last event's value, which is below 1000 if the final position fell short of the
// duration.
void CPerMilleProgress::OnCompleted() { Report(WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(m_dwLastPerMille)); }

// The second LimitSeconds call passes 0 as the duration, so its fallback is 0 too and a non-zero
// result can only come from the limit itself: 50 gives 0, hence not limited.
CLimitProgress::CLimitProgress(GraphMessages messages, DWORD limit, DWORD duration, IEncoderControl* control,
                               LimitAction action)
    : CGraphProgress(messages),
      m_dwLimitSeconds(LimitSeconds(limit, duration)),
      m_bLimited(LimitSeconds(limit, 0) != 0),
      m_pControl(control),
      m_action(action) {}

HRESULT CLimitProgress::BeforeRun() {
    if (!m_bLimited || m_action != LIMIT_END_OF_INPUT || !m_pControl) return S_OK;
    com::ComPtr<IEncoderStopPosition> stop;
    if (FAILED(m_pControl->QueryInterface(IID_PPV_ARGS(stop.ReleaseAndGetAddressOf())))) return S_OK;
    // Past the 32-bit range of milliseconds the whole file is written.
    const unsigned long long ms = static_cast<unsigned long long>(m_dwLimitSeconds) * 1000;
    // The 64-bit product shows the overflow instead of wrapping to an early stop: 4,294,967
    // seconds still fits, 4,294,968 does not.
    return stop->SetStopPosition(ms > 0xFFFFFFFFull ? 0 : static_cast<DWORD>(ms));
}

DWORD CLimitProgress::LimitSeconds(DWORD limit, DWORD duration) {
    // The product is taken at double precision with the constant as single precision gives it.
    const DWORD seconds = static_cast<DWORD>(static_cast<double>(limit) * static_cast<double>(0.01f));
    return seconds ? seconds : duration;
}

HRESULT CLimitProgress::OnPosition(DWORD positionMs, ProgressStep* step) {
    *step = ProgressStep::Continue;
    const DWORD seconds = positionMs / 1000;
    // Comes before the limit test, so the reading that reaches the limit is handed over too.
    Reading(WM_CONVERT_PROGRESS, m_dwLimitSeconds, static_cast<LPARAM>(seconds));
    if (!m_bLimited || seconds < m_dwLimitSeconds) return S_OK;
    if (m_action == LIMIT_STOP) {
        m_bLimitReached = true;
        *step = ProgressStep::EndRun;
        return S_OK;
    }
    if (!m_pControl) return E_POINTER;
    const HRESULT hr = m_pControl->EndOfInput();
    SONVEY_RETURN_IF_FAILED(hr, "telling the encoder its input has ended at the limit");
    m_bLimitReached = true;
    return S_OK;
}
