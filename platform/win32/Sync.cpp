/*
 * Maps Windows sleeping, critical sections, thread ids and tick counts onto Linux calls; a
 * critical section is a pthread mutex that must be initialised before it is entered.
 */
#include "platform/win32/Sync.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <ctime>

void Sleep(DWORD milliseconds) {
    timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // When a signal interrupts the sleep, nanosleep leaves the time still to go in ts, so the next
    // round sleeps only the rest.
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* cs, DWORD) {
    if (!cs) return FALSE;
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return FALSE;
    // Recursive, so a thread may enter a section it already holds; it must leave as often as it
    // entered.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    const int rc = pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return rc == 0 ? TRUE : FALSE;
}

void InitializeCriticalSection(CRITICAL_SECTION* cs) { InitializeCriticalSectionAndSpinCount(cs, 0); }
void EnterCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_lock(&cs->mutex); }
void LeaveCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_unlock(&cs->mutex); }
void DeleteCriticalSection(CRITICAL_SECTION* cs) { pthread_mutex_destroy(&cs->mutex); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::syscall(SYS_gettid)); }

DWORD GetTickCount() {
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
