#include "cli/media/MpegStream.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace cli {

namespace {

// kbit/s by [row][index]; rows: MPEG-1 layer I, II, III, then MPEG-2/2.5 layer I, then its layers II and III.
constexpr int kKbps[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr int kMpeg1Rates[3] = {44100, 48000, 32000};
// Leading junk past the tags beyond which a file is not taken as MPEG.
constexpr std::uint64_t kSearchLimit = 4u << 20;
// Frames in a row that establish the stream (fewer when the stream ends exactly after them).
constexpr int kChain = 3;
// The longest free-format frame measured, and how many free-format headers one search measures at most.
constexpr int kLongestFreeFrame = 8192;
constexpr int kFreeHeaderBudget = 64;
// The search's free-format setting before the stream is known: free-format frames are measured.
constexpr int kMeasure = -1;

struct Frame {
    int version = 0;  // 1, 2 or 25 (MPEG-2.5)
    int layer = 0;
    int rate = 0;
    bool mono = false;
    int samples = 0;  // per channel
    int bytes = 0;    // the whole frame, header included
};

// The header at p; nullopt for a reserved value. A free-format frame (bit rate index 0) needs `freeBytes`,
// its stream's frame length without padding.
std::optional<Frame> ParseHeader(const std::uint8_t* p, int freeBytes) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3, layerBits = (p[1] >> 1) & 3;
    const int index = p[2] >> 4, rateIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    if (versionBits == 1 || layerBits == 0 || index == 15 || rateIndex == 3 || (p[3] & 3) == 2) return std::nullopt;
    if (index == 0 && (freeBytes <= 0 || freeBytes > kLongestFreeFrame)) return std::nullopt;
    Frame f;
    f.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f.layer = 4 - layerBits;
    f.rate = kMpeg1Rates[rateIndex] / (f.version == 1 ? 1 : f.version == 2 ? 2 : 4);
    f.mono = (p[3] >> 6) == 3;
    f.samples = f.layer == 1 ? 384 : (f.layer == 3 && f.version != 1) ? 576 : 1152;
    const int kbps = kKbps[f.version == 1 ? f.layer - 1 : (f.layer == 1 ? 3 : 4)][index];
    if (index == 0)
        f.bytes = freeBytes + padding * (f.layer == 1 ? 4 : 1);
    else if (f.layer == 1)
        f.bytes = (12 * kbps * 1000 / f.rate + padding) * 4;
    else
        f.bytes = f.samples / 8 * kbps * 1000 / f.rate + padding;
    const bool crc = (p[1] & 1) == 0;
    if (f.bytes < 4 + (crc ? 2 : 0)) return std::nullopt;
    return f;
}

bool SameStream(const Frame& a, const Frame& b) {
    return a.version == b.version && a.layer == b.layer && a.rate == b.rate && a.mono == b.mono;
}

std::uint32_t Be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The bytes of a file read through a window kept in memory.
class ByteWindow {
public:
    explicit ByteWindow(const ReadOnlyFile& file) : m_file(file) {}

    bool IsOpen() const { return m_file.IsOpen(); }
    std::uint64_t Size() const { return m_file.Size(); }
    // n bytes at offset, or null when the file does not hold them all.
    const std::uint8_t* At(std::uint64_t offset, std::size_t n) {
        if (n > kSpan || offset > Size() || n > Size() - offset) return nullptr;
        if (offset < m_start || offset + n > m_start + m_bytes.size()) {
            m_bytes.resize(kSpan);
            m_bytes.resize(m_file.ReadAt(offset, m_bytes.data(), kSpan));
            m_start = offset;
            if (n > m_bytes.size()) return nullptr;
        }
        return m_bytes.data() + (offset - m_start);
    }

private:
    static constexpr std::size_t kSpan = 1u << 16;
    const ReadOnlyFile& m_file;
    std::vector<std::uint8_t> m_bytes;
    std::uint64_t m_start = 0;
};

// The stream's extent in the file: its first frame (past ID3v2 tags and junk) and its end (the file's end
// less ID3v1 and APE tags), with the first frame's header and, for a free-format stream, its frame length.
struct Extent {
    std::uint64_t first = 0, end = 0;
    Frame head;
    int freeBytes = 0;
};

class StreamWalk {
public:
    explicit StreamWalk(ByteWindow& file) : m_file(file) {}

    // True when kChain frames of one stream start at `at`, or agreeing frames reach `end` exactly.
    bool ChainAt(std::uint64_t at, std::uint64_t end, int freeBytes) {
        std::optional<Frame> first;
        for (int k = 0; k < kChain; ++k) {
            if (at == end && k > 0) return true;
            if (at + 4 > end) return k >= 2;
            const std::uint8_t* p = m_file.At(at, 4);
            const auto f = p ? ParseHeader(p, freeBytes) : std::nullopt;
            if (!f || (first && !SameStream(*first, *f))) return false;
            if (!first) first = f;
            at += static_cast<std::uint64_t>(f->bytes);
        }
        return true;
    }

