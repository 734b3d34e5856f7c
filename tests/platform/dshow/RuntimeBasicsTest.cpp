// Media types, allocators and the graph's event queue.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/com/TaskMem.h"
#include "platform/dshow/EventQueue.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/MemAllocator.h"
#include "support/GraphTestHelpers.h"

namespace {

using namespace graphtest;

TEST(MediaType, CopiesAreDeepAndFreedWithoutLeaks) {
    const long blocks = com::TaskMemLiveBlocks();
    {
        dshow::CMediaType a = dshow::MakeAudioMediaType(dshow::MakePcmFormat(2, 44100, 16));
        EXPECT_EQ(a.cbFormat, 18u);
        EXPECT_EQ(a.lSampleSize, 4u);
        AM_MEDIA_TYPE* b = dshow::CreateMediaType(&a);
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->pbFormat, a.pbFormat);
        EXPECT_TRUE(dshow::SameMediaType(*b, a));
        b->pbFormat[4] ^= 1;  // a different rate
        EXPECT_FALSE(dshow::SameMediaType(*b, a));
        dshow::DeleteMediaType(b);
        dshow::DeleteMediaType(nullptr);
        dshow::CMediaType c = a;
        const dshow::CMediaType& same = c;  // through a reference, as a self-assignment comes in real code
        c = same;                           // self-assignment keeps the format
        EXPECT_TRUE(dshow::SameMediaType(c, a));
    }
    EXPECT_EQ(com::TaskMemLiveBlocks(), blocks);
}

TEST(MediaType, PartialTypesMatchOnTheFieldsTheyGive) {
    const dshow::CMediaType pcm = dshow::MakeAudioMediaType(dshow::MakePcmFormat(1, 8000, 16));
    AM_MEDIA_TYPE partial{};
    EXPECT_TRUE(dshow::MatchesPartialType(pcm, partial));
    partial.majortype = MEDIATYPE_Audio;
    EXPECT_TRUE(dshow::MatchesPartialType(pcm, partial));
    partial.subtype = MEDIASUBTYPE_IEEE_FLOAT;
    EXPECT_FALSE(dshow::MatchesPartialType(pcm, partial));
    EXPECT_FALSE(dshow::IsFullySpecified(partial));
    EXPECT_TRUE(dshow::IsFullySpecified(pcm));
}

TEST(MediaType, WaveFormatOfAShortBlockReadsNoFurther) {
    // A 16-byte PCM record has no cbSize: it reads as 0, nothing past the block is touched.
    WAVEFORMATEX full = dshow::MakePcmFormat(2, 22050, 8);
    full.cbSize = 0x7777;
    dshow::CMediaType mt = dshow::MakeAudioMediaType(full);
    mt.SetFormat(&full, 16);
    WAVEFORMATEX got{};
    ASSERT_TRUE(dshow::GetWaveFormat(mt, &got));
    EXPECT_EQ(got.nSamplesPerSec, 22050u);
    EXPECT_EQ(got.cbSize, 0);
    mt.SetFormat(&full, 14);
    EXPECT_FALSE(dshow::GetWaveFormat(mt, &got));
}

