// The program's commands. Each takes its parsed arguments and returns the exit code of the table below,
// the same for every command.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace cli {

enum ExitCode : int {
    kExitDone = 0,    // the work is done
    kExitFailed = 1,  // the work failed or was refused (the message says why)
    kExitUsage = 2,   // wrong usage: an unknown option, a missing or malformed argument
    // 130 (SIGINT) and 143 (SIGTERM): stopped by a signal
};

struct Command {
    const char* name;
    const char* synopsis;     // the arguments after the name
    const char* description;  // one line for the list of commands
    const char* details;      // the paragraph of `sonvey COMMAND --help`
    std::vector<OptionSpec> options;
    int (*run)(const Arguments& args);
    bool writesFile = true;  // takes -y and -n (info and decode write no file of the user's)
};

// Every command of the program, in the order the help lists them.
const std::vector<Command>& AllCommands();

// The format code of an output file (OUT, or "-" with --to FORMAT); throws UsageError naming what the
// library writes when there is none.
unsigned long CheckedOutputFormat(const std::string& out, const std::optional<std::string>& to);

// Prints "sonvey: message" to standard error and returns kExitFailed.
int Fail(const std::string& message);
// Prints "sonvey: note: message" to standard error unless quiet.
void Note(bool quiet, const std::string& message);
// Prints "sonvey: warning: message" to standard error, quiet or not: a command that succeeded but lost
// something says so.
void Warn(const std::string& message);
// The report of a finished command on standard output, unless quiet.
void Report(bool quiet, const std::string& message);
// After a job that a signal stopped: says what was left undone and gives the exit status (130 or 143).
int Interrupted(const std::string& what);
// The program's exit status once a command returned `status`. A signal that came while the command ran
// makes it 130 or 143, unless the command had put an output in place by then: the signal came too late to
// leave that output as it was, so the command's own status stands and a note says so.
int ExitStatus(int status);

}  // namespace cli
