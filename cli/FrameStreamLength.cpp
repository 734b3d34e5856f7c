#include "cli/FrameStreamLength.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/tag/BareStreamLength.h"

namespace cli {

namespace {

// Reads a file front to back through a window of bytes, so that a walk of many small frames costs one read
// per block rather than one per frame.
class ForwardReader {
public:
    explicit ForwardReader(const std::string& path) : m_in(path, std::ios::binary) {}

    // The `count` bytes at `at` (at or after the last position asked for), or null past the file's end.
    const unsigned char* At(std::uint64_t at, std::size_t count) {
        if (at < m_start) return nullptr;
        if (at + count > m_start + m_bytes.size()) {
            // Keep what is still ahead, then read on.
            const std::uint64_t keepFrom = std::min<std::uint64_t>(at, m_start + m_bytes.size());
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(keepFrom - m_start));
            m_start = keepFrom;
            if (at > m_start) {  // a skip past what was read: seek there
                m_in.clear();
                m_in.seekg(static_cast<std::streamoff>(at));
                m_bytes.clear();
                m_start = at;
            }
            const std::size_t have = m_bytes.size();
            const std::size_t want = std::max<std::size_t>(kBlock, count);
            m_bytes.resize(have + want);
            m_in.read(reinterpret_cast<char*>(m_bytes.data() + have), static_cast<std::streamsize>(want));
            m_bytes.resize(have + static_cast<std::size_t>(std::max<std::streamsize>(0, m_in.gcount())));
            if (at + count > m_start + m_bytes.size()) return nullptr;
        }
        return m_bytes.data() + (at - m_start);
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    std::ifstream m_in;
    std::vector<unsigned char> m_bytes;
    std::uint64_t m_start = 0;
};

}  // namespace

double AdtsSeconds(const std::string& path) {
    const tamtag::BareStreamLength length = tamtag::AdtsLength(path);
    return length.rate ? static_cast<double>(length.samples) / length.rate : 0;
}

double AmrSeconds(const std::string& path) {
    const tamtag::BareStreamLength length = tamtag::AmrLength(path);
    return length.rate ? static_cast<double>(length.samples) / length.rate : 0;
}

double OggVorbisSeconds(const std::string& path) {
    ForwardReader file(path);
    double seconds = 0;
    // The link being walked: whether a page other than a first page was seen in it, and its Vorbis stream
    // (serial number, rate, last granule position).
    bool pastFirstPages = false, haveStream = false;
    std::uint32_t serial = 0, rate = 0;
    std::uint64_t granule = 0;
    std::uint64_t at = 0;
    // The walk ends at the first bytes that are not a page (the end, or junk behind). Each pointer the reader
    // gives is read before the next call, which may move its window.
    while (const unsigned char* page = file.At(at, 27)) {
        if (std::memcmp(page, "OggS", 4) != 0 || page[4] != 0) break;
        const bool first = (page[5] & 0x02) != 0;
        std::uint64_t position = 0;
        for (int i = 7; i >= 0; --i) position = position << 8 | page[6 + i];
        std::uint32_t pageSerial = 0;
        for (int i = 3; i >= 0; --i) pageSerial = pageSerial << 8 | page[14 + i];
        const unsigned segments = page[26];
        const unsigned char* table = file.At(at + 27, segments);
        if (!table) break;
        std::uint64_t body = 0;
        for (unsigned i = 0; i < segments; ++i) body += table[i];
        const std::uint64_t bodyAt = at + 27 + segments;
        if (first) {
            // A first page after other pages begins the next link.
            if (pastFirstPages) {
                if (haveStream && rate) seconds += static_cast<double>(granule) / rate;
                pastFirstPages = haveStream = false;
                granule = 0;
            }
            // A Vorbis identification header: packet type 1, "vorbis", version, channels, then the rate.
            const unsigned char* id = body >= 16 ? file.At(bodyAt, 16) : nullptr;
            if (!haveStream && id && id[0] == 1 && std::memcmp(id + 1, "vorbis", 6) == 0) {
                haveStream = true;
                serial = pageSerial;
                rate = 0;
                for (int i = 3; i >= 0; --i) rate = rate << 8 | id[12 + i];
            }
        } else {
            pastFirstPages = true;
            if (haveStream && pageSerial == serial && position != ~std::uint64_t{0}) granule = position;
        }
        at = bodyAt + body;
    }
    if (haveStream && rate) seconds += static_cast<double>(granule) / rate;
    return seconds;
}

}  // namespace cli
