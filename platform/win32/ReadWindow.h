// Random access to a regular file through a window of bytes kept in memory, for the scanners that look for
// the first frame of a stream byte by byte. Read with pread, so the descriptor's position is left alone.
// Header only: the tag library, which links nothing of this system, scans with it too.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace win32 {

class CReadWindow {
public:
    // `fd` stays the caller's and outlives the window; `size` is the file's size.
    CReadWindow(int fd, std::uint64_t size) : m_fd(fd), m_size(size) {}

    std::uint64_t Size() const { return m_size; }

    // n bytes at offset, or null when they are not all in the file (or cannot be read).
    const std::uint8_t* At(std::uint64_t offset, std::size_t n) {
        if (n > kWindow || offset > m_size || n > m_size - offset) return nullptr;
        if (offset < m_start || offset + n > m_start + m_fill) {
            m_buffer.resize(kWindow);
            std::size_t got = 0;
            while (got < kWindow) {
                const ssize_t r = ::pread(m_fd, m_buffer.data() + got, kWindow - got, static_cast<off_t>(offset + got));
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            m_start = offset;
            m_fill = got;
            if (n > m_fill) return nullptr;
        }
        return m_buffer.data() + (offset - m_start);
    }

private:
    static constexpr std::size_t kWindow = 1u << 16;
    int m_fd;
    std::uint64_t m_size;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_start = 0;
    std::size_t m_fill = 0;
};

}  // namespace win32
