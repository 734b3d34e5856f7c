/*
 * Drains a FIFO on an async task whose future Bytes collects and the destructor waits for, as the
 * task reads the descriptor that the destructor closes.
 */
#include "support/FifoReader.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace testsupport {

FifoReader::FifoReader(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
    m_bytes = std::async(std::launch::async, [fd = m_fd] {
        std::vector<std::uint8_t> got;
        if (fd < 0) return got;
        // Until a writer has come and gone, poll only wakes for data; its close shows as end of file.
        pollfd p{fd, POLLIN, 0};
        // The 10-second limit applies to each wait, not the whole transfer; on a timeout the bytes
        // so far are returned.
        while (::poll(&p, 1, 10000) > 0) {
            std::uint8_t buf[65536];
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.insert(got.end(), buf, buf + n);
            else if (n == 0)
                break;
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        return got;
    });
}

FifoReader::~FifoReader() {
    if (m_bytes.valid()) m_bytes.wait();
    if (m_fd >= 0) ::close(m_fd);
}

// get empties the future, so a second call returns nothing.
std::vector<std::uint8_t> FifoReader::Bytes() { return m_bytes.valid() ? m_bytes.get() : std::vector<std::uint8_t>{}; }

void UnblockFifoReaders(const std::string& fifo) {
    // Without a reader, a non-blocking open for writing fails at once instead of waiting.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
}

}  // namespace testsupport
