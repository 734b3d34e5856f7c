#include "cli/terminal/Signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>
#include <atomic>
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

void Watch() {
    const sigset_t set = WatchedSignals();
    for (;;) {
        int number = 0;
        if (sigwait(&set, &number) != 0) continue;
        int expected = 0;
        if (!g_signal.compare_exchange_strong(expected, number)) {
            // The second signal: the user insists.
            std::fputs("\nsonvey: interrupted again; stopping at once\n", stderr);
            ExitDiscarding(InterruptedStatus());
        }
        // One byte makes the self-pipe readable for good; it is never read.
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = g_wake[1] >= 0 ? ::write(g_wake[1], &byte, 1) : 0;
        // Sent, so the pump wakes at once; it returns when the pump has taken it, or when the window goes.
        if (const HWND window = g_window.load()) SendMessageW(window, WM_SIGNAL_WAKE, 0, 0);
    }
}

}  // namespace

void StartSignalWatch() {
    const sigset_t set = WatchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (::pipe2(g_wake, O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
    std::thread(Watch).detach();
}

int CaughtSignal() { return g_signal.load(); }

int SignalDescriptor() { return g_wake[0]; }

int InterruptedStatus() {
    const int number = g_signal.load();
    return number ? 128 + number : 0;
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

void ExitDiscarding(int status) {
    RemoveTemporaries();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace cli
