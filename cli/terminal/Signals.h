// SIGINT and SIGTERM for the whole program. The signals are blocked in every thread and taken by a thread of
// their own, which records the first one, makes a descriptor readable for the waits in poll (a pipe being read)
// and wakes the pump of the running jobs with a sent message, so the pump can ask the library to stop. A second
// signal ends the program at once, after removing the program's temporary files and folders. The exit status
// is decided with a signal that is still pending taken as well (ArrivedSignal).
//
// SIGPIPE is ignored: a write to standard output whose reader closed it fails with EPIPE instead of ending the
// program with its temporary files left behind. The reader's going (that failed write, or, while standard output
// carries a file, a watch on the pipe that sees its reading end close) is recorded as the first signal, SIGPIPE,
// so the work stops the same way; the program's status is then 0, the reader having chosen to stop
// (`| head -c 1000`).
//
// The program's temporary files and folders are registered here while they exist, so that every way out
// (a normal end, a stop, a forced end) removes them.
#pragma once

#include <string>

#include <sonvey/sonvey.h>

namespace cli {

// Sent to the pump's window when a signal arrives.
constexpr UINT WM_SIGNAL_WAKE = 0x8000u + 0x51;

// Blocks SIGINT and SIGTERM in the calling thread (and so in every thread started later) and starts the
// thread that takes them. Call once, from main, before any other thread starts.
void StartSignalWatch();
// 0, or the first of SIGINT and SIGTERM that arrived.
int CaughtSignal();
// The same, counting a signal sent to the program that the signal thread has not taken yet: for the exit
// status, which a signal sent before it was decided must reach.
int ArrivedSignal();
// A descriptor that turns readable when the first signal arrives and stays so: waited on in poll beside a
// descriptor that may never deliver, so that a signal ends the wait.
int SignalDescriptor();
// The status of a command stopped by the caught signal: 130 for SIGINT, 143 for SIGTERM, 141 when the reader of
// standard output closed it; 0 when none came. ProgramStatus turns the last into the program's 0.
int InterruptedStatus();
// The program's exit status for a command's `status`: 0 once the reader of standard output closed it (the
// reader chose to stop), save for wrong usage (2); `status` otherwise.
int ProgramStatus(int status);
// Records that the reader of standard output closed it, as a signal is recorded (nothing when a signal came
// first), and wakes the waits and the pump as a signal does.
void NoteReaderGone();
// While standard output is a pipe or a socket: watches it from a thread of its own and calls NoteReaderGone when
// its reading end closes, so that work whose result goes there stops without waiting for the first write. Once.
void WatchStandardOutputReader();
// The window whose pump a signal wakes (null: none).
void SetSignalWindow(HWND window);

// Temporary paths (files or folders) that are removed on a forced end.
void RegisterTemporary(const std::string& path);
void UnregisterTemporary(const std::string& path);
// Removes every registered temporary path and ends the process with `status` without running destructors:
// for a job that cannot be stopped, whose worker thread is left to the end of the process.
[[noreturn]] void ExitDiscarding(int status);

}  // namespace cli
