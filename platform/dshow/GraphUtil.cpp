/*
 * Answers questions about a filter's pins and a pin's direction, owner and peer, turning failed
 * calls into an empty or shortened list, false or null.
 */
#include "platform/dshow/GraphUtil.h"

namespace dshow {

namespace {
// No filter has more pins than this; the walk stops there.
constexpr int kMaxPins = 256;
}  // namespace

std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter) {
    std::vector<com::ComPtr<IPin>> pins;
    if (!filter) return pins;
    com::ComPtr<IEnumPins> e;
    if (FAILED(filter->EnumPins(e.ReleaseAndGetAddressOf())) || !e) return pins;
    for (int i = 0; i < kMaxPins; ++i) {
        IPin* pin = nullptr;
        ULONG fetched = 0;
        if (e->Next(1, &pin, &fetched) != S_OK || !pin) break;
        com::ComPtr<IPin> held;
        // Next hands over a reference, so Attach takes it without adding another, which would leak
        // the pin.
        held.Attach(pin);
        pins.push_back(std::move(held));
    }
    return pins;
}

std::vector<com::ComPtr<IPin>> PinsOf(IBaseFilter* filter, PIN_DIRECTION dir) {
    std::vector<com::ComPtr<IPin>> pins;
    for (auto& pin : PinsOf(filter)) {
        PIN_DIRECTION d;
        // d is unset when DirectionOf fails, so that test must come first.
        if (DirectionOf(pin.Get(), &d) && d == dir) pins.push_back(pin);
    }
    return pins;
}

bool DirectionOf(IPin* pin, PIN_DIRECTION* dir) { return pin && SUCCEEDED(pin->QueryDirection(dir)); }

com::ComPtr<IBaseFilter> FilterOf(IPin* pin) {
    com::ComPtr<IBaseFilter> filter;
    PIN_INFO info{};
    // The caller owns the reference in pFilter; attaching it here releases it with the returned
    // pointer.
    if (pin && SUCCEEDED(pin->QueryPinInfo(&info))) filter.Attach(info.pFilter);
    return filter;
}

com::ComPtr<IPin> PeerOf(IPin* pin) {
    com::ComPtr<IPin> peer;
    // An unconnected pin fails here and yields null.
    if (pin && FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) peer = nullptr;
    return peer;
}

}  // namespace dshow
