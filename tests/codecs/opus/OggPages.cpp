/*
 * Turns the front of a byte buffer into page records and builds a new buffer from chosen records.
 * A record holds an offset and a size, not the page's bytes, so WriteOggPages needs the same
 * buffer that ReadOggPages walked. FirstStreamLastGranule runs on that walk too. The checksum is
 * made only when writing: the walk takes a page by its mark and its lengths, whatever its checksum
 * says.
 */
#include "OggPages.h"

#include <array>
#include <cstring>

namespace testsupport {

namespace {

// The top byte is widened to unsigned first, since 0x80 or more shifted by 24 would reach an int's
// sign bit.
std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The Ogg checksum: CRC-32 of polynomial 0x04C11DB7, most significant bit first, no final inversion.
std::uint32_t OggCrc(const std::uint8_t* p, std::size_t n) {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = r & 0x80000000u ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    std::uint32_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

}  // namespace

std::vector<OggPage> ReadOggPages(const std::vector<std::uint8_t>& bytes) {
    std::vector<OggPage> pages;
    std::size_t at = 0;
    while (at + 27 <= bytes.size() && std::memcmp(&bytes[at], "OggS", 4) == 0) {
        const std::size_t segments = bytes[at + 26];
        if (at + 27 + segments > bytes.size()) break;
        std::size_t size = 27 + segments;
        // The segment table gives the body's length: lacing values 255, 255 and 10 make 27 + 3 +
        // 520 = 550 bytes.
        for (std::size_t s = 0; s < segments; ++s) size += bytes[at + 27 + s];
        if (at + size > bytes.size()) break;
        OggPage page;
        page.offset = at;
        page.size = size;
        page.flags = bytes[at + 5];
        page.granule =
            static_cast<std::int64_t>(Le32(&bytes[at + 6]) | static_cast<std::uint64_t>(Le32(&bytes[at + 10])) << 32);
        page.serial = Le32(&bytes[at + 14]);
        page.sequence = Le32(&bytes[at + 18]);
        pages.push_back(page);
        at += size;
    }
    return pages;
}

std::int64_t FirstStreamLastGranule(const std::vector<std::uint8_t>& bytes) {
    const std::vector<OggPage> pages = ReadOggPages(bytes);
    std::int64_t last = 0;
    for (const OggPage& page : pages) {
        if (page.serial != pages.front().serial) continue;
        // A page on which no packet ends carries -1, so it leaves the last position as it was.
        if (page.granule >= 0) last = page.granule;
        if (page.flags & 4) break;
    }
    return last;
}

std::vector<std::uint8_t> WriteOggPages(const std::vector<std::uint8_t>& bytes, const std::vector<OggPage>& pages) {
    std::vector<std::uint8_t> out;
    std::uint32_t sequence = 0;
    for (const OggPage& page : pages) {
        const std::size_t at = out.size();
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(page.offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(page.offset + page.size));
        // The checksum is defined over the page with its own field zero, so the field is cleared
        // before the sum and filled after it.
        for (int b = 0; b < 4; ++b) {
            out[at + 18 + b] = static_cast<std::uint8_t>(sequence >> (8 * b));
            out[at + 22 + b] = 0;
        }
        const std::uint32_t crc = OggCrc(&out[at], page.size);
        for (int b = 0; b < 4; ++b) out[at + 22 + b] = static_cast<std::uint8_t>(crc >> (8 * b));
        ++sequence;
    }
    return out;
}

}  // namespace testsupport
