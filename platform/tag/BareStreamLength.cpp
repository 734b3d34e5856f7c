#include "platform/tag/BareStreamLength.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <iterator>
#include <vector>

namespace tamtag {

namespace {

// Reads a file front to back through a window of bytes, so that a walk of many small frames costs one read
// per block rather than one per frame.
class ForwardReader {
public:
    explicit ForwardReader(int fd) : m_fd(fd) {}

    // The `count` bytes at `at` (at or after the start of the window), or null past the file's end. A call
    // may move the window: what an earlier call gave is read before the next.
    const unsigned char* At(std::uint64_t at, std::size_t count) {
        if (at < m_start) return nullptr;
        if (at + count > m_start + m_bytes.size()) {
            m_start = at;
            m_bytes.resize(count > kBlock ? count : kBlock);
            std::size_t got = 0;
            while (got < m_bytes.size()) {
                const ssize_t r =
                    ::pread(m_fd, m_bytes.data() + got, m_bytes.size() - got, static_cast<off_t>(at + got));
                if (r <= 0) break;
                got += static_cast<std::size_t>(r);
            }
            m_bytes.resize(got);
            if (count > got) return nullptr;
        }
        return m_bytes.data() + (at - m_start);
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    int m_fd;
    std::vector<unsigned char> m_bytes;
    std::uint64_t m_start = 0;
};

// Offset past the ID3v2 tags at the start of the file.
std::uint64_t PastId3v2(ForwardReader& file) {
    std::uint64_t at = 0;
    while (const unsigned char* h = file.At(at, 10)) {
        if (std::memcmp(h, "ID3", 3) != 0 || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0) break;
        const std::uint64_t size =
            (std::uint64_t{h[6]} << 21) | (std::uint64_t{h[7]} << 14) | (std::uint64_t{h[8]} << 7) | h[9];
        at += 10 + size + ((h[5] & 0x10) ? 10 : 0);
    }
    return at;
}

// Runs a walk over the named file.
template <class Walk>
BareStreamLength OnFile(const std::string& path, Walk walk) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    const BareStreamLength length = walk(fd);
    ::close(fd);
    return length;
}

}  // namespace

BareStreamLength AdtsLength(int fd) {
    static constexpr unsigned kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                          22050, 16000, 12000, 11025, 8000,  7350};
    ForwardReader file(fd);
    BareStreamLength length;
    std::uint64_t at = PastId3v2(file);
    while (const unsigned char* h = file.At(at, 7)) {
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;  // sync word, layer 0
        const unsigned index = (h[2] >> 2) & 0x0F;
        if (index >= std::size(kRates) || (length.rate && kRates[index] != length.rate)) break;
        const unsigned bytes = ((h[3] & 0x03u) << 11) | (unsigned{h[4]} << 3) | (h[5] >> 5);
        const unsigned blocks = (h[6] & 0x03u) + 1;
        // (The check for the whole frame may move the window: the header is read before it.)
        if (bytes < 7 || !file.At(at, bytes)) break;
        length.rate = kRates[index];
        length.samples += 1024u * blocks;
        at += bytes;
    }
    return length;
}

BareStreamLength AmrLength(int fd) {
    // Bytes of speech behind the leading byte, by frame type (0 for the types without speech).
    static constexpr unsigned kNarrow[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    static constexpr unsigned kWide[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
    ForwardReader file(fd);
    BareStreamLength length;
    const unsigned* sizes = nullptr;
    std::uint64_t at = 0;
    unsigned perFrame = 0;
    if (const unsigned char* magic = file.At(0, 9); magic && std::memcmp(magic, "#!AMR-WB\n", 9) == 0) {
        sizes = kWide;
        at = 9;
        length.rate = 16000;
        perFrame = 320;
    } else if (const unsigned char* narrow = file.At(0, 6); narrow && std::memcmp(narrow, "#!AMR\n", 6) == 0) {
        sizes = kNarrow;
        at = 6;
        length.rate = 8000;
        perFrame = 160;
    }
    if (!sizes) return length;
    while (const unsigned char* toc = file.At(at, 1)) {
        const unsigned size = sizes[(toc[0] >> 3) & 0x0F];
        if (!file.At(at, 1 + size)) break;
        length.samples += perFrame;
        at += 1 + size;
    }
    return length;
}

BareStreamLength AdtsLength(const std::string& path) {
    return OnFile(path, [](int fd) { return AdtsLength(fd); });
}

BareStreamLength AmrLength(const std::string& path) {
    return OnFile(path, [](int fd) { return AmrLength(fd); });
}

}  // namespace tamtag
