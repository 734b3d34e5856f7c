// Runs a built program as a user would, through the shell, and collects what it printed and its exit code.
#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program could not be started or did not exit normally
    std::string output;
};

enum class ErrorOutput { Discard, Capture };

// Runs `program` with `args` (each quoted for the shell). Standard output is captured; standard error is
// discarded or captured together with it.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, ErrorOutput errors);

}  // namespace testsupport