    // The unpadded frame length of a free-format stream whose first frame is at `at`: the distance to the
    // next header of the same stream that starts a chain; 0 when there is none.
    int MeasureFree(std::uint64_t at, std::uint64_t end) {
        const std::uint8_t* p = m_file.At(at, 4);
        if (!p) return 0;
        const std::uint8_t b1 = p[1], b2 = p[2];
        const int padding = ((b2 >> 1) & 1) * (((b1 >> 1) & 3) == 3 ? 4 : 1);
        for (int bytes = 5; bytes <= kLongestFreeFrame; ++bytes) {
            const std::uint64_t next = at + static_cast<std::uint64_t>(bytes + padding);
            const std::uint8_t* q = next + 4 <= end ? m_file.At(next, 4) : nullptr;
            if (!q) return 0;
            if (q[0] == 0xFF && q[1] == b1 && (q[2] & 0xFC) == (b2 & 0xFC) && ChainAt(at, end, bytes)) return bytes;
        }
        return 0;
    }

    // The first offset in [from, limit) where a chain starts. `freeBytes` as for ParseHeader, or kMeasure to
    // measure free-format chains, whose length goes to `measured`.
    std::optional<std::uint64_t> FindChain(std::uint64_t from, std::uint64_t limit, std::uint64_t end, int freeBytes,
                                           int* measured = nullptr) {
        int budget = kFreeHeaderBudget;
        for (std::uint64_t at = from; at + 4 <= end && at < limit; ++at) {
            const std::uint8_t* p = m_file.At(at, 3);
            if (!p) return std::nullopt;
            if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
            int bytes = freeBytes;
            if (freeBytes == kMeasure) {
                bytes = 0;
                if ((p[2] >> 4) == 0 && (--budget < 0 || (bytes = MeasureFree(at, end)) == 0)) continue;
            }
            if (ChainAt(at, end, bytes)) {
                if (measured) *measured = bytes;
                return at;
            }
        }
        return std::nullopt;
    }

    std::optional<Extent> Locate() {
        if (!m_file.IsOpen()) return std::nullopt;
        Extent s;
        const std::uint64_t start = PastLeadingTags();
        s.end = EndOfAudio();
        if (start >= s.end) return std::nullopt;
        const auto first = FindChain(start, start + kSearchLimit, s.end, kMeasure, &s.freeBytes);
        const std::uint8_t* p = first ? m_file.At(*first, 4) : nullptr;
        if (!p) return std::nullopt;
        s.first = *first;
        s.head = *ParseHeader(p, s.freeBytes);
        return s;
    }

    // The length a Xing, Info or VBRI first frame gives, with the gapless count of a LAME (or libavcodec)
    // extension; nullopt when the first frame is audio or counts no frames.
    std::optional<MpegLength> HeaderFrameLength(const Extent& s, std::uint32_t* counted = nullptr) {
        const Frame& h = s.head;
        const std::uint64_t frameEnd = s.first + static_cast<std::uint64_t>(h.bytes);
        std::uint32_t frames = 0;
        std::optional<std::uint64_t> trimmed;
        bool headerFrame = false;
        if (h.layer == 3) {
            const int sideInfo = h.version == 1 ? (h.mono ? 17 : 32) : (h.mono ? 9 : 17);
            for (const int crcBytes : {0, 2}) {
                const std::uint64_t at = s.first + 4 + static_cast<std::uint64_t>(sideInfo + crcBytes);
                const std::uint8_t* p = at + 16 <= frameEnd ? m_file.At(at, 16) : nullptr;
                if (!p || (std::memcmp(p, "Xing", 4) != 0 && std::memcmp(p, "Info", 4) != 0)) continue;
                headerFrame = true;
                const std::uint32_t flags = Be32(p + 4);
                std::uint64_t field = at + 8;
                if (flags & 1) {
                    if (const std::uint8_t* q = m_file.At(field, 4)) frames = Be32(q);
                    field += 4;
                }
                field += ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
                // The extension: a 9-byte encoder name, then at its byte 21 the delay and the padding, 12 bits
                // each.
                const std::uint8_t* e = field + 24 <= frameEnd ? m_file.At(field, 24) : nullptr;
                if (e && (std::memcmp(e, "LAME", 4) == 0 || std::memcmp(e, "Lavf", 4) == 0 ||
                          std::memcmp(e, "Lavc", 4) == 0 || std::memcmp(e, "L3.99", 5) == 0))
                    trimmed = static_cast<std::uint64_t>((e[21] << 4) | (e[22] >> 4)) +
                              static_cast<std::uint64_t>(((e[22] & 0x0F) << 8) | e[23]);
                break;
            }
            if (!headerFrame) {
                const std::uint64_t at = s.first + 4 + 32;
                const std::uint8_t* p = at + 18 <= frameEnd ? m_file.At(at, 18) : nullptr;
                if (p && std::memcmp(p, "VBRI", 4) == 0) frames = Be32(p + 14);
            }
        }
        if (frames == 0) return std::nullopt;
        if (counted) *counted = frames;
        MpegLength length;
        length.found = true;
        const std::uint64_t whole = std::uint64_t{frames} * static_cast<std::uint64_t>(h.samples);
        if (trimmed && *trimmed < whole) length.samples = whole - *trimmed;
        length.seconds = static_cast<double>(length.samples ? length.samples : whole) / h.rate;
        return length;
    }

