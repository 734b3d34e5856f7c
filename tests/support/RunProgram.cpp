// Runs a program of the build (or a tool used as an oracle) and collects its output and status.
#include "support/RunProgram.h"

#include <sys/wait.h>
#include <array>
#include <cstdio>

namespace testsupport {

namespace {

std::string Quoted(const std::string& s) {
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args, ErrorOutput errors) {
    std::string command = Quoted(program);
    for (const auto& a : args) command += " " + Quoted(a);
    command += errors == ErrorOutput::Capture ? " 2>&1" : " 2>/dev/null";
    ProgramRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) run.output.append(buf.data(), n);
    const int status = ::pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testsupport
