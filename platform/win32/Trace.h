// Failure exits that say why. Every failing return of the library goes through one of these macros:
//
//   SONVEY_RETURN_IF_FAILED(hr, "opening the output file");  // an HRESULT that failed is returned
//   SONVEY_FAIL(0, "no audio stream");                        // returns the failing result
//   SONVEY_FAIL_IF(!info, 0, "no record to fill");             // returns it when the condition holds
//   SONVEY_FAIL_FOR(SR_NO_TRACKS, 0, "the target has no tracks");  // the same, with the reason code
//   SONVEY_FAIL_IF_FOR(bitRate == 0, SR_BAD_PARAMETER, 0, "...");  // (the codes are those of SoundFileInfo.h)
//
// Every exit taken also notes the failure in the thread's last failure (LastFailure below), which the
// facade reads when its call fails: the reason code (SR_FAILED for the exits that give none) and the words.
// The innermost exit is the one nearest the cause, so a note is kept against the exits that its failure
// takes on the way out: an exit fills an empty note, and an exit with a reason gives it to a note that has
// none, whose words (nearer the cause) stay. Noting is a store or two on the failing path; nothing runs
// when nothing fails.
//
// In a build configured with -DSONVEY_TRACE=ON (SONVEY_TRACE=1 for the library's objects) each exit taken
// writes one line to standard error, "sonvey: FILE:LINE: RESULT: WHY", FILE relative to the source root,
// RESULT an HRESULT in hex or an int, bool or enum in decimal, WHY the words given at the exit. In a normal
// build the macros are the note and the plain return.
#pragma once

#include "platform/win32/WinTypes.h"

namespace win32::trace {

// The reason code an exit without one notes (SR_FAILED of SoundFileInfo.h, which this layer cannot include).
inline constexpr int kNoReason = 1;

// The last failure of the calling thread: the reason code (0 while nothing failed) and the words of its exit.
struct LastFailure {
    int nReason = 0;
    const char* pszWhy = nullptr;
};

inline LastFailure& ThreadFailure() {
    static thread_local LastFailure failure;
    return failure;
}

// Forgets the thread's last failure; the facade does this as each of its calls begins.
inline void ClearFailure() { ThreadFailure() = LastFailure{}; }

// Notes a failing exit, as the header says: an empty note takes the reason and the words; a note without a
// reason takes the reason of a later exit that has one, and keeps its words.
inline void Note(int reason, const char* why) {
    LastFailure& failure = ThreadFailure();
    if (failure.nReason == 0)
        failure = {reason, why};
    else if (failure.nReason == kNoReason)
        failure.nReason = reason;
}

}  // namespace win32::trace

#if defined(SONVEY_TRACE) && SONVEY_TRACE

#include <cstdio>
#include <type_traits>

namespace win32::trace {

// The length of the source root's path in __FILE__: this header's own path less its place in the tree. A
// file compiled from elsewhere keeps its whole path.
constexpr std::size_t RootLength(const char* file) {
    constexpr const char* self = __FILE__;
    constexpr const char* tail = "platform/win32/Trace.h";
    std::size_t selfLength = 0, tailLength = 0;
    while (self[selfLength]) ++selfLength;
    while (tail[tailLength]) ++tailLength;
    if (selfLength < tailLength) return 0;
    const std::size_t root = selfLength - tailLength;
    for (std::size_t i = 0; i < root; ++i)
        if (file[i] != self[i]) return 0;
    return root;
}

constexpr const char* SourcePath(const char* file) { return file + RootLength(file); }

// One line, written by one call so that lines of threads that fail together do not interleave.
inline void Write(const char* file, int line, const char* result, const char* why) {
    std::fprintf(stderr, "sonvey: %s:%d: %s: %s\n", file, line, result, why);
}

// An HRESULT in hex, as the headers write them.
inline void Hresult(const char* file, int line, HRESULT hr, const char* why) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    Write(file, line, text, why);
}

// An int, bool or enum result in decimal; a negative 32-bit int is an HRESULT that a slot passes on as its
// result, so it is written in hex.
template <typename T>
void Value(const char* file, int line, const T& value, const char* why) {
    long long number = 0;
    if constexpr (std::is_enum_v<T>)
        number = static_cast<long long>(static_cast<std::underlying_type_t<T>>(value));
    else if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        number = value ? 1 : 0;
    else
        number = static_cast<long long>(value);
    if constexpr (std::is_same_v<T, HRESULT>) {
        if (number < 0) return Hresult(file, line, static_cast<HRESULT>(value), why);
    }
    char text[24];
    std::snprintf(text, sizeof text, "%lld", number);
    Write(file, line, text, why);
}

}  // namespace win32::trace

#define SONVEY_TRACE_FILE_ (::win32::trace::SourcePath(__FILE__))

#define SONVEY_TRACE_HRESULT_(hr, why) ::win32::trace::Hresult(SONVEY_TRACE_FILE_, __LINE__, hr, why)
#define SONVEY_TRACE_VALUE_(value, why) ::win32::trace::Value(SONVEY_TRACE_FILE_, __LINE__, value, why)

#else

#define SONVEY_TRACE_HRESULT_(hr, why) ((void)0)
#define SONVEY_TRACE_VALUE_(value, why) ((void)0)

#endif

#define SONVEY_RETURN_IF_FAILED(expr, why)                        \
    do {                                                          \
        const HRESULT sonveyHr_ = (expr);                         \
        if (sonveyHr_ < 0) {                                      \
            ::win32::trace::Note(::win32::trace::kNoReason, why); \
            SONVEY_TRACE_HRESULT_(sonveyHr_, why);                \
            return sonveyHr_;                                     \
        }                                                         \
    } while (0)

#define SONVEY_FAIL_FOR(reason, result, why)                 \
    do {                                                     \
        const auto sonveyResult_ = (result);                 \
        ::win32::trace::Note(static_cast<int>(reason), why); \
        SONVEY_TRACE_VALUE_(sonveyResult_, why);             \
        return sonveyResult_;                                \
    } while (0)

#define SONVEY_FAIL(result, why) SONVEY_FAIL_FOR(::win32::trace::kNoReason, result, why)

#define SONVEY_FAIL_IF_FOR(cond, reason, result, why)   \
    do {                                                \
        if (cond) SONVEY_FAIL_FOR(reason, result, why); \
    } while (0)

#define SONVEY_FAIL_IF(cond, result, why) SONVEY_FAIL_IF_FOR(cond, ::win32::trace::kNoReason, result, why)
