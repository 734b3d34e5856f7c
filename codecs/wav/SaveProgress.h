// The progress of one save as the host sees it. The steps of a save (the track write, the converter, the
// graph) each report WM_IMPORT_PROGRESS on scales of their own; they report to this window, which hands
// the messages on to the host's so that the share done never passes the whole and never goes back. A step
// that counts its own work from 0 to 1 is given its part of the whole as a stage. A progress message that
// repeats the one handed on last is dropped. Other messages pass as they are.
#pragma once

#include "platform/win32/Window.h"

class CSaveProgress final : public CWnd {
public:
    // host may be null: then Window() is null and nothing is sent.
    explicit CSaveProgress(CWnd* host);

    // The window the steps report to.
    CWnd* Window() { return m_pHost ? this : nullptr; }
    // Messages from now on are shares of [from, to] of the whole (0 to 1, the default, hands each share
    // on as it is).
    void SetStage(double from, double to);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    CWnd* m_pHost;
    double m_dFrom = 0.0;
    double m_dTo = 1.0;
    double m_dLast = 0.0;  // the share the host was last told
    // The last progress message handed on, so that a repeat of it is not.
    bool m_bTold = false;
    WPARAM m_wToldWhole = 0;
    LPARAM m_lToldDone = 0;
};
