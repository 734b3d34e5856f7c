// The program's commands. Each takes the arguments after its name and returns the exit code:
// 0 success, 1 the operation failed, 2 wrong usage.
#pragma once

#include <string>
#include <vector>

namespace cli {

using Args = std::vector<std::string>;

struct Command {
    const char* name;
    const char* synopsis;
    const char* description;
    int (*run)(const Args& args);
};

// Every command of the program, in the order the help lists them.
const std::vector<Command>& AllCommands();

int RunInfo(const Args& args);
int RunTone(const Args& args);
int RunConvert(const Args& args);
int RunDecode(const Args& args);
int RunSave(const Args& args);
int RunResample(const Args& args);

// Prints "sonvey: message" to standard error and returns 1.
int Fail(const std::string& message);

}  // namespace cli
