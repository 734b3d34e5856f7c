/*
 * Holds one descriptor from constructor to destructor and serves positioned reads from it; a
 * failed open leaves -1 and a size of 0, so later reads return 0.
 */
#include "cli/media/ReadOnlyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cli {

ReadOnlyFile::ReadOnlyFile(const std::string& path) : m_path(path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st {};
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
        m_size = static_cast<std::uint64_t>(st.st_size);
    } else if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::size_t ReadOnlyFile::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
    std::size_t got = 0;
    while (m_fd >= 0 && got < n) {
        const ssize_t r = ::pread(m_fd, static_cast<char*>(out) + got, n - got, static_cast<off_t>(offset + got));
        // An error ends the loop just as the end of the file does, and the caller sees a short
        // count.
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    return got;
}

}  // namespace cli
