// The COM core: GUIDs, HRESULTs, reference counting, task memory and the class table.
#include <gtest/gtest.h>

#include "platform/com/ClassRegistry.h"
#include "platform/com/ComObject.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TaskMem.h"

namespace {

// The three ids differ only in the last digit of their first group, so a comparison has to cover
// that group in full to tell them apart.
inline constexpr IID IID_ICounter = com::MakeGuid("6F1C2A10-3B5D-4E7F-8091-A2B3C4D5E6F7");
inline constexpr IID IID_INamed = com::MakeGuid("6F1C2A11-3B5D-4E7F-8091-A2B3C4D5E6F7");
inline constexpr CLSID CLSID_TestCounter = com::MakeGuid("6F1C2A12-3B5D-4E7F-8091-A2B3C4D5E6F7");

struct ICounter : IUnknown {
    COM_INTERFACE_IID(IID_ICounter)
    virtual int Next() = 0;
};
struct INamed : IUnknown {
    COM_INTERFACE_IID(IID_INamed)
    virtual const char* Name() = 0;
};

// ICounter and INamed each bring an IUnknown base of their own, so a bare conversion of this
// object to IUnknown* would be ambiguous and has to go through one of the two.
class CCounter : public com::CUnknown, public ICounter, public INamed {
public:
    explicit CCounter(IUnknown* owner = nullptr) : CUnknown(owner) {}
    COM_DECLARE_IUNKNOWN
    int Next() override { return ++m_n; }
    const char* Name() override { return "counter"; }

protected:
    // A query for IUnknown is answered through the ICounter base every time, because COM tells
    // whether two pointers are the same object by comparing their IUnknown pointers. The
    // static_casts matter: each moves `this` to the base whose vtable the caller will use. Ids not
    // handled here go on to CUnknown.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IUnknown || riid == IID_ICounter) return GetInterface(static_cast<ICounter*>(this), out);
        if (riid == IID_INamed) return GetInterface(static_cast<INamed*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(riid, out);
    }

private:
    int m_n = 0;
};

TEST(Guid, ReadsRegistryFormAndPrintsItBack) {
    constexpr GUID g = com::MakeGuid("E436EBB3-524F-11CE-9F53-0020AF0BA770");
    static_assert(g.Data1 == 0xE436EBB3u && g.Data2 == 0x524F && g.Data3 == 0x11CE);
    // Data4 keeps the last two groups byte by byte in text order, 9F 53 00 20 AF 0B A7 70, so
    // index 7 is 0x70.
    static_assert(g.Data4[0] == 0x9F && g.Data4[1] == 0x53 && g.Data4[7] == 0x70);
    EXPECT_EQ(com::GuidToString(g), "{E436EBB3-524F-11CE-9F53-0020AF0BA770}");
    EXPECT_FALSE(g == GUID_NULL);
    GUID h = g;
    // Turns the last byte from 0x70 into 0x71, the smallest change at the far end, so a comparison
    // that stops early would fail here.
    h.Data4[7] ^= 1;
    EXPECT_FALSE(IsEqualGUID(g, h));
}

TEST(HResult, Win32ErrorsAreWrapped) {
    // The code 2 gets the failure bit and facility 7, which gives 0x80070002. HRESULT is signed
    // and this value is negative, hence the cast.
    EXPECT_EQ(static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
    // Zero is passed through unwrapped; with the facility added, success would turn into a
    // failure.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
    EXPECT_TRUE(FAILED(VFW_E_INVALIDMEDIATYPE));
    // S_FALSE is 1 and not negative, so SUCCEEDED can't tell it from S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

TEST(ComPtr, CountsEveryReferenceAndFreesTheObjectWithTheLast) {
    // Later counts are compared with this one, so objects that already exist don't disturb the
    // test.
    const long before = com::LiveObjectCount();
    {
        com::ComPtr<ICounter> a = com::MakeObject<CCounter>();
        ASSERT_TRUE(a);
        EXPECT_EQ(com::LiveObjectCount(), before + 1);
        com::ComPtr<ICounter> b = a;             // copy adds one
        com::ComPtr<ICounter> c = std::move(b);  // move adds none
        EXPECT_FALSE(b);
        com::ComPtr<INamed> named;
        ASSERT_EQ(a.As(&named), S_OK);  // QueryInterface adds one
        EXPECT_STREQ(named->Name(), "counter");
        // a, c and named hold one reference each; the extra AddRef makes four and the Release
        // returns to three.
        EXPECT_EQ(a->AddRef(), 4u);
        EXPECT_EQ(a->Release(), 3u);

        // Detach empties c without a Release, so raw carries c's reference until d takes it.
        ICounter* raw = c.Detach();
        com::ComPtr<ICounter> d;
        d.Attach(raw);  // takes the reference over, adds none
        EXPECT_EQ(a->AddRef(), 4u);
        a->Release();
    }
    EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST(ComPtr, UnknownInterfaceGivesNullAndNoReference) {
    com::ComPtr<ICounter> a = com::MakeObject<CCounter>();
    // Starts non-null, so the null seen below must have been written by the failed query.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(a->QueryInterface(com::MakeGuid("00000000-1111-2222-3333-444444444444"), &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(a->QueryInterface(IID_ICounter, nullptr), E_POINTER);
    // a holds one reference and this AddRef makes two, so neither failed query left one behind.
    EXPECT_EQ(a->AddRef(), 2u);
    a->Release();
}

TEST(ComObject, APartCountsOnItsOwner) {
    com::ComPtr<ICounter> owner = com::MakeObject<CCounter>();
    // The part is a local object and ends with the scope, whatever the count says. Being made with
    // an owner adds no reference: the count of 3 below is owner, viaPart and the test's own
    // AddRef.
    CCounter part(owner.Get());
    ICounter* viaPart = nullptr;
    ASSERT_EQ(part.QueryInterface(IID_PPV_ARGS(&viaPart)), S_OK);
    EXPECT_EQ(viaPart, static_cast<ICounter*>(&part));  // the part answers for itself
    EXPECT_EQ(owner->AddRef(), 3u);                     // owner + the part's reference
    owner->Release();
    viaPart->Release();
    EXPECT_EQ(owner->AddRef(), 2u);
    owner->Release();
}

TEST(CoCreateInstance, MakesRegisteredClassesOnly) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, IID_ICounter, &out),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(out, nullptr);
    {
        // The registration lasts as long as this block, which the check after the block relies on.
        com::ScopedClassRegistration reg(CLSID_TestCounter, com::FactoryOf<CCounter>());
        com::ComPtr<INamed> named;
        ASSERT_EQ(
            CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_PPV_ARGS(named.ReleaseAndGetAddressOf())),
            S_OK);
        EXPECT_STREQ(named->Name(), "counter");

        com::ComPtr<ICounter> c;
        // Passing an outer object asks for aggregation. The factory refuses it, although
        // CCounter's constructor could take an owner.
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, named.Get(), CLSCTX_INPROC_SERVER,
                                   IID_PPV_ARGS(c.ReleaseAndGetAddressOf())),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(
            CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_LOCAL_SERVER, IID_PPV_ARGS(c.ReleaseAndGetAddressOf())),
            REGDB_E_CLASSNOTREG);
        // A class that lacks the interface leaves nothing behind.
        const long before = com::LiveObjectCount();
        void* none = nullptr;
        // The object has to exist before it can be asked for an interface, so the failed query
        // must also destroy it.
        EXPECT_EQ(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                                   com::MakeGuid("00000000-1111-2222-3333-444444444444"), &none),
                  E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);
        EXPECT_EQ(com::LiveObjectCount(), before);
    }
    EXPECT_FALSE(com::IsClassRegistered(CLSID_TestCounter));
}

TEST(TaskMem, BlocksAreCountedUntilFreed) {
    const long before = com::TaskMemLiveBlocks();
    // A request for zero bytes still gives a real block, which is counted and must be freed.
    void* a = CoTaskMemAlloc(0);
    void* b = CoTaskMemAlloc(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Resizing may move the block but must not change the count: a and b are still two.
    b = CoTaskMemRealloc(b, 1000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(com::TaskMemLiveBlocks(), before + 2);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    CoTaskMemFree(nullptr);
    EXPECT_EQ(com::TaskMemLiveBlocks(), before);
}

}  // namespace
