// The run-and-wait loop: its three progress policies, end events, early ends and stop requests.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/win32/Sync.h"
#include "support/GraphTestHelpers.h"
#include "support/RecordingWindow.h"
#include "support/TestFiles.h"

namespace {

using namespace graphtest;
using testsupport::RecordingWindow;
using Message = testsupport::RecordingWindow::Message;

struct Event {
    LONG code;
    LONG_PTR param;
};

// A filter that puts a scripted list of events on the graph's queue when the graph runs, and stands for
// the encoder's IEncoderControl: EndOfInput is counted, gives a chosen result and may put more events.
class CScriptedFilter final : public dshow::CBaseFilter, public IEncoderControl {
public:
    CScriptedFilter(std::vector<Event> onRun, std::vector<Event> onEndOfInput = {}, HRESULT endResult = S_OK)
        : CBaseFilter(com::MakeGuid("7A5E0C01-5555-4E6F-9A0B-00C0FFEE0005")),
          m_onRun(std::move(onRun)),
          m_onEnd(std::move(onEndOfInput)),
          m_endResult(endResult) {}
    COM_DECLARE_IUNKNOWN
    int GetPinCount() override { return 0; }
    dshow::CBasePin* GetPin(int) override { return nullptr; }
    HRESULT EndOfInput() override {
        ++endCalls;
        for (const Event& e : m_onEnd) NotifyEvent(e.code, e.param, 0);
        m_onEnd.clear();
        return m_endResult;
    }
    std::atomic<int> endCalls{0};

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        if (riid == IID_IEncoderControl) return GetInterface(static_cast<IEncoderControl*>(this), out);
        return CBaseFilter::NonDelegatingQueryInterface(riid, out);
    }
    void OnRun() override {
        for (const Event& e : m_onRun) NotifyEvent(e.code, e.param, 0);
        m_onRun.clear();
    }

private:
    std::vector<Event> m_onRun, m_onEnd;
    HRESULT m_endResult;
};

struct Fixture {
    CImportAudio owner;
    CGraphToolkit toolkit{owner.m_bStop};
    RecordingWindow wnd;
    com::ComPtr<CScriptedFilter> filter;

    // The window is a slow host's, which gets every reading a progress style gives (the readings are
    // paced; PacedReadingsReachAQuickHostInOrder has a quick host).
    explicit Fixture(std::vector<Event> onRun, std::vector<Event> onEnd = {}, HRESULT endResult = S_OK) {
        wnd.onMessage = [](const RecordingWindow::Message&) { testsupport::TakeThePacersInterval(); };
        EXPECT_EQ(toolkit.ResetGraph(), S_OK);
        filter = com::MakeObject<CScriptedFilter>(std::move(onRun), std::move(onEnd), endResult);
        EXPECT_EQ(toolkit.Graph()->AddFilter(filter.Get(), u"scripted"), S_OK);
    }
    FILTER_STATE State() {
        FILTER_STATE s;
        filter->GetState(0, &s);
        return s;
    }
};

