#include "platform/filters/AdtsStreamStart.h"

#include <sys/stat.h>

#include <cstring>

#include "platform/win32/ReadWindow.h"

namespace filters {

namespace {

// Frames in a row whose headers agree that establish the stream (fewer when the file ends exactly after
// them), as for MPEG audio.
constexpr int kChainFrames = 3;
constexpr int kHeaderBytes = 7;

// The fields of a header that stay the same through a stream, and the frame's length.
struct AdtsHeader {
    std::uint32_t fixed = 0;  // MPEG version, profile, sampling rate and channel configuration
    std::uint32_t length = 0;
};

std::optional<AdtsHeader> ParseHeader(const std::uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return std::nullopt;  // sync word, layer 0
    const int rateIndex = (p[2] >> 2) & 0x0F;
    if (rateIndex >= 13) return std::nullopt;  // reserved rates
    AdtsHeader h;
    h.fixed = (std::uint32_t{p[1]} & 0x08) << 16 | (std::uint32_t{p[2]} & 0xFD) << 8 | (p[3] & 0xC0);
    h.length = (std::uint32_t{p[3]} & 0x03) << 11 | std::uint32_t{p[4]} << 3 | p[5] >> 5;
    const std::uint32_t headerLength = (p[1] & 1) ? 7 : 9;  // protection_absent, else a CRC follows
    if (h.length <= headerLength) return std::nullopt;
    return h;
}

bool StartsChain(win32::CReadWindow& file, std::uint64_t offset, std::uint64_t end) {
    std::optional<AdtsHeader> first;
    std::uint64_t at = offset;
    for (int k = 0; k < kChainFrames; ++k) {
        if (at == end && k > 0) return true;
        const std::uint8_t* p = file.At(at, kHeaderBytes);
        if (!p) return false;
        const auto h = ParseHeader(p);
        if (!h || (first && h->fixed != first->fixed)) return false;
        if (!first) first = h;
        at += h->length;
    }
    return true;
}

// Offset after the ID3v2 tags at the start of the file.
std::uint64_t SkipLeadingTags(win32::CReadWindow& file) {
    std::uint64_t at = 0;
    while (const std::uint8_t* p = file.At(at, 10)) {
        if (std::memcmp(p, "ID3", 3) != 0 || ((p[6] | p[7] | p[8] | p[9]) & 0x80)) break;
        at += 10 + ((std::uint64_t{p[6]} << 21) | (std::uint64_t{p[7]} << 14) | (std::uint64_t{p[8]} << 7) | p[9]) +
              ((p[5] & 0x10) ? 10 : 0);
    }
    return at;
}

}  // namespace

std::optional<std::uint64_t> FindDisplacedAdtsStart(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const auto end = static_cast<std::uint64_t>(st.st_size);
    win32::CReadWindow file(fd, end);
    const std::uint64_t audio = SkipLeadingTags(file);
    if (StartsChain(file, audio, end)) return std::nullopt;
    // Each byte is looked at once and each sync word costs at most a few headers: time in proportion to the
    // file, however long the junk.
    for (std::uint64_t at = audio + 1; at + kHeaderBytes <= end; ++at) {
        const std::uint8_t* p = file.At(at, 2);
        if (!p) break;
        if (p[0] == 0xFF && (p[1] & 0xF6) == 0xF0 && StartsChain(file, at, end)) return at;
    }
    return std::nullopt;
}

}  // namespace filters
