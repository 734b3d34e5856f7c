/*
 * Counts references on the object itself, or on its lifetime owner when it has one, and keeps a
 * process-wide tally of live objects that construction raises and destruction lowers.
 */
#include "platform/com/ComObject.h"

namespace com {

namespace {
std::atomic<long> g_liveObjects{0};
}

CUnknown::CUnknown(IUnknown* lifetimeOwner) : m_pLifetimeOwner(lifetimeOwner) { ++g_liveObjects; }

CUnknown::~CUnknown() { --g_liveObjects; }

HRESULT CUnknown::QueryInterfaceImpl(REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return NonDelegatingQueryInterface(riid, out);
}

ULONG CUnknown::AddRefImpl() {
    if (m_pLifetimeOwner) return m_pLifetimeOwner->AddRef();
    return ++m_cRef;
}

ULONG CUnknown::ReleaseImpl() {
    if (m_pLifetimeOwner) return m_pLifetimeOwner->Release();
    // The new count is kept in a local because m_cRef no longer exists after the delete.
    const ULONG left = --m_cRef;
    if (left == 0) delete this;
    return left;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID, void** out) {
    *out = nullptr;
    return E_NOINTERFACE;
}

long LiveObjectCount() { return g_liveObjects.load(); }

}  // namespace com