TEST(MemAllocator, DecommitWakesAWaitingGetBufferAndBuffersComeBack) {
    const long live = com::LiveObjectCount();
    {
        auto alloc = dshow::CreateMemAllocator();
        ALLOCATOR_PROPERTIES want{1, 1000, 1, 0}, got{};
        ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
        IMediaSample* s = nullptr;
        EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
        ASSERT_EQ(alloc->Commit(), S_OK);
        ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        EXPECT_EQ(s->GetSize(), 1000);
        EXPECT_EQ(s->SetActualDataLength(1001), VFW_E_BUFFER_OVERFLOW);

        // The only buffer is out: a second GetBuffer waits until the allocator is decommitted.
        std::atomic<HRESULT> second{S_OK};
        std::thread waiter([&] {
            IMediaSample* t = nullptr;
            second = alloc->GetBuffer(&t, nullptr, nullptr, 0);
            if (t) t->Release();
        });
        alloc->Decommit();
        waiter.join();
        EXPECT_EQ(second.load(), VFW_E_NOT_COMMITTED);
        s->Release();  // last sample back: the memory goes
        ALLOCATOR_PROPERTIES huge{256, 64 * 1024 * 1024, 1, 0};
        EXPECT_EQ(alloc->SetProperties(&huge, &got), E_INVALIDARG);
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

// Samples hold PCM of 16 bits and more that filters read and write in place: every buffer starts on the
// alignment of any type, also when one byte of alignment was asked for and the sizes and prefix are odd.
TEST(MemAllocator, BuffersStartAlignedForAnyType) {
    auto alloc = dshow::CreateMemAllocator();
    ALLOCATOR_PROPERTIES want{4, 1001, 1, 3}, got{};
    ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
    ASSERT_EQ(alloc->Commit(), S_OK);
    std::vector<IMediaSample*> samples(4, nullptr);
    for (auto*& s : samples) {
        ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
        BYTE* p = nullptr;
        ASSERT_EQ(s->GetPointer(&p), S_OK);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u);
    }
    for (auto* s : samples) s->Release();
    alloc->Decommit();
}

TEST(EventQueue, GetEventTimesOutWithEAbortAndWakesForANotify) {
    auto graph = NewGraph();
    com::ComPtr<IMediaEvent> events;
    com::ComPtr<IMediaEventSink> sink;
    ASSERT_EQ(graph.As(&events), S_OK);
    ASSERT_EQ(graph.As(&sink), S_OK);
    LONG code = -1;
    LONG_PTR p1 = -1, p2 = -1;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 30), E_ABORT);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(events->GetEvent(nullptr, &p1, &p2, 0), E_POINTER);

    OAEVENT handle = 0;
    ASSERT_EQ(events->GetEventHandle(&handle), S_OK);
    auto* signal =
        dynamic_cast<dshow::CEventHandle*>(static_cast<win32::HandleObject*>(reinterpret_cast<HANDLE>(handle)));
    ASSERT_NE(signal, nullptr);
    EXPECT_FALSE(signal->IsSignalled());

    // An infinite wait ends when another thread puts an event.
    std::thread notifier([&] { sink->Notify(0x8001, 1234, 0); });
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, -1), S_OK);
    notifier.join();
    EXPECT_EQ(code, 0x8001);
    EXPECT_EQ(p1, 1234);
    EXPECT_EQ(events->FreeEventParams(code, p1, p2), S_OK);

    // Events come in order; the handle is signalled while any waits.
    sink->Notify(EC_ERRORABORT, E_FAIL, 0);
    sink->Notify(EC_USERABORT, 0, 0);
    EXPECT_TRUE(signal->IsSignalled());
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_ERRORABORT);
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 0), S_OK);
    EXPECT_EQ(code, EC_USERABORT);
    EXPECT_FALSE(signal->IsSignalled());
}

TEST(EventQueue, CompleteIsGatheredFromEveryRenderer) {
    // Two tone sources, each into its own renderer: the application sees one EC_COMPLETE, after both.
    auto graph = NewGraph();
    std::vector<com::ComPtr<IBaseFilter>> sources;
    for (int i = 0; i < 2; ++i) {
        com::ComPtr<IBaseFilter> src = com::MakeObject<CToneSource>(8000, 1, 2 + 3 * i);
        ASSERT_EQ(graph->AddFilter(src.Get(), u"tone"), i == 0 ? S_OK : VFW_S_DUPLICATE_NAME);
        ASSERT_EQ(graph->Render(PinOf(src.Get(), PINDIR_OUTPUT).Get()), S_OK);
        sources.push_back(src);
    }
    RunResult r = RunToEnd(graph.Get(), 10000);
    EXPECT_EQ(r.endCode, EC_COMPLETE);
    com::ComPtr<IMediaEvent> events;
    graph.As(&events);
    LONG code;
    LONG_PTR p1, p2;
    EXPECT_EQ(events->GetEvent(&code, &p1, &p2, 200), E_ABORT) << "a second EC_COMPLETE came, code " << code;
    com::ComPtr<IMediaControl> control;
    graph.As(&control);
    EXPECT_EQ(control->Stop(), S_OK);
}

}  // namespace
