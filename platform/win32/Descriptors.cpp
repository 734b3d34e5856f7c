/*
 * Repeats short or interrupted system calls until the bytes are through or an error stops them.
 * CopyRange starts with the kernel's copy and can fall back to pread plus WriteAll, one running
 * count serving both.
 */
#include "platform/win32/Descriptors.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace win32 {

bool WriteAll(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

unsigned long long CopyRange(int from, unsigned long long position, int to, unsigned long long bytes, bool* failed) {
    *failed = false;
    constexpr unsigned long long kChunk = 1ull << 30;
    unsigned long long done = 0;
    bool inKernel = true;
    while (done < bytes) {
        const auto want = static_cast<std::size_t>(std::min(bytes - done, kChunk));
        // Worked out afresh on each pass because copy_file_range changes it: position 100 with 50
        // done gives 150, whichever way copies next.
        auto at = static_cast<off_t>(position + done);
        ssize_t n;
        if (inKernel) {
            n = ::copy_file_range(from, &at, to, nullptr, want, 0);
            if (n < 0 && errno == EINTR) continue;
            // Not between these two files: through a buffer from here on.
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                          errno == EBADF || errno == ETXTBSY)) {
                // EBADF can also mean a target opened with O_APPEND, which copy_file_range refuses
                // but write accepts, so it is not final here.
                inKernel = false;
                continue;
            }
        } else {
            char buffer[1 << 16];
            n = ::pread(from, buffer, std::min(want, sizeof buffer), at);
            if (n < 0 && errno == EINTR) continue;
            if (n > 0 && !WriteAll(to, buffer, static_cast<std::size_t>(n))) n = -1;
        }
        if (n < 0) *failed = true;
        // Zero means `from` has ended, so *failed stays false.
        if (n <= 0) break;
        done += static_cast<unsigned long long>(n);
    }
    return done;
}

}  // namespace win32
