#include "codecs/dshow/GraphRunner.h"

#include "record/SoundFileInfo.h"
#include "platform/com/ComPtr.h"
#include "platform/win32/Sync.h"

HRESULT CGraphRunner::RunToEnd(IGraphBuilder* graph, const std::atomic<int>& stopFlag, CGraphProgress& progress) {
    if (!graph) return E_UNEXPECTED;
    com::ComPtr<IMediaEvent> events;
    HRESULT hr = graph->QueryInterface(IID_PPV_ARGS(events.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    OAEVENT handle = 0;
    hr = events->GetEventHandle(&handle);
    if (FAILED(hr)) return hr;
    com::ComPtr<IMediaControl> control;
    hr = graph->QueryInterface(IID_PPV_ARGS(control.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) return hr;
    hr = progress.BeforeRun();
    if (FAILED(hr)) return hr;
    hr = control->Run();
    if (FAILED(hr)) return hr;

    bool complete = false;
    for (;;) {
        if (stopFlag.load(std::memory_order_relaxed) != 0) {
            hr = control->Stop();
            if (FAILED(hr)) return hr;
            progress.Messages().Report(WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
            return S_FALSE;
        }
        // The wait ends with the graph's next event, or after a millisecond without one so that a stop request
        // is seen as soon as before: a short graph run no longer waits out a rest of a millisecond or more
        // after each of its events.
        LONG code = 0;
        LONG_PTR param1 = 0, param2 = 0;
        if (events->GetEvent(&code, &param1, &param2, 1) != S_OK) continue;
        if (FAILED(events->FreeEventParams(code, param1, param2))) continue;
        if (code == EC_COMPLETE) {
            complete = true;
            break;
        }
        if (code == EC_USERABORT || code == EC_ERRORABORT) {
            complete = progress.AbortCountsAsComplete();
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
    hr = control->Stop();
    if (FAILED(hr)) return hr;
    if (!complete) return S_FALSE;
    progress.OnCompleted();
    return S_OK;
}
