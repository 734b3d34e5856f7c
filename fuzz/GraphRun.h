// Runs a built playback or decoding graph to its end, as a host that waits for the graph does.
#pragma once

#include "platform/dshow/GraphInterfaces.h"

namespace fuzzsupport {

// Runs the graph until it posts its end (complete or aborted) and stops it. A graph that has not ended
// within thirty seconds, far longer than any small input takes, is a hang: the process aborts so that the
// fuzzer keeps the input.
void RunGraphToEnd(IGraphBuilder* graph);

}  // namespace fuzzsupport
