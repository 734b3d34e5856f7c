// The one run-and-wait loop of the graph codecs: runs a built graph and waits for its events in the calling
// thread until it ends, completes or is stopped, with a progress policy (CGraphProgress) deciding the
// messages and any early end.
#pragma once

#include <atomic>

#include "codecs/dshow/GraphProgress.h"

class CGraphRunner {
public:
    // Runs `graph` and waits for its end, taking each event as it comes (the thread sleeps in the graph's
    // queue meanwhile) and reading the stop flag between them and at least every 20 ms; the graph is
    // stopped before it returns. S_OK when the graph completed (EC_COMPLETE, an early end by the policy, or
    // an abort event the policy counts as complete); S_FALSE when it ended with an abort event or on a stop
    // request (after WM_IMPORT_ABORTED); the failing HRESULT of the run, of the Stop, or of the policy.
    // There is no time-out: a graph that never ends runs until a stop request.
    static HRESULT RunToEnd(IGraphBuilder* graph, const std::atomic<int>& stopFlag, CGraphProgress& progress);
};
