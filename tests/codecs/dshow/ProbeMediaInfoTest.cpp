// The probe through the media source filter, against a test double of that filter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "codecs/dshow/ImportAac.h"
#include "platform/com/ClassRegistry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterClsids.h"
#include "tests/codecs/dshow/FakeMediaSource.h"

namespace {

using toolkittest::CFakeMediaSource;
using toolkittest::Info;

// The AAC codec's kind table, and its rule for the bit rate (kbit/s).
constexpr auto AacKinds = CImportAac::FormatOfStreamKind;
// Whole-number division drops the rest: 12,200 bit/s gives 12.
DWORD Kbit(DWORD bps) { return bps / 1000; }

// One probe with a record of its own. The owner comes before the toolkit because the toolkit is
// constructed from its stop flag.
struct Probe {
    CImportAudio owner;
    CGraphToolkit toolkit{owner.m_bStop};
    CSoundFileInfo info;
    std::u16string seenPath;

    // The fake filter is registered only for the length of this call. It answers with the given
    // info or result and writes the path it was asked to load to seenPath.
    HRESULT Run(MediaInfo fill, HRESULT result = S_OK) {
        com::ScopedClassRegistration fake(CLSID_MediaSourceFilter, [&](REFIID riid, void** out) -> HRESULT {
            auto obj = com::MakeObject<CFakeMediaSource>(fill, result, &seenPath);
            return obj->QueryInterface(riid, out);
        });
        return toolkit.ProbeMediaInfo(u"/music/song.m4a", &info, AacKinds, Kbit);
    }
};

TEST(ProbeMediaInfo, FillsTheRecordFromTheFiltersInfo) {
    Probe p;
    EXPECT_EQ(p.Run(Info(3, 1, 2, 44100, 180400.0, 128000)), S_OK);
    EXPECT_EQ(p.seenPath, u"/music/song.m4a");
    EXPECT_EQ(p.info.dwAudioFormat, AF_AAC);
    EXPECT_EQ(p.info.wChannels, 2);
    EXPECT_EQ(p.info.wSampleRate, 44100);
    EXPECT_EQ(p.info.dwDuration, 180u);
    // 180,400 ms rounds to 180 seconds, and 180 * 44,100 = 7,938,000 frames.
    EXPECT_EQ(p.info.dwFrames, 7938000u);
    EXPECT_EQ(p.info.dwBitRate, 128u);
    EXPECT_NE(p.toolkit.Graph(), nullptr);  // the new graph stays, empty
}

TEST(ProbeMediaInfo, KindTableDecidesTheFormat) {
    const struct {
        // 9 and 20 have no entry of their own and fall back to AAC.
        LONG kind;
        DWORD format;
    } cases[] = {{1, AF_M4A}, {2, AF_AMR}, {13, AF_QCP}, {9, AF_AAC}, {20, AF_AAC}};
    for (const auto& c : cases) {
        Probe p;
        EXPECT_EQ(p.Run(Info(c.kind, 1, 1, 8000, 1000.0, 12200)), S_OK);
        EXPECT_EQ(p.info.dwAudioFormat, c.format) << c.kind;
    }
}

TEST(ProbeMediaInfo, NoUsableAudioGivesZero) {
    // Two ways to have no usable audio: the second value is 0, or the kind is 0.
    for (const MediaInfo& m : {Info(3, 0, 2, 44100, 1000.0, 1), Info(0, 1, 2, 44100, 1000.0, 1)}) {
        Probe p;
        // A marker value that shows whether the refused probe wrote to the record.
        p.info.wChannels = 7;
        // S_FALSE counts as success for SUCCEEDED, so a caller has to compare with S_OK to notice
        // that there is no audio.
        EXPECT_EQ(p.Run(m), S_FALSE);
        EXPECT_EQ(p.info.dwAudioFormat, 0u);
        EXPECT_EQ(p.info.wChannels, 7);  // nothing else is filled
    }
}

TEST(ProbeMediaInfo, DurationRoundsToWholeSeconds) {
    // Besides the half-second border, the cases cover values that a plain cast to DWORD cannot
    // take: negative and NaN durations give 0, and 1e300 stays at the highest DWORD.
    const struct {
        double ms;
        DWORD seconds;
    } cases[] = {{1499.9, 1},         {1500.0, 2},  {0.0, 0},
                 {499.0, 0},          {-2500.0, 0}, {std::numeric_limits<double>::quiet_NaN(), 0},
                 {1e300, 0xFFFFFFFFu}};
    for (const auto& c : cases) {
        Probe p;
        EXPECT_EQ(p.Run(Info(3, 1, 2, 48000, c.ms, 0)), S_OK);
        EXPECT_EQ(p.info.dwDuration, c.seconds) << c.ms;
    }
    // A frame count past 32 bits stays at the top instead of wrapping.
    Probe p;
    // 50,000,000 ms is 50,000 seconds; times 96,000 that is 4,800,000,000 frames, above the 32-bit
    // limit of 4,294,967,295.
    EXPECT_EQ(p.Run(Info(3, 1, 2, 96000, 50000000.0, 0)), S_OK);
    EXPECT_EQ(p.info.dwFrames, 0xFFFFFFFFu);
}

TEST(ProbeMediaInfo, FailuresAreTheirHResults) {
    Probe failing;
    // The filter's own error code must come through unchanged.
    EXPECT_EQ(failing.Run(Info(3, 1, 2, 44100, 1000.0, 0), VFW_E_UNSUPPORTED_STREAM), VFW_E_UNSUPPORTED_STREAM);
    // Without the filter the creation fails.
    CImportAudio owner;
    CGraphToolkit toolkit(owner.m_bStop);
    CSoundFileInfo info;
    // An empty factory hides the class, so creating the filter fails as if it were not registered.
    com::ScopedClassRegistration none(CLSID_MediaSourceFilter, {});
    EXPECT_EQ(toolkit.ProbeMediaInfo(u"/x.m4a", &info, AacKinds, Kbit), REGDB_E_CLASSNOTREG);
    // A filter without IMediaInfo.
    com::ScopedClassRegistration other(CLSID_MediaSourceFilter, [](REFIID riid, void** out) -> HRESULT {
        // The renderer is a real COM object without IMediaInfo, so the probe gets past the class
        // lookup and fails on the interface. This registration applies although the empty one is
        // still alive.
        return CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, riid, out);
    });
    EXPECT_EQ(toolkit.ProbeMediaInfo(u"/x.m4a", &info, AacKinds, Kbit), E_NOINTERFACE);
}

}  // namespace
