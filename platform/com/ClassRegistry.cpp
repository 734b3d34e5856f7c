/*
 * Keeps one process-wide map from CLSID to factory and creates objects through it. Registration,
 * removal, look-up and creation first make sure the platform's classes are entered, then work on
 * the map under its mutex. A scoped registration holds the entry it displaced and puts it back on
 * destruction, so nested registrations of one CLSID must end in reverse order.
 */
#include "platform/com/ClassRegistry.h"

#include <mutex>
#include <unordered_map>

namespace com {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<CLSID, ClassFactory> classes;
};

Table& TheTable() {
    static Table table;
    return table;
}

// Entered once, before the first look-up or change of the table, so a test's replacement is never
// overwritten by the platform's entry later.
void EnsurePlatformClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto classes = PlatformClasses();
        Table& t = TheTable();
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto& [clsid, factory] : classes) t.classes.emplace(clsid, std::move(factory));
    });
}

// An empty factory erases the entry, a non-empty one replaces or adds it. The former entry is
// returned, empty when there was none, so a caller can undo the change by swapping it back in.
ClassFactory Swap(REFCLSID clsid, ClassFactory factory) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    ClassFactory previous;
    auto it = t.classes.find(clsid);
    if (it != t.classes.end()) {
        previous = std::move(it->second);
        if (factory)
            it->second = std::move(factory);
        else
            t.classes.erase(it);
    } else if (factory) {
        t.classes.emplace(clsid, std::move(factory));
    }
    return previous;
}

}  // namespace

ClassFactory RegisterInprocClass(REFCLSID clsid, ClassFactory factory) {
    EnsurePlatformClasses();
    return Swap(clsid, std::move(factory));
}

void UnregisterInprocClass(REFCLSID clsid) {
    EnsurePlatformClasses();
    Swap(clsid, ClassFactory());
}

bool IsClassRegistered(REFCLSID clsid) {
    EnsurePlatformClasses();
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.classes.count(clsid) != 0;
}

ScopedClassRegistration::ScopedClassRegistration(REFCLSID clsid, ClassFactory factory)
    : m_clsid(clsid), m_previous(RegisterInprocClass(clsid, std::move(factory))) {}

// An empty m_previous means the CLSID had no entry before, so this swap erases the temporary one.
ScopedClassRegistration::~ScopedClassRegistration() { Swap(m_clsid, std::move(m_previous)); }

}  // namespace com

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if ((clsContext & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    com::EnsurePlatformClasses();
    com::ClassFactory factory;
    {
        com::Table& t = com::TheTable();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.classes.find(clsid);
        if (it == t.classes.end()) return REGDB_E_CLASSNOTREG;
        // Copied rather than referenced, so that a Swap on another thread cannot destroy the
        // factory while it runs below.
        factory = it->second;
    }
    // The factory runs outside the lock: making a filter may make other objects.
    const HRESULT hr = factory(riid, out);
    if (FAILED(hr) && *out) {
        static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
    }
    return hr;
}
