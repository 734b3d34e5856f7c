// CoCreateInstance over the table of in-process classes.
//
// The platform's classes (the filter graph manager and every filter) are entered by the platform's class
// table, com::RegisterPlatformClasses, the first time the table is used. Tests may put a class of their own
// under any CLSID for a while with ScopedClassRegistration.
#pragma once

#include <functional>
#include <new>
#include <utility>
#include <vector>

#include "platform/com/Unknown.h"

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// Makes an object of the class and gives its interface riid in *out (null on failure). Every class here is
// in-process, so the context must include CLSCTX_INPROC_SERVER; aggregation is not supported.
WINAPI_EXPORT HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** out);

namespace com {

// Makes a new object and gives its interface riid in *out, as CoCreateInstance does.
using ClassFactory = std::function<HRESULT(REFIID riid, void** out)>;

// Enters a class (replacing any entry of that CLSID) and gives the entry it replaced (empty when none).
WINAPI_EXPORT ClassFactory RegisterInprocClass(REFCLSID clsid, ClassFactory factory);
// Takes a class out of the table.
WINAPI_EXPORT void UnregisterInprocClass(REFCLSID clsid);
WINAPI_EXPORT bool IsClassRegistered(REFCLSID clsid);

// The platform's class table, entered before the first use of the registry; defined where every class of
// the platform is known (platform/filters).
std::vector<std::pair<CLSID, ClassFactory>> PlatformClasses();

// Puts a factory under a CLSID for the lifetime of the object and restores the previous entry after.
class WINAPI_EXPORT ScopedClassRegistration {
public:
    ScopedClassRegistration(REFCLSID clsid, ClassFactory factory);
    ~ScopedClassRegistration();
    ScopedClassRegistration(const ScopedClassRegistration&) = delete;
    ScopedClassRegistration& operator=(const ScopedClassRegistration&) = delete;

private:
    CLSID m_clsid;
    ClassFactory m_previous;
};

// A factory for a class made by com::MakeObject<T>() with no arguments.
template <class T>
ClassFactory FactoryOf() {
    return [](REFIID riid, void** out) -> HRESULT {
        T* obj = new (std::nothrow) T();
        if (!obj) return E_OUTOFMEMORY;
        obj->AddRef();
        const HRESULT hr = obj->QueryInterface(riid, out);
        obj->Release();
        return hr;
    };
}

}  // namespace com