// A fresh graph in which an endless 44,100 Hz stereo tone runs into the real encoder, which writes it as a
// WAV file (kind 5, coding 3) at `out`; the encoder in *encoder.
void BuildToneIntoWavEncoder(CGraphToolkit& toolkit, const std::string& out, com::ComPtr<IBaseFilter>* encoder) {
    ASSERT_EQ(toolkit.ResetGraph(), S_OK);
    com::ComPtr<IBaseFilter> source = com::MakeObject<CToneSource>(44100, 2, -1);
    toolkit.Graph()->AddFilter(source.Get(), u"tone");
    ASSERT_EQ(toolkit.AddFilter(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, encoder->ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(CGraphBuilding::SetSinkFileName(encoder->Get(), out.c_str()), S_OK);
    ASSERT_EQ(CGraphBuilding::SetEncoderSettings(encoder->Get(), 5, 3), S_OK);
    ASSERT_EQ(toolkit.Graph()->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                             PinOf(encoder->Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
}

constexpr LONG kProgress = 0x8001;
constexpr LONG kDone = 0x8002;
constexpr WPARAM kMinusOne = static_cast<WPARAM>(-1);

TEST(WaitForGraph, StyleASendsImportProgressInSeconds) {
    Fixture f({{kProgress, 1500}, {0x1234, 7}, {kProgress, 2999}, {kDone, 3000}, {EC_COMPLETE, 0}});
    EXPECT_EQ(f.toolkit.WaitForGraph(CSecondsProgress({&f.wnd}, 181)), S_OK);
    const std::vector<Message> expected = {{WM_IMPORT_PROGRESS, 181, 1},
                                           {WM_IMPORT_PROGRESS, 181, 2},
                                           {WM_IMPORT_PROGRESS, 181, 3}};
    EXPECT_EQ(f.wnd.Messages(), expected);
    EXPECT_EQ(f.State(), State_Stopped);
}

// A quick host gets the first reading, the last one, and some of those between, in their order.
TEST(WaitForGraph, PacedReadingsReachAQuickHostInOrder) {
    std::vector<Event> events;
    std::vector<Message> made;
    for (LONG ms = 0; ms < 200000; ms += 1000) {
        events.push_back({kProgress, ms});
        made.push_back({WM_IMPORT_PROGRESS, 201, ms / 1000});
    }
    events.push_back({EC_COMPLETE, 0});
    Fixture f(events);
    f.wnd.onMessage = nullptr;
    EXPECT_EQ(f.toolkit.WaitForGraph(CSecondsProgress({&f.wnd}, 201)), S_OK);
    EXPECT_TRUE(testsupport::IsPacedFrom(f.wnd.Messages(), made)) << f.wnd.Messages().size() << " messages";
}

TEST(WaitForGraph, AbortEventsGiveZero) {
    for (LONG code : {EC_ERRORABORT, EC_USERABORT}) {
        Fixture f({{kProgress, 500}, {code, E_FAIL}});
        EXPECT_EQ(f.toolkit.WaitForGraph(CSecondsProgress({&f.wnd}, 10)), S_FALSE);
        EXPECT_EQ(f.State(), State_Stopped);
        // Without a window nothing is sent, and the outcome is the same.
        Fixture quiet({{code, E_FAIL}});
        EXPECT_EQ(quiet.toolkit.WaitForGraph(CSecondsProgress({}, 10)), S_FALSE);
    }
}

TEST(WaitForGraph, StyleBSendsPerMilleAndOneMoreAtTheEnd) {
    Fixture f({{kProgress, 2500}, {kProgress, 7900}, {EC_COMPLETE, 0}});
    EXPECT_EQ(f.toolkit.WaitForGraph(CPerMilleProgress({&f.wnd}, 10)), S_OK);
    const std::vector<Message> expected = {{WM_CONVERT_PROGRESS, 1000, 200},
                                           {WM_CONVERT_PROGRESS, 1000, 700},
                                           {WM_CONVERT_PROGRESS, 1000, 700}};
    EXPECT_EQ(f.wnd.Messages(), expected);

    // No progress event: the last message carries 0; a duration of 0 gives 0 throughout.
    Fixture none({{EC_COMPLETE, 0}});
    EXPECT_EQ(none.toolkit.WaitForGraph(CPerMilleProgress({&none.wnd}, 10)), S_OK);
    EXPECT_EQ(none.wnd.Messages(), (std::vector<Message>{{WM_CONVERT_PROGRESS, 1000, 0}}));
    Fixture zero({{kProgress, 5000}, {EC_COMPLETE, 0}});
    EXPECT_EQ(zero.toolkit.WaitForGraph(CPerMilleProgress({&zero.wnd}, 0)), S_OK);
    EXPECT_EQ(zero.wnd.Messages(),
              (std::vector<Message>{{WM_CONVERT_PROGRESS, 1000, 0}, {WM_CONVERT_PROGRESS, 1000, 0}}));
    // An abort sends no final message.
    Fixture aborted({{kProgress, 5000}, {EC_ERRORABORT, 0}});
    EXPECT_EQ(aborted.toolkit.WaitForGraph(CPerMilleProgress({&aborted.wnd}, 10)), S_FALSE);
    EXPECT_EQ(aborted.wnd.Messages(), (std::vector<Message>{{WM_CONVERT_PROGRESS, 1000, 500}}));
}

TEST(WaitForGraph, StyleCLimitArithmetic) {
    const struct {
        DWORD limit, duration, expected;
    } cases[] = {{3000, 99, 29}, {3050, 99, 30}, {100, 99, 99}, {101, 99, 1},
                 {0, 42, 42},    {0, 0, 0},      {200, 9, 1},   {360000, 5, 3599}};
    for (const auto& c : cases) EXPECT_EQ(CLimitProgress::LimitSeconds(c.limit, c.duration), c.expected) << c.limit;
}

TEST(WaitForGraph, StyleCEndsTheInputAtTheLimit) {
    // A limit of 3,050 hundredths is 30 s: the event at 29.999 s does not reach it, the one at 30 s does.
    Fixture f({{kProgress, 29999}, {kProgress, 30000}}, {{kDone, 30100}, {EC_COMPLETE, 0}});
    EXPECT_EQ(f.toolkit.WaitForGraph(CLimitProgress({&f.wnd}, 3050, 100, f.filter.Get())), S_OK);
    const std::vector<Message> expected = {{WM_CONVERT_PROGRESS, 30, 29},
                                           {WM_CONVERT_PROGRESS, 30, 30},
                                           {WM_CONVERT_PROGRESS, 30, 30}};
    EXPECT_EQ(f.wnd.Messages(), expected);
    // Once at the limit, and again for the completion event past it (which the encoder takes as done).
    EXPECT_EQ(f.filter->endCalls.load(), 2);
}

TEST(WaitForGraph, StyleCWithASmallLimitRunsTheWholeFile) {
    // The duration (5 s, rounded) names the scale only: a file longer than it is not cut there.
    Fixture f({{kProgress, 4000}, {kProgress, 4999}, {kProgress, 5400}, {EC_COMPLETE, 0}});
    EXPECT_EQ(f.toolkit.WaitForGraph(CLimitProgress({&f.wnd}, 100, 5, f.filter.Get())), S_OK);
    EXPECT_EQ(f.filter->endCalls.load(), 0);
    EXPECT_EQ(
        f.wnd.Messages(),
        (std::vector<Message>{{WM_CONVERT_PROGRESS, 5, 4}, {WM_CONVERT_PROGRESS, 5, 4}, {WM_CONVERT_PROGRESS, 5, 5}}));
}

TEST(WaitForGraph, StyleCOutputEndsAtTheLimitEveryRun) {
    // An endless tone into the real encoder: the graph runs unclocked, far ahead of the loop, yet the file
    // holds exactly the limit's seconds, run after run.
    testsupport::ScratchDir dir;
    const struct {
        DWORD limit, seconds;
    } cases[] = {{150, 1}, {250, 2}, {150, 1}, {1000, 9}, {1001, 10}};  // 1,000 x 0.0099999998 gives 9
    for (const auto& c : cases) {
        const std::string out = dir.file("limited.wav");
        CImportAudio owner;
        CGraphToolkit toolkit(owner.m_bStop);
        com::ComPtr<IBaseFilter> encoder;
        ASSERT_NO_FATAL_FAILURE(BuildToneIntoWavEncoder(toolkit, out, &encoder));
        com::ComPtr<IEncoderControl> control;
        ASSERT_EQ(encoder.As(&control), S_OK);
        RecordingWindow wnd;
        EXPECT_EQ(toolkit.WaitForGraph(CLimitProgress({&wnd}, c.limit, 0, control.Get())), S_OK) << c.limit;
        WavFile w = ReadWav(out);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.Frames(), 44100u * c.seconds) << c.limit;
        const auto progress = wnd.Messages(WM_CONVERT_PROGRESS);
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), (Message{WM_CONVERT_PROGRESS, c.seconds, static_cast<LPARAM>(c.seconds)}));
    }
}

TEST(WaitForGraph, StyleCAbortGivesTheLimitMark) {
    Fixture after({{kProgress, 2000}}, {{EC_ERRORABORT, E_FAIL}});
    EXPECT_EQ(after.toolkit.WaitForGraph(CLimitProgress({&after.wnd}, 300, 10, after.filter.Get())), S_OK);
    Fixture before({{kProgress, 1000}, {EC_ERRORABORT, E_FAIL}});
    EXPECT_EQ(before.toolkit.WaitForGraph(CLimitProgress({&before.wnd}, 300, 10, before.filter.Get())), S_FALSE);
    EXPECT_EQ(before.filter->endCalls.load(), 0);
}

TEST(WaitForGraph, StyleCFailingEndOfInputEndsWithItsResult) {
    Fixture f({{kProgress, 3000}}, {}, E_FAIL);
    EXPECT_EQ(f.toolkit.WaitForGraph(CLimitProgress({&f.wnd}, 300, 10, f.filter.Get())), E_FAIL);
}

TEST(WaitForGraph, StyleCCanStopAtTheLimitInstead) {
    // No end event ever comes: reaching the limit stops the graph, and that is a success.
    Fixture f({{kProgress, 1000}, {kProgress, 2000}, {kProgress, 3000}});
    EXPECT_EQ(f.toolkit.WaitForGraph(CLimitProgress({&f.wnd}, 300, 10, nullptr, CLimitProgress::LIMIT_STOP)), S_OK);
    EXPECT_EQ(f.wnd.Messages(), (std::vector<Message>{{WM_CONVERT_PROGRESS, 2, 1}, {WM_CONVERT_PROGRESS, 2, 2}}));
    EXPECT_EQ(f.State(), State_Stopped);
    EXPECT_EQ(f.filter->endCalls.load(), 0);
}

// A codec's own rule: it records the positions and ends the run at 2 s.
class CEndAtTwoSeconds final : public CGraphProgress {
public:
    CEndAtTwoSeconds() : CGraphProgress({}) {}
    HRESULT OnPosition(DWORD ms, ProgressStep* step) override {
        seen.push_back(ms);
        *step = ms >= 2000 ? ProgressStep::EndRun : ProgressStep::Continue;
        return S_OK;
    }
    std::vector<DWORD> seen;
};

TEST(WaitForGraph, ARuleOfTheCodecsOwnReplacesTheStyle) {
    Fixture f({{kProgress, 1000}, {kProgress, 2000}, {kProgress, 3000}});
    CEndAtTwoSeconds p;
    EXPECT_EQ(f.toolkit.WaitForGraph(p), S_OK);
    EXPECT_EQ(p.seen, (std::vector<DWORD>{1000, 2000}));
    EXPECT_TRUE(f.wnd.Messages().empty());
    EXPECT_EQ(f.State(), State_Stopped);
}

TEST(WaitForGraph, StopRequestEndsAGraphThatNeverEnds) {
    // The graph sends progress but no end event; the host asks to stop when it sees the second message.
    Fixture f({{kProgress, 1000}, {kProgress, 2000}, {kProgress, 3000}});
    f.wnd.onMessage = [&f](const Message& m) {
        testsupport::TakeThePacersInterval();  // a slow host, as the fixture's
        if (m.message == WM_IMPORT_PROGRESS && m.lParam == 2) f.owner.SetStopProcess();
    };
    EXPECT_EQ(f.toolkit.WaitForGraph(CSecondsProgress({&f.wnd}, 10)), S_FALSE);
    const std::vector<Message> expected = {{WM_IMPORT_PROGRESS, 10, 1},
                                           {WM_IMPORT_PROGRESS, 10, 2},
                                           {WM_IMPORT_ABORTED, kMinusOne, -1}};
    EXPECT_EQ(f.wnd.Messages(), expected);
    EXPECT_EQ(f.State(), State_Stopped);
}

TEST(WaitForGraph, StopRequestFromAnotherThread) {
    Fixture f({});
    std::thread host([&f] {
        Sleep(20);
        f.owner.SetStopProcess();
    });
    EXPECT_EQ(f.toolkit.WaitForGraph(CSecondsProgress({&f.wnd}, 10)), S_FALSE);
    host.join();
    EXPECT_EQ(f.wnd.Messages(), (std::vector<Message>{{WM_IMPORT_ABORTED, kMinusOne, -1}}));
}

TEST(WaitForGraph, FailingRunIsTheResult) {
    CImportAudio owner;
    CGraphToolkit toolkit(owner.m_bStop);
    EXPECT_EQ(toolkit.WaitForGraph(CSecondsProgress({}, 1)), E_UNEXPECTED);  // no graph yet
    ASSERT_EQ(toolkit.ResetGraph(), S_OK);
    // An encoder without a file name cannot run.
    com::ComPtr<IBaseFilter> source = com::MakeObject<CToneSource>(8000, 1, 3);
    toolkit.Graph()->AddFilter(source.Get(), u"tone");
    com::ComPtr<IBaseFilter> encoder;
    ASSERT_EQ(toolkit.AddFilter(CLSID_TamrelEncoder, FILTER_NAME_ENCODER, encoder.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(toolkit.Graph()->ConnectDirect(PinOf(source.Get(), PINDIR_OUTPUT).Get(),
                                             PinOf(encoder.Get(), PINDIR_INPUT).Get(), nullptr),
              S_OK);
    EXPECT_EQ(toolkit.WaitForGraph(CSecondsProgress({}, 1)), E_UNEXPECTED);
    // A class that is not there fails the adding with its result.
    com::ComPtr<IBaseFilter> none;
    EXPECT_EQ(
        toolkit.AddFilter(com::MakeGuid("7A5E0C01-9999-4E6F-9A0B-00C0FFEE0009"), u"x", none.ReleaseAndGetAddressOf()),
        REGDB_E_CLASSNOTREG);
}

TEST(WaitForGraph, StopDuringARealConversionLeavesNothingRunning) {
    testsupport::ScratchDir dir;
    const std::string out = dir.file("out.wav");
    const long live = com::LiveObjectCount();
    {
        CImportAudio owner;
        CGraphToolkit toolkit(owner.m_bStop);
        RecordingWindow wnd;
        com::ComPtr<IBaseFilter> encoder;
        ASSERT_NO_FATAL_FAILURE(BuildToneIntoWavEncoder(toolkit, out, &encoder));
        std::atomic<bool> started{false};
        wnd.onMessage = [&started](const Message&) { started = true; };
        std::thread host([&] {
            for (int i = 0; i < 5000 && !started; ++i) Sleep(1);
            owner.SetStopProcess();
        });
        EXPECT_EQ(toolkit.WaitForGraph(CSecondsProgress({&wnd}, 1)), S_FALSE);
        host.join();
        EXPECT_EQ(wnd.Messages().back(), (Message{WM_IMPORT_ABORTED, kMinusOne, -1}));
        // The encoder's file is whole with what it got.
        WavFile w = ReadWav(out);
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.fileSize, 44u + w.dataSize);
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

}  // namespace
