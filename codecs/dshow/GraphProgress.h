// How a graph run turns the encoder's progress events (first parameter: the position written, in ms) into
// window messages, and when it ends the run early. The run-and-wait loop (CGraphRunner) asks one of these
// policies at every progress event; a codec with a rule of its own derives one more.
#pragma once

#include "codecs/base/ProgressPacer.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/filters/EncoderInterfaces.h"
#include "platform/win32/Window.h"

// Where a run's messages go: the host window (none: no message), sent or posted.
struct GraphMessages {
    CWnd* pWnd = nullptr;
    bool bPost = false;
};

// What the loop does after a progress event.
enum class ProgressStep {
    Continue,
    // Stop the graph now; the run counts as complete.
    EndRun,
};

class CGraphProgress {
public:
    explicit CGraphProgress(GraphMessages messages)
        : m_messages(messages),
          m_pacer(messages.bPost ? CProgressPacer::Delivery::Post : CProgressPacer::Delivery::Send) {}
    virtual ~CGraphProgress() = default;
    CGraphProgress(const CGraphProgress&) = delete;
    CGraphProgress& operator=(const CGraphProgress&) = delete;

    // A message to the window that is not a paced reading (a stop, a reading a rule gives once per second
    // or once at the end), after the reading held back, if any.
    void Report(UINT message, WPARAM wParam, LPARAM lParam) { m_pacer.Now(m_messages.pWnd, message, wParam, lParam); }
    // Delivers the reading held back, if any: the run has ended.
    void Flush() { m_pacer.Flush(); }

    // Once the graph is built, before it runs. A failure ends the run with that HRESULT.
    virtual HRESULT BeforeRun() { return S_OK; }
    // A progress event at `positionMs`. *step says whether the run goes on; a failure ends the run with
    // that HRESULT.
    virtual HRESULT OnPosition(DWORD positionMs, ProgressStep* step) = 0;
    // Whether a run that ended with an abort event counts as complete.
    virtual bool AbortCountsAsComplete() const { return false; }
    // Once after a run that completed and stopped.
    virtual void OnCompleted() {}

protected:
    // A reading of an event: the encoder gives many a second of audio, so they go at the pacer's rate.
    void Reading(UINT message, WPARAM wParam, LPARAM lParam) {
        m_pacer.Reading(m_messages.pWnd, message, wParam, lParam);
    }

    GraphMessages m_messages;

private:
    CProgressPacer m_pacer;
};

// Reports WM_IMPORT_PROGRESS (total, position in seconds), paced: decoding to tracks, saving from tracks. The
// total is the record's dwDuration + 1 (or + 10).
class CSecondsProgress : public CGraphProgress {
public:
    CSecondsProgress(GraphMessages messages, DWORD total) : CGraphProgress(messages), m_dwTotal(total) {}
    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override;

private:
    DWORD m_dwTotal;
};

// Reports WM_CONVERT_PROGRESS (1000, per mille of `duration` seconds), paced, and once more at a successful
// end: encoding a WAV file. Without a duration the per mille is 0; past the end it stays at 1000.
class CPerMilleProgress final : public CGraphProgress {
public:
    CPerMilleProgress(GraphMessages messages, DWORD duration) : CGraphProgress(messages), m_dwDuration(duration) {}
    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override;
    void OnCompleted() override;

private:
    DWORD m_dwDuration;
    DWORD m_dwLastPerMille = 0;
};

// Reports WM_CONVERT_PROGRESS (L, position in seconds), paced, and ends the run once the position reaches L
// seconds: a conversion with a limit. L comes from the caller's limit in hundredths of a second (LimitSeconds). An
// abort event after the limit was reached counts as complete.
//
// The graph is not clocked, so by the time the loop sees the event at the limit the encoder has written
// seconds more. With LIMIT_END_OF_INPUT the encoder is therefore also told to stop at L seconds before the
// run (IEncoderStopPosition, when it gives it): the output ends at the limit to the frame, every run. A
// limit below one second asks for the whole file: L then stands for the source's duration in the messages
// only, and the run is not ended early (the rounded duration would cut up to half a second off the end).
class CLimitProgress final : public CGraphProgress {
public:
    // How the run is ended at the limit.
    enum LimitAction {
        // IEncoderControl::EndOfInput on every event at or past the limit; the loop waits for the end event.
        LIMIT_END_OF_INPUT,
        // Stop the graph at once; the run counts as complete.
        LIMIT_STOP,
    };

    // `control` is required with LIMIT_END_OF_INPUT (E_POINTER at the limit without it).
    CLimitProgress(GraphMessages messages, DWORD limit, DWORD duration, IEncoderControl* control,
                   LimitAction action = LIMIT_END_OF_INPUT);
    HRESULT BeforeRun() override;
    HRESULT OnPosition(DWORD positionMs, ProgressStep* step) override;
    bool AbortCountsAsComplete() const override { return m_bLimitReached; }

    // The limit in seconds: limit (hundredths) times the single-precision constant nearest 0.01, truncated
    // (3,000 gives 29, 3,050 gives 30, below 101 gives 0); 0 stands for `duration`.
    static DWORD LimitSeconds(DWORD limit, DWORD duration);

private:
    DWORD m_dwLimitSeconds;
    // False when the caller's limit asks for the whole file.
    bool m_bLimited;
    IEncoderControl* m_pControl;
    LimitAction m_action;
    bool m_bLimitReached = false;
};
