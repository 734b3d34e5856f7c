// The kernel set SONVEY_KERNELS names: each set's name, and the refusals of names of no set and of sets
// the processor cannot run, which leave the choice to the processor.
#include <gtest/gtest.h>

#include <string>

#include "resampler/Kernels.h"

namespace {

using resampler::KernelChoice;

// Passed as canRun, so the expected choice depends on the table's row and not on the processor
// that runs the test.
bool RunsEverySet(KernelChoice) { return true; }
// Automatic counts as runnable here too, since it names no particular instructions; the three AVX
// sets are refused.
bool RunsOnlyGeneric(KernelChoice choice) {
    return choice == KernelChoice::Generic || choice == KernelChoice::Automatic;
}

struct EnvironmentCase {
    // Null stands for an unset variable; null and "" both expect Automatic with no refusal.
    const char* value;
    bool (*canRun)(KernelChoice);
    KernelChoice expected;
    // Matched as a substring, so a row may give the whole message or a part of it; must not be
    // null, as the test dereferences it.
    const char* refusal;  // words the refusal holds; empty for none
};

// Streaming a null const char* is undefined, hence the check.
void PrintTo(const EnvironmentCase& c, std::ostream* os) { *os << (c.value ? c.value : "(unset)"); }

class KernelsFromEnvironment : public ::testing::TestWithParam<EnvironmentCase> {};

TEST_P(KernelsFromEnvironment, NamesASetOrIsRefused) {
    const EnvironmentCase& c = GetParam();
    // Filled beforehand so that rows without a refusal show that the call clears the string.
    std::string refusal = "left over";
    EXPECT_EQ(resampler::KernelChoiceFromEnvironment(c.value, c.canRun, refusal), c.expected);
    // find("") succeeds at position 0 of every string, so an empty expectation needs the equality
    // check to catch an unwanted refusal.
    if (*c.refusal == '\0')
        EXPECT_EQ(refusal, "");
    else
        EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
}

// The last row's trailing space shows that names must match exactly.
INSTANTIATE_TEST_SUITE_P(
    Values, KernelsFromEnvironment,
    ::testing::Values(EnvironmentCase{nullptr, RunsEverySet, KernelChoice::Automatic, ""},
                      EnvironmentCase{"", RunsEverySet, KernelChoice::Automatic, ""},
                      EnvironmentCase{"generic", RunsOnlyGeneric, KernelChoice::Generic, ""},
                      EnvironmentCase{"avx2", RunsEverySet, KernelChoice::Avx2, ""},
                      EnvironmentCase{"avx2-wide", RunsEverySet, KernelChoice::Avx2Wide, ""},
                      EnvironmentCase{"avx512", RunsEverySet, KernelChoice::Avx512, ""},
                      EnvironmentCase{"avx512", RunsOnlyGeneric, KernelChoice::Automatic,
                                      "SONVEY_KERNELS=avx512: this processor cannot run the avx512 kernel set"},
                      EnvironmentCase{"avx2", RunsOnlyGeneric, KernelChoice::Automatic, "cannot run the avx2"},
                      EnvironmentCase{"sse2", RunsEverySet, KernelChoice::Automatic,
                                      "SONVEY_KERNELS=sse2: no such kernel set"},
                      EnvironmentCase{"avx512 ", RunsEverySet, KernelChoice::Automatic, "no such kernel set"}));

// What SelectKernels accepts is what the processor runs.
TEST(KernelsFromEnvironment, SelectingASetFollowsWhatTheProcessorRuns) {
    // On a processor without AVX-512 both sides are false for that set, so the test passes on any
    // machine.
    for (KernelChoice choice :
         {KernelChoice::Generic, KernelChoice::Avx2, KernelChoice::Avx2Wide, KernelChoice::Avx512})
        EXPECT_EQ(resampler::SelectKernels(choice), resampler::CanRunKernels(choice));
    // Also undoes the loop's last selection, which would otherwise stay in force for later tests
    // in the process.
    EXPECT_TRUE(resampler::SelectKernels(KernelChoice::Automatic));
}

}  // namespace
