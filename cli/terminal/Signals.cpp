#include "cli/terminal/Signals.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

namespace cli {

namespace {

std::atomic<int> g_signal{0};
std::atomic<HWND> g_window{nullptr};
// The self-pipe of SignalDescriptor: a byte is written on the first signal and never read.
int g_wake[2] = {-1, -1};
// Held while a signal is taken and recorded (TakePending).
std::mutex g_takeLock;
std::mutex g_temporariesLock;
std::set<std::string>& Temporaries() {
    static std::set<std::string> paths;
    return paths;
}

sigset_t WatchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

void RemoveTemporaries() {
    std::lock_guard lock(g_temporariesLock);
    for (const auto& path : Temporaries()) {
        std::error_code ec;
        // A worker left running may create a file in a folder while it is removed: try again.
        for (int attempt = 0; attempt < 5 && std::filesystem::exists(path, ec); ++attempt)
            std::filesystem::remove_all(path, ec);
    }
}

// Takes a pending SIGINT or SIGTERM and records it; 0 when none was pending, else its number and, through
// *first, whether it is the first. Called under g_takeLock, so that a signal sent to the program is always
// either still pending or recorded.
int TakePending(bool* first) {
    const sigset_t set = WatchedSignals();
    const timespec now{0, 0};
    const int number = sigtimedwait(&set, nullptr, &now);
    if (number <= 0) return 0;
    int expected = 0;
    *first = g_signal.compare_exchange_strong(expected, number);
    return number;
}

// Makes SignalDescriptor readable and wakes the pump, once the first signal is recorded.
void WakeWaiters() {
    // One byte makes the self-pipe readable for good; it is never read.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = g_wake[1] >= 0 ? ::write(g_wake[1], &byte, 1) : 0;
    // Sent, so the pump wakes at once; it returns when the pump has taken it, or when the window goes.
    if (const HWND window = g_window.load()) SendMessageW(window, WM_SIGNAL_WAKE, 0, 0);
}

// The watch of WatchStandardOutputReader: a pipe's writing end reports POLLERR once no reader is left, whatever
// events are asked for, and a socket POLLHUP or POLLERR.
void WatchReader() {
    pollfd out{STDOUT_FILENO, 0, 0};
    for (;;) {
        out.revents = 0;
        if (::poll(&out, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (out.revents & POLLNVAL) return;
        if (out.revents & (POLLERR | POLLHUP)) break;
    }
    NoteReaderGone();
}

// The signal thread. It waits on a signal descriptor, which tells of a pending signal without taking it, and
// takes the signal under g_takeLock.
void Watch(int pending) {
    for (;;) {
        pollfd ready{pending, POLLIN, 0};
        // Without a signal descriptor (none could be made) pending signals are looked for ten times a second.
        ::poll(&ready, 1, pending < 0 ? 100 : -1);
        bool first = false;
        int number = 0;
        {
            const std::lock_guard<std::mutex> hold(g_takeLock);
            if (!(number = TakePending(&first))) continue;
        }
        if (!first) {
            // The second signal: the user insists. After a reader that went, it is the first the user sent.
            const bool readerWent = g_signal.load() == SIGPIPE;
            std::fputs(readerWent ? "\nsonvey: interrupted; stopping at once\n"
                                  : "\nsonvey: interrupted again; stopping at once\n",
                       stderr);
            // The user's signal decides the status from here on.
            if (readerWent) g_signal.store(number);
            ExitDiscarding(InterruptedStatus());
        }
        WakeWaiters();
    }
}

}  // namespace

void StartSignalWatch() {
    std::signal(SIGPIPE, SIG_IGN);
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (::pipe2(g_wake, O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
    std::thread(Watch, ::signalfd(-1, &set, SFD_CLOEXEC)).detach();
}

int CaughtSignal() { return g_signal.load(); }

int ArrivedSignal() {
    const std::lock_guard<std::mutex> hold(g_takeLock);
    bool first = false;
    if (!g_signal.load()) TakePending(&first);
    return g_signal.load();
}

int SignalDescriptor() { return g_wake[0]; }

int InterruptedStatus() {
    const int number = g_signal.load();
    return number ? 128 + number : 0;
}

void NoteReaderGone() {
    int expected = 0;
    if (g_signal.compare_exchange_strong(expected, SIGPIPE)) WakeWaiters();
}

void WatchStandardOutputReader() {
    static std::once_flag started;
    std::call_once(started, [] {
        struct stat st {};
        if (::fstat(STDOUT_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)))
            std::thread(WatchReader).detach();
    });
}

void SetSignalWindow(HWND window) { g_window = window; }

void RegisterTemporary(const std::string& path) {
    std::lock_guard lock(g_temporariesLock);
    Temporaries().insert(path);
}

void UnregisterTemporary(const std::string& path) {
    std::lock_guard lock(g_temporariesLock);
    Temporaries().erase(path);
}

int ProgramStatus(int status) { return g_signal.load() == SIGPIPE && status != 2 ? 0 : status; }

void ExitDiscarding(int status) {
    status = ProgramStatus(status);
    RemoveTemporaries();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace cli
