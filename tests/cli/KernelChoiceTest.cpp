// SONVEY_KERNELS, run as a user would: each kernel set the processor runs writes its own bytes, and a
// name the program cannot use is refused on standard error with the automatic choice's output.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchDir;

struct Converted {
    clitest::Run run;
    std::vector<std::uint8_t> bytes;
};

// `in` (44.1 kHz) converted to 48 kHz with SONVEY_KERNELS set to `value`, or unset for nullptr.
Converted Convert(const ScratchDir& dir, const std::string& in, const char* value) {
    const std::string out = dir.file(std::string("out-") + (value ? value : "unset") + ".wav");
    std::vector<std::string> env;
    if (value) env.push_back(std::string("SONVEY_KERNELS=") + value);
    Converted c{clitest::Sonvey({"resample", "-q", in, out, "--rate", "48000"}, env), {}};
    c.bytes = ReadBytes(out);
    return c;
}

TEST(KernelChoice, EachSetWritesItsOwnBytesAndAnUnknownNameIsRefused) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=997:sample_rate=44100:duration=1", "-ac 2 -c:a pcm_s16le", in));
    const Converted automatic = Convert(dir, in, nullptr);
    ASSERT_EQ(automatic.run.exitCode, 0) << automatic.run.err;
    EXPECT_EQ(automatic.run.err, "");
    ASSERT_GT(automatic.bytes.size(), 44u + 4u * 48000u);

    std::map<std::string, Converted> sets;
    const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    std::vector<const char*> runnable = {"generic"};
    if (avx2) runnable.insert(runnable.end(), {"avx2", "avx2-wide"});
    if (avx512) runnable.push_back("avx512");
    for (const char* name : runnable) {
        SCOPED_TRACE(name);
        Converted c = Convert(dir, in, name);
        EXPECT_EQ(c.run.exitCode, 0) << c.run.err;
        EXPECT_EQ(c.run.err, "");
        EXPECT_EQ(c.bytes.size(), automatic.bytes.size());
        sets.emplace(name, std::move(c));
    }
    // The automatic choice is the widest set, AVX2's with its double-precision convolution; the sets differ
    // in the last bits of some samples, except avx2-wide and avx512, which do the same arithmetic.
    const char* widest = avx512 ? "avx512" : avx2 ? "avx2-wide" : "generic";
    EXPECT_EQ(sets.at(widest).bytes, automatic.bytes);
    if (avx2) {
        EXPECT_NE(sets.at("generic").bytes, sets.at("avx2").bytes);
        EXPECT_NE(sets.at("avx2").bytes, sets.at("avx2-wide").bytes);
    }
    if (avx512) {
        EXPECT_EQ(sets.at("avx2-wide").bytes, sets.at("avx512").bytes);
    }

    // A set of another processor, or a mistyped name, leaves the choice to the processor and says so.
    for (const char* wrong : {"neon", "AVX2"}) {
        SCOPED_TRACE(wrong);
        const Converted c = Convert(dir, in, wrong);
        EXPECT_EQ(c.run.exitCode, 0) << c.run.err;
        EXPECT_NE(c.run.err.find(std::string("SONVEY_KERNELS=") + wrong + ": no such kernel set"), std::string::npos)
            << c.run.err;
        EXPECT_EQ(c.bytes, automatic.bytes);
    }
}

}  // namespace
