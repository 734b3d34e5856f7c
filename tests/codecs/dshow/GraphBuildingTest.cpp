// SetConverterOutputFormat, GetPinMediaType and FreeMediaType.
#include <gtest/gtest.h>

#include "codecs/dshow/GraphBuilding.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/Enumerators.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/dshow/MemAllocator.h"
#include "platform/dshow/StreamInterfaces.h"
#include "support/GraphTestHelpers.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;

// The enumerator's "list changed" failure.
constexpr HRESULT kEnumOutOfSync = COM_HR(0x80040203u);

// A pin with a stream-config interface whose SetFormat gives a chosen result, counting the calls.
class CConfigPin final : public dshow::CBasePin, public IAMStreamConfig {
public:
    // setResult is what SetFormat will answer, which makes the pin a taker or a refuser of
    // whatever type it is offered.
    CConfigPin(dshow::CBaseFilter* f, PIN_DIRECTION dir, std::u16string name, HRESULT setResult)
        : CBasePin(f, dir, std::move(name)), m_setResult(setResult) {}
    COM_DECLARE_IUNKNOWN
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT SetFormat(AM_MEDIA_TYPE*) override {
        ++setCalls;
        return m_setResult;
    }
    // Hands out a newly allocated type that the caller must free; the block counts in the tests
    // below rely on this.
    HRESULT GetFormat(AM_MEDIA_TYPE** pmt) override {
        ++getCalls;
        dshow::CMediaType mt = dshow::MakeAudioMediaType(dshow::MakePcmFormat(1, 8000, 16));
        *pmt = dshow::CreateMediaType(&mt);
        return S_OK;
    }
    HRESULT GetNumberOfCapabilities(int*, int*) override { return E_NOTIMPL; }
    HRESULT GetStreamCaps(int, AM_MEDIA_TYPE**, BYTE*) override { return E_NOTIMPL; }
    int setCalls = 0, getCalls = 0;

protected:
    // Stream config is found only through this query, which is what sets this pin apart from
    // CPlainPin.
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IAMStreamConfig) return GetInterface(static_cast<IAMStreamConfig*>(this), out);
        return CBasePin::NonDelegatingQueryInterface(riid, out);
    }

private:
    HRESULT m_setResult;
};

// A pin without stream config, whose type enumeration can be made to fail.
class CPlainPin final : public dshow::CBasePin {
public:
    // enumResult makes EnumMediaTypes itself fail; nextResult lets it succeed and makes the
    // enumerator fail on Next. With both left at S_OK the base class enumerates.
    CPlainPin(dshow::CBaseFilter* f, PIN_DIRECTION dir, HRESULT enumResult = S_OK, HRESULT nextResult = S_OK)
        : CBasePin(f, dir, u"plain"), m_enumResult(enumResult), m_nextResult(nextResult) {}
    HRESULT CheckMediaType(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override {
        if (FAILED(m_enumResult)) return m_enumResult;
        if (FAILED(m_nextResult)) {
            auto e = com::MakeObject<CFailingEnum>(m_nextResult);
            *out = e.Detach();
            // The call succeeds and passes its reference to the caller; the failure shows only
            // when Next is called.
            return S_OK;
        }
        return CBasePin::EnumMediaTypes(out);
    }

private:
    class CFailingEnum final : public com::CUnknown, public IEnumMediaTypes {
    public:
        explicit CFailingEnum(HRESULT hr) : m_hr(hr) {}
        COM_DECLARE_IUNKNOWN
        HRESULT Next(ULONG, AM_MEDIA_TYPE** out, ULONG* fetched) override {
            *out = nullptr;
            // The count pointer may be null, so it is checked before it is written.
            if (fetched) *fetched = 0;
            return m_hr;
        }
        HRESULT Skip(ULONG) override { return S_OK; }
        HRESULT Reset() override { return S_OK; }
        HRESULT Clone(IEnumMediaTypes**) override { return E_NOTIMPL; }

    protected:
        HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
            if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
                return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
            return CUnknown::NonDelegatingQueryInterface(riid, out);
        }

    private:
        HRESULT m_hr;
    };
    HRESULT m_enumResult, m_nextResult;
};

// A filter that owns the pins a test puts in and lists them in the order they were added. Raw
// pointers to the pins stay valid as long as the filter lives.
class CPinsFilter final : public dshow::CBaseFilter {
public:
    CPinsFilter() : CBaseFilter(com::MakeGuid("7A5E0C01-4444-4E6F-9A0B-00C0FFEE0004")) {}
    int GetPinCount() override { return static_cast<int>(pins.size()); }
    dshow::CBasePin* GetPin(int i) override { return pins[static_cast<std::size_t>(i)].get(); }
    std::vector<std::unique_ptr<dshow::CBasePin>> pins;
};

