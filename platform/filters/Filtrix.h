// The graph-building routines of Filtrix.dll.
#pragma once

#include "platform/dshow/FilterInterfaces.h"
#include "platform/dshow/GraphInterfaces.h"

namespace filtrix {

// Connects a free output of `source` (or the given output pin) to a free input of `target` through the
// graph's Connect (so converters may come in between). The failure of the last attempt when none connects;
// VFW_E_NOT_FOUND when there was no free pin to try.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* source, IBaseFilter* target);
HRESULT ConnectFilters(IGraphBuilder* graph, IPin* sourceOutput, IBaseFilter* target);

// The index-th pin of the filter with that direction, with a reference; VFW_E_NOT_FOUND (and null) when the
// filter has fewer.
HRESULT GetPin(IBaseFilter* filter, PIN_DIRECTION dir, int index, IPin** pin);

// The graph's renderer for a major type (GUID_NULL: any): a filter without outputs whose connected input
// carries that type. S_OK with a reference when found, S_FALSE and null when there is none.
HRESULT FindRenderer(IGraphBuilder* graph, const GUID* majorType, IBaseFilter** renderer);

}  // namespace filtrix
