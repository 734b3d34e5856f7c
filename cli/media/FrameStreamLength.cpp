#include "cli/media/FrameStreamLength.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cli {

namespace {

// Reads a file front to back through a window of bytes, so that a walk of many small frames costs one read
// per block rather than one per frame.
class ForwardReader {
public:
    explicit ForwardReader(const ReadOnlyFile& file) : m_file(file) {}

    // The `count` bytes at `at` (at or after the last position asked for), or null past the file's end.
    const unsigned char* At(std::uint64_t at, std::size_t count) {
        if (at < m_start) return nullptr;
        if (at + count > m_start + m_bytes.size()) {
            // Keep what is still ahead, then read on.
            const std::uint64_t keepFrom = std::min<std::uint64_t>(at, m_start + m_bytes.size());
            m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(keepFrom - m_start));
            m_start = keepFrom;
            if (at > m_start) {  // a skip past what was read: read on from there
                m_bytes.clear();
                m_start = at;
            }
            const std::size_t have = m_bytes.size();
            const std::size_t want = std::max<std::size_t>(kBlock, count);
            m_bytes.resize(have + want);
            m_bytes.resize(have + m_file.ReadAt(m_start + have, m_bytes.data() + have, want));
            if (at + count > m_start + m_bytes.size()) return nullptr;
        }
        return m_bytes.data() + (at - m_start);
    }

private:
    static constexpr std::size_t kBlock = 1 << 16;
    const ReadOnlyFile& m_file;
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

}  // namespace

double AdtsSeconds(const std::string& path) { return AdtsSeconds(ReadOnlyFile(path)); }

double AdtsSeconds(const ReadOnlyFile& source) {
    static const unsigned kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    ForwardReader file(source);
    std::uint64_t at = PastId3v2(file);
    unsigned rate = 0;
    std::uint64_t samples = 0;
    // The walk ends at the first bytes that are not a frame header of the stream (the end, or a tag behind).
    while (const unsigned char* h = file.At(at, 7)) {
        if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;  // sync word, layer 0
        const unsigned index = (h[2] >> 2) & 0x0F;
        if (index >= std::size(kRates) || (rate && kRates[index] != rate)) break;
        const unsigned length = ((h[3] & 0x03u) << 11) | (unsigned{h[4]} << 3) | (h[5] >> 5);
        if (length < 7) break;
        rate = kRates[index];
        samples += 1024u * ((h[6] & 0x03u) + 1);
        at += length;
    }
    return rate ? static_cast<double>(samples) / rate : 0;
}

double AmrSeconds(const std::string& path) { return AmrSeconds(ReadOnlyFile(path)); }

double AmrSeconds(const ReadOnlyFile& source) {
    // Bytes of speech behind the leading byte, by frame type (0 for the types without speech).
    static const unsigned kNarrow[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 6, 5, 5, 0, 0, 0, 0};
    static const unsigned kWide[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
    ForwardReader file(source);
    const unsigned* sizes = nullptr;
    std::uint64_t at = 0;
    if (const unsigned char* magic = file.At(0, 9); magic && std::memcmp(magic, "#!AMR-WB\n", 9) == 0) {
        sizes = kWide;
        at = 9;
    } else if (const unsigned char* short_magic = file.At(0, 6);
               short_magic && std::memcmp(short_magic, "#!AMR\n", 6) == 0) {
        sizes = kNarrow;
        at = 6;
    }
    if (!sizes) return 0;
    std::uint64_t frames = 0;
    while (const unsigned char* toc = file.At(at, 1)) {
        const unsigned size = sizes[(toc[0] >> 3) & 0x0F];
        if (!file.At(at, 1 + size)) break;  // a frame cut off by the file's end
        ++frames;
        at += 1 + size;
    }
    return static_cast<double>(frames) * 0.020;
}

double QcpSeconds(const std::string& path) { return QcpSeconds(ReadOnlyFile(path)); }

double QcpSeconds(const ReadOnlyFile& source) {
    ForwardReader file(source);
    const unsigned char* head = file.At(0, 12);
    if (!head || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "QLCM", 4) != 0) return 0;
    const auto le32 = [](const unsigned char* p) {
        return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
               static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
    };
    // The payload size of each rate byte, from the rate map (at most 8 entries of size and rate).
    int payload[256];
    for (int& p : payload) p = -1;
    std::uint64_t at = 12;
    while (const unsigned char* chunk = file.At(at, 8)) {
        const std::uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            const unsigned char* fmt = file.At(at + 8, 130);
            if (!fmt) return 0;
            const std::uint32_t entries = std::min<std::uint32_t>(le32(fmt + 110), 8);
            for (std::uint32_t i = 0; i < entries; ++i) payload[fmt[114 + 2 * i + 1]] = fmt[114 + 2 * i];
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            std::uint64_t packets = 0, p = at + 8;
            const std::uint64_t end = p + size;
            while (p < end) {
                const unsigned char* rate = file.At(p, 1);
                const int bytes = rate ? payload[rate[0]] : -1;
                if (bytes < 0 || !file.At(p, 1 + static_cast<std::size_t>(bytes))) break;
                ++packets;
                p += 1 + static_cast<std::uint64_t>(bytes);
            }
            return static_cast<double>(packets) * 0.020;
        }
        at += 8 + size + (size & 1u);
    }
    return 0;
}

double OggVorbisSeconds(const std::string& path) { return OggVorbisSeconds(ReadOnlyFile(path)); }

double OggVorbisSeconds(const ReadOnlyFile& source) {
    ForwardReader file(source);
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