TEST(SetConverterOutputFormat, TakesTheFirstOutputThatAcceptsTheType) {
    // Object counts are compared with the value at the start, as other objects may be alive. The
    // inner block releases the filter and its pins before the second count.
    const long live = com::LiveObjectCount();
    {
        com::ComPtr<CPinsFilter> filter = com::MakeObject<CPinsFilter>();
        auto* input = new CConfigPin(filter.Get(), PINDIR_INPUT, u"in", S_OK);
        auto* refusing = new CConfigPin(filter.Get(), PINDIR_OUTPUT, u"refusing", VFW_E_INVALIDMEDIATYPE);
        auto* accepting = new CConfigPin(filter.Get(), PINDIR_OUTPUT, u"accepting", S_OK);
        auto* later = new CConfigPin(filter.Get(), PINDIR_OUTPUT, u"later", S_OK);
        filter->pins.emplace_back(input);
        // An output without stream config, placed ahead of the others: the search has to pass over
        // it and go on.
        filter->pins.emplace_back(new CPlainPin(filter.Get(), PINDIR_OUTPUT));
        filter->pins.emplace_back(refusing);
        filter->pins.emplace_back(accepting);
        filter->pins.emplace_back(later);

        const dshow::CMediaType mt = CGraphBuilding::PcmMediaType(dshow::MakePcmFormat(2, 44100, 16));
        IPin* out = nullptr;
        ASSERT_EQ(CGraphBuilding::SetConverterOutputFormat(filter.Get(), &mt, &out), S_OK);
        // The second configurable output wins; the one before it was asked once and refused.
        EXPECT_EQ(out, static_cast<IPin*>(accepting));
        EXPECT_EQ(input->setCalls, 0);  // inputs are skipped
        EXPECT_EQ(refusing->setCalls, 1);
        EXPECT_EQ(later->setCalls, 0);  // the search ends at the first taker
        // Without the fourth argument the pins' current formats are not read.
        EXPECT_EQ(accepting->getCalls, 0);
        // The pin comes back with a reference that the caller must release.
        out->Release();

        // With a current-format pointer each pin's format is read first; only the taker's is given back.
        const long blocks = com::TaskMemLiveBlocks();
        AM_MEDIA_TYPE* current = nullptr;
        ASSERT_EQ(CGraphBuilding::SetConverterOutputFormat(filter.Get(), &mt, &out, &current), S_OK);
        EXPECT_EQ(refusing->getCalls, 1);
        EXPECT_EQ(accepting->getCalls, 1);
        // Two pins were read but only the accepting pin's type is still allocated, so the refusing
        // pin's copy was freed during the search.
        EXPECT_EQ(com::TaskMemLiveBlocks(), blocks + 2);  // one record and its format block
        ASSERT_NE(current, nullptr);
        // The current format belongs to the caller from here on.
        CGraphBuilding::FreeMediaType(current);
        out->Release();

        // A non-null marker that is not a real pin; it is only passed by address and must not be
        // dereferenced.
        IPin* none = reinterpret_cast<IPin*>(1);
        // A missing filter, type or out pointer is refused with E_POINTER.
        EXPECT_EQ(CGraphBuilding::SetConverterOutputFormat(nullptr, &mt, &none), E_POINTER);
        EXPECT_EQ(CGraphBuilding::SetConverterOutputFormat(filter.Get(), nullptr, &none), E_POINTER);
        EXPECT_EQ(CGraphBuilding::SetConverterOutputFormat(filter.Get(), &mt, nullptr), E_POINTER);
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(SetConverterOutputFormat, NoTakerLeavesTheOutPinNullWithTheLastResult) {
    com::ComPtr<CPinsFilter> filter = com::MakeObject<CPinsFilter>();
    filter->pins.emplace_back(new CConfigPin(filter.Get(), PINDIR_OUTPUT, u"a", E_FAIL));
    filter->pins.emplace_back(new CConfigPin(filter.Get(), PINDIR_OUTPUT, u"b", VFW_E_INVALIDMEDIATYPE));
    filter->pins.emplace_back(new CPlainPin(filter.Get(), PINDIR_INPUT));
    const dshow::CMediaType mt = CGraphBuilding::PcmMediaType(dshow::MakePcmFormat(2, 44100, 16));
    // Starts as a non-null marker, so the null found afterwards must have been written by the
    // call.
    IPin* out = reinterpret_cast<IPin*>(1);
    // Both outputs refuse, with different codes. Only the failure as such is checked here, not
    // which of the two codes comes back.
    EXPECT_TRUE(FAILED(CGraphBuilding::SetConverterOutputFormat(filter.Get(), &mt, &out)));
    EXPECT_EQ(out, nullptr);
}

TEST(SetConverterOutputFormat, FixesTheAcmWrappersOutput) {
    com::ComPtr<IBaseFilter> acm;
    ASSERT_EQ(
        CoCreateInstance(CLSID_ACMWrapper, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(acm.ReleaseAndGetAddressOf())),
        S_OK);
    // 22,050 Hz mono at 8 bits, set on the real wrapper filter instead of a test pin.
    const dshow::CMediaType mt = CGraphBuilding::PcmMediaType(dshow::MakePcmFormat(1, 22050, 8));
    com::ComPtr<IPin> out;
    ASSERT_EQ(CGraphBuilding::SetConverterOutputFormat(acm.Get(), &mt, out.ReleaseAndGetAddressOf()), S_OK);
    PIN_DIRECTION dir;
    out->QueryDirection(&dir);
    // The wrapper has an input too; the pin given back must be the output.
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    GUID major, sub;
    // Its input is not connected, yet the fixed format is what it offers.
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(out.Get(), &major, &sub), S_OK);
    EXPECT_TRUE(major == MEDIATYPE_Audio);
    EXPECT_TRUE(sub == MEDIASUBTYPE_PCM);
}

// Three ways to get no type from a pin: an empty list, no enumerator at all, and an enumerator
// whose Next fails.
TEST(GetPinMediaType, EmptyOrFailingEnumeratorsGiveGuidNull) {
    com::ComPtr<CPinsFilter> filter = com::MakeObject<CPinsFilter>();
    filter->pins.emplace_back(new CPlainPin(filter.Get(), PINDIR_OUTPUT));             // offers nothing
    filter->pins.emplace_back(new CPlainPin(filter.Get(), PINDIR_OUTPUT, E_NOTIMPL));  // cannot enumerate
    filter->pins.emplace_back(new CPlainPin(filter.Get(), PINDIR_OUTPUT, S_OK, kEnumOutOfSync));
    // Real GUIDs to begin with, so that GUID_NULL afterwards shows that both were overwritten.
    GUID major = MEDIATYPE_Audio, sub = MEDIASUBTYPE_PCM;
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(filter->GetPin(0), &major, &sub), S_FALSE);
    EXPECT_TRUE(major == GUID_NULL && sub == GUID_NULL);
    // The call before left GUID_NULL here; without the reset the next check would pass even if
    // nothing were written.
    major = MEDIATYPE_Audio;
    // E_NOTIMPL from EnumMediaTypes is not passed on: the pin counts as one that offers no type.
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(filter->GetPin(1), &major, &sub), S_FALSE);
    EXPECT_TRUE(major == GUID_NULL);
    // A failure of Next, unlike one of EnumMediaTypes, does reach the caller.
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(filter->GetPin(2), &major, &sub), kEnumOutOfSync);
    // A null pin is answered like an empty one, with S_FALSE and not an error.
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(nullptr, &major, &sub), S_FALSE);
}

