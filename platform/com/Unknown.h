// IUnknown, the root of every COM interface, and the link from an interface type to its IID.
//
// Every interface declares its identifier with COM_INTERFACE_IID, so that typed helpers (ComPtr::As,
// IID_PPV_ARGS) can ask for it without naming the IID twice.
#pragma once

#include <type_traits>

#include "platform/com/Guid.h"
#include "platform/com/HResult.h"

// Declares the IID of an interface inside its class body.
#define COM_INTERFACE_IID(iidConstant) \
    static constexpr const IID& InterfaceId() { return iidConstant; }

inline constexpr IID IID_IUnknown = com::MakeGuid("00000000-0000-0000-C000-000000000046");

struct IUnknown {
    COM_INTERFACE_IID(IID_IUnknown)
    // Gives *out the interface riid with a reference added, or null and E_NOINTERFACE.
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    // Objects are destroyed through Release only.
    ~IUnknown() = default;
};

namespace com {

template <class T>
constexpr const IID& IidOf() {
    return T::InterfaceId();
}

}  // namespace com

// The IID of *pp's interface type and pp as void**, for QueryInterface and CoCreateInstance.
#define IID_PPV_ARGS(pp) \
    com::IidOf<std::remove_pointer_t<std::remove_reference_t<decltype(*(pp))>>>(), reinterpret_cast<void**>(pp)
