// The failure trace: the line each exit writes in a traced build, and the same results as a plain build.
#define SONVEY_TRACE 1

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/com/HResult.h"
#include "platform/win32/Trace.h"

namespace traced {
#include "tests/platform/win32/TraceExits.inc"
}  // namespace traced

namespace plain {
enum class Verdict { Ok, Truncated, NoAudio };
HRESULT ReturnIfFailed(HRESULT hr);
int Fail(int result);
int FailIf(bool refused);
bool FailBool();
Verdict FailEnum();
HRESULT ReturnIfFailedCallsOnce(int* calls);
int FailCallsOnce(int* calls);
}  // namespace plain

namespace {

// What a call returns and what it wrote to standard error.
struct Outcome {
    long long result;
    std::string stderrText;
};

Outcome Capture(const std::function<long long()>& call) {
    testing::internal::CaptureStderr();
    const long long result = call();
    return {result, testing::internal::GetCapturedStderr()};
}

struct ExitCase {
    const char* name;
    std::function<long long()> traced;
    std::function<long long()> plain;
    const char* line;  // the line expected on standard error (a regular expression), or "" for none
};

// True when text is the one line "sonvey: tests/platform/win32/TraceExits.inc:LINE: " + rest, LINE a positive
// number (a comparison of our own: std::regex draws false warnings from GCC 12 in sanitizer builds).
bool IsTraceLine(const std::string& text, const std::string& rest) {
    const std::string head = "sonvey: tests/platform/win32/TraceExits.inc:", tail = ": " + rest + "\n";
    if (text.size() <= head.size() + tail.size()) return false;
    if (text.compare(0, head.size(), head) != 0) return false;
    if (text.compare(text.size() - tail.size(), tail.size(), tail) != 0) return false;
    const std::string line = text.substr(head.size(), text.size() - head.size() - tail.size());
    return line[0] != '0' && line.find_first_not_of("0123456789") == std::string::npos;
}

TEST(Trace, EachExitWritesOneLineAndReturnsWhatThePlainBuildReturns) {
    const auto cast = [](auto v) { return static_cast<long long>(v); };
    const ExitCase cases[] = {
        {"a failed HRESULT", [&] { return cast(traced::ReturnIfFailed(E_FAIL)); },
         [&] { return cast(plain::ReturnIfFailed(E_FAIL)); }, "0x80004005: opening the output file"},
        {"a success code passes", [&] { return cast(traced::ReturnIfFailed(S_FALSE)); },
         [&] { return cast(plain::ReturnIfFailed(S_FALSE)); }, ""},
        {"an int result", [&] { return cast(traced::Fail(0)); }, [&] { return cast(plain::Fail(0)); },
         "0: no audio stream"},
        {"an HRESULT as a slot's int", [&] { return cast(traced::Fail(static_cast<int>(E_OUTOFMEMORY))); },
         [&] { return cast(plain::Fail(static_cast<int>(E_OUTOFMEMORY))); }, "0x8007000E: no audio stream"},
        {"a condition that holds", [&] { return cast(traced::FailIf(true)); },
         [&] { return cast(plain::FailIf(true)); }, "0: encoder refused the format"},
        {"a condition that does not hold", [&] { return cast(traced::FailIf(false)); },
         [&] { return cast(plain::FailIf(false)); }, ""},
        {"a bool result", [&] { return cast(traced::FailBool()); }, [&] { return cast(plain::FailBool()); },
         "0: the track list is empty"},
        {"an enum result", [&] { return cast(traced::FailEnum()); }, [&] { return cast(plain::FailEnum()); },
         "2: no audio stream"},
    };
    for (const ExitCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome t = Capture(c.traced);
        const Outcome p = Capture(c.plain);
        EXPECT_EQ(t.result, p.result);
        EXPECT_EQ(p.stderrText, "");
        if (*c.line)
            EXPECT_TRUE(IsTraceLine(t.stderrText, c.line)) << t.stderrText;
        else
            EXPECT_EQ(t.stderrText, "");
    }
}

TEST(Trace, TheResultIsEvaluatedOnce) {
    int tracedCalls = 0, plainCalls = 0;
    EXPECT_EQ(Capture([&] { return traced::ReturnIfFailedCallsOnce(&tracedCalls); }).result,
              plain::ReturnIfFailedCallsOnce(&plainCalls));
    EXPECT_EQ(Capture([&] { return traced::FailCallsOnce(&tracedCalls); }).result, plain::FailCallsOnce(&plainCalls));
    EXPECT_EQ(tracedCalls, 2);
    EXPECT_EQ(plainCalls, 2);
}

TEST(Trace, TheFileIsNamedFromTheSourceRoot) {
    constexpr const char* here = SONVEY_TRACE_FILE_;
    EXPECT_STREQ(here, "tests/platform/win32/TraceTest.cpp");
    // A file outside the tree keeps its whole path.
    EXPECT_STREQ(win32::trace::SourcePath("/elsewhere/x.cpp"), "/elsewhere/x.cpp");
}

}  // namespace