TEST(GetPinMediaType, GivesTheFirstTypeAndFreesIt) {
    testsupport::ScratchDir dir;
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 1, 16, testsupport::SineTone(8000, 1, 80, 440, 0.5));
    com::ComPtr<IBaseFilter> reader;
    CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(reader.ReleaseAndGetAddressOf()));
    // The reader needs its file first: the stream type expected from its output pin describes the
    // loaded WAV.
    ASSERT_EQ(CGraphBuilding::LoadSource(reader.Get(), wav.c_str()), S_OK);
    // Counted after loading, so that only what GetPinMediaType allocates can change the number.
    const long blocks = com::TaskMemLiveBlocks();
    GUID major, sub;
    EXPECT_EQ(CGraphBuilding::GetPinMediaType(PinOf(reader.Get(), PINDIR_OUTPUT).Get(), &major, &sub), S_OK);
    EXPECT_TRUE(major == MEDIATYPE_Stream);
    EXPECT_TRUE(sub == MEDIASUBTYPE_WAVE);
    // The caller gets copies of the two GUIDs, and the enumerated type behind them has been freed.
    EXPECT_EQ(com::TaskMemLiveBlocks(), blocks);
}

// Builds a media type by hand with all three things it can own: the record, the format block and a
// counted object. The two live counts must return to their starting values.
TEST(FreeMediaType, FreesFormatObjectAndRecord) {
    const long blocks = com::TaskMemLiveBlocks();
    const long live = com::LiveObjectCount();
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    *mt = AM_MEDIA_TYPE{};
    mt->cbFormat = 18;
    // The format block comes from the COM task allocator like the record, so both show up in
    // TaskMemLiveBlocks.
    mt->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(18));
    // Any counted object stands for the format object.
    com::ComPtr<IMemAllocator> object = dshow::CreateMemAllocator();
    // Detach passes the only reference to the record, so the object goes away only if
    // FreeMediaType releases pUnk.
    mt->pUnk = object.Detach();
    CGraphBuilding::FreeMediaType(mt);
    // Null is accepted and changes neither count.
    CGraphBuilding::FreeMediaType(nullptr);
    EXPECT_EQ(com::TaskMemLiveBlocks(), blocks);
    EXPECT_EQ(com::LiveObjectCount(), live);
}

}  // namespace
