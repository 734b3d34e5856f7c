#include "codecs/dshow/GraphRunner.h"

#include "platform/com/ComPtr.h"
#include "platform/win32/Trace.h"
#include "record/SoundFileInfo.h"

namespace {

// The longest a stop request from another thread waits while the graph sends no event.
constexpr LONG kStopCheckMs = 20;

}  // namespace

HRESULT CGraphRunner::RunToEnd(IGraphBuilder* graph, const std::atomic<int>& stopFlag, CGraphProgress& progress) {
    if (!graph) return E_UNEXPECTED;
    com::ComPtr<IMediaEvent> events;
    HRESULT hr = graph->QueryInterface(IID_PPV_ARGS(events.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the graph gives no events");
    OAEVENT handle = 0;
    hr = events->GetEventHandle(&handle);
    SONVEY_RETURN_IF_FAILED(hr, "reading the graph's event handle");
    com::ComPtr<IMediaControl> control;
    hr = graph->QueryInterface(IID_PPV_ARGS(control.ReleaseAndGetAddressOf()));
    SONVEY_RETURN_IF_FAILED(hr, "the graph has no control");
    hr = progress.BeforeRun();
    SONVEY_RETURN_IF_FAILED(hr, "the progress refused to start");
    hr = control->Run();
    SONVEY_RETURN_IF_FAILED(hr, "running the graph");

    bool complete = false;
    HRESULT hrAbort = S_OK;  // what a filter that aborted the run gave
    for (;;) {
        if (stopFlag.load(std::memory_order_relaxed) != 0) {
            hr = control->Stop();
            SONVEY_RETURN_IF_FAILED(hr, "stopping the graph on a stop request");
            progress.Report(WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
            SONVEY_FAIL_FOR(SR_STOPPED, S_FALSE, "stopped on request");
        }
        // The loop sleeps in the queue until an event comes, and wakes at once for it; the time-out only
        // bounds how long a stop request waits to be seen.
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        if (events->GetEvent(&code, &param1, &param2, kStopCheckMs) != S_OK) continue;
        if (FAILED(events->FreeEventParams(code, param1, param2))) continue;
        if (code == EC_COMPLETE) {
            complete = true;
            break;
        }
        if (code == EC_USERABORT || code == EC_ERRORABORT) {
            complete = progress.AbortCountsAsComplete();
            if (code == EC_ERRORABORT) hrAbort = static_cast<HRESULT>(param1);
            break;
        }
        if (code != EC_ENCODER_PROGRESS && code != EC_ENCODER_COMPLETE) continue;
        ProgressStep step = ProgressStep::Continue;
        hr = progress.OnPosition(static_cast<DWORD>(param1), &step);
        if (FAILED(hr)) {
            // The graph is stopped on this path too; the policy's failure is the result.
            control->Stop();
            return hr;
        }
        if (step == ProgressStep::EndRun) {
            complete = true;
            break;
        }
    }
    progress.Flush();
    hr = control->Stop();
    SONVEY_RETURN_IF_FAILED(hr, "stopping the graph at its end");
    // A filter that could not write its output says so in the abort; any other abort is the input's.
    const bool writeFault =
        hrAbort == HRESULT_FROM_WIN32(ERROR_WRITE_FAULT) || hrAbort == HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE);
    SONVEY_FAIL_IF_FOR(!complete && writeFault, SR_WRITE_FAILED, S_FALSE, "the output could not be written");
    SONVEY_FAIL_IF_FOR(!complete, SR_NOT_READABLE, S_FALSE, "the input's audio could not be decoded to its end");
    progress.OnCompleted();
    return S_OK;
}
