/*
 * Drives a graph through its control and event interfaces: start it, poll its events until a
 * terminal one arrives, then stop it.
 */
#include "GraphRun.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/com/ComPtr.h"

namespace fuzzsupport {

namespace {

// Longer than any of these small inputs can take; libFuzzer's own time-out is shorter still.
constexpr auto kEndLimit = std::chrono::seconds(30);

}  // namespace

void RunGraphToEnd(IGraphBuilder* graph) {
    com::ComPtr<IMediaControl> control;
    com::ComPtr<IMediaEvent> events;
    if (FAILED(com::ComPtr<IGraphBuilder>(graph).As(&control)) || FAILED(com::ComPtr<IGraphBuilder>(graph).As(&events)))
        return;
    if (SUCCEEDED(control->Run())) {
        const auto deadline = std::chrono::steady_clock::now() + kEndLimit;
        for (;;) {
            if (std::chrono::steady_clock::now() > deadline) {
                std::fprintf(stderr, "sonvey fuzz: the graph did not end\n");
                std::abort();
            }
            LONG code = 0;
            LONG_PTR p1 = 0, p2 = 0;
            // Waits at most 20 ms, so the deadline is tested again even when the graph stays
            // silent.
            if (events->GetEvent(&code, &p1, &p2, 20) != S_OK) continue;
            // Parameters can hold resources, so they are released for each event fetched,
            // including those that do not end the loop.
            events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) break;
        }
    }
    // Also reached when Run fails, since a failed start can leave some filters running.
    control->Stop();
}

}  // namespace fuzzsupport
