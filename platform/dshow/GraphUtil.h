// Small walks over filters and pins through their interfaces only (filters may be anyone's).
#pragma once

#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/FilterInterfaces.h"

namespace dshow {

// Every pin of the filter, in its order.
std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter);
// The pins of one direction, in the filter's order.
std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir);
// The pin's direction; false when the pin does not say.
bool DirectionOf(IPin* pin, PIN_DIRECTION* dir);
// The filter that owns the pin (null when the pin does not say).
com::ComPtr<IBaseFilter> FilterOf(IPin* pin);
// The pin at the other end of the pin's connection (null when unconnected).
com::ComPtr<IPin> PeerOf(IPin* pin);

}  // namespace dshow
