// Reference counting and interface lookup shared by every COM object of the platform.
//
// A class derives from CUnknown and from the interfaces it implements, puts COM_DECLARE_IUNKNOWN in its body
// and overrides NonDelegatingQueryInterface to hand out its interfaces (and IID_IUnknown), chaining to its
// base class for the rest. Objects start with no reference; MakeObject gives the first one.
//
// An object may lend its lifetime to an owner (a pin to its filter): AddRef and Release then count on the
// owner, so a reference to the part keeps the whole alive, while QueryInterface still answers for the part.
#pragma once

#include <atomic>
#include <new>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

namespace com {

class WINAPI_EXPORT CUnknown {
public:
    explicit CUnknown(IUnknown* lifetimeOwner = nullptr);
    virtual ~CUnknown();
    CUnknown(const CUnknown&) = delete;
    CUnknown& operator=(const CUnknown&) = delete;

    // Null `out` gives E_POINTER; otherwise NonDelegatingQueryInterface decides.
    HRESULT QueryInterfaceImpl(REFIID riid, void** out);
    ULONG AddRefImpl();
    ULONG ReleaseImpl();

    // The object's own count (not the owner's); for tests and diagnostics.
    ULONG OwnRefCount() const { return m_cRef.load(); }

protected:
    // Answers for the interfaces of the class; the base knows none (E_NOINTERFACE, *out null).
    virtual HRESULT NonDelegatingQueryInterface(REFIID riid, void** out);

    // Stores the interface with a reference added and gives S_OK.
    template <class I>
    static HRESULT GetInterface(I* itf, void** out) {
        itf->AddRef();
        *out = itf;
        return S_OK;
    }

private:
    IUnknown* m_pLifetimeOwner;
    std::atomic<ULONG> m_cRef{0};
};

// Objects of this platform that are alive now (made and not yet destroyed): a graph that was torn down
// completely leaves this where it was before the graph was made.
WINAPI_EXPORT long LiveObjectCount();

// Makes an object and gives its first reference. Null when memory runs out.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
    T* raw = new (std::nothrow) T(std::forward<Args>(args)...);
    return ComPtr<T>(raw);
}

}  // namespace com

#define COM_DECLARE_IUNKNOWN                                                                           \
    HRESULT QueryInterface(REFIID riid, void** out) override { return QueryInterfaceImpl(riid, out); } \
    ULONG AddRef() override { return AddRefImpl(); }                                                   \
    ULONG Release() override { return ReleaseImpl(); }