    // Every frame walked from the first, past damaged stretches to the next chain.
    MpegLength WalkedLength(const Extent& s) {
        MpegLength length;
        length.found = true;
        std::uint64_t at = s.first;
        while (at + 4 <= s.end) {
            const std::uint8_t* q = m_file.At(at, 4);
            const auto f = q ? ParseHeader(q, s.freeBytes) : std::nullopt;
            const bool fits = f && at + static_cast<std::uint64_t>(f->bytes) <= s.end;
            if (fits && f->layer == s.head.layer) {
                length.seconds += static_cast<double>(f->samples) / f->rate;
                at += static_cast<std::uint64_t>(f->bytes);
                continue;
            }
            if (f && !fits) break;  // a cut-off last frame
            const auto next = FindChain(at + 1, s.end, s.end, s.freeBytes);
            if (!next) break;
            at = *next;
        }
        return length;
    }

private:
    // The offset after the ID3v2 tags at the start of the file; past its end when a tag claims more.
    std::uint64_t PastLeadingTags() {
        std::uint64_t at = 0;
        for (const std::uint8_t* p; (p = m_file.At(at, 10)) && std::memcmp(p, "ID3", 3) == 0 && p[3] != 0xFF &&
                                    p[4] != 0xFF && !((p[6] | p[7] | p[8] | p[9]) & 0x80);)
            at += 10 + ((std::uint64_t{p[6]} << 21) | (std::uint64_t{p[7]} << 14) | (std::uint64_t{p[8]} << 7) | p[9]) +
                  ((p[5] & 0x10) ? 10 : 0);
        return at;
    }

    // The file's end less an ID3v1 tag and an APEv2 tag behind the frames.
    std::uint64_t EndOfAudio() {
        std::uint64_t end = m_file.Size();
        if (const std::uint8_t* p = end >= 128 ? m_file.At(end - 128, 3) : nullptr; p && std::memcmp(p, "TAG", 3) == 0)
            end -= 128;
        if (const std::uint8_t* p = end >= 32 ? m_file.At(end - 32, 32) : nullptr;
            p && std::memcmp(p, "APETAGEX", 8) == 0) {
            const std::uint64_t whole =
                (p[12] | (std::uint64_t{p[13]} << 8) | (std::uint64_t{p[14]} << 16) | (std::uint64_t{p[15]} << 24)) +
                ((p[23] & 0x80) ? 32 : 0);
            if (whole <= end) end -= whole;
        }
        return end;
    }

    ByteWindow& m_file;
};

}  // namespace

MpegLength MeasureMpegLength(const std::string& path) { return MeasureMpegLength(ReadOnlyFile(path)); }

MpegLength MeasureMpegLength(const ReadOnlyFile& source) {
    ByteWindow file(source);
    StreamWalk walk(file);
    const std::optional<Extent> stream = walk.Locate();
    if (!stream) return {};
    if (const std::optional<MpegLength> counted = walk.HeaderFrameLength(*stream)) return *counted;
    return walk.WalkedLength(*stream);
}

bool MpegStreamWhole(const ReadOnlyFile& source) {
    ByteWindow file(source);
    StreamWalk walk(file);
    const std::optional<Extent> stream = walk.Locate();
    if (!stream) return false;
    std::uint32_t counted = 0;
    if (!walk.HeaderFrameLength(*stream, &counted)) return true;
    // The walk counts the header frame too; half a frame spares the rounding of the sums.
    const double frame = static_cast<double>(stream->head.samples) / stream->head.rate;
    return walk.WalkedLength(*stream).seconds >= (counted + 0.5) * frame;
}

}  // namespace cli
