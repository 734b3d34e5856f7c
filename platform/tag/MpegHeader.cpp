#include "platform/tag/MpegHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/win32/ReadWindow.h"

namespace tamtag {

namespace {

// kbit/s by [row][index]; rows: MPEG-1 layer I, II, III, then MPEG-2/2.5 layer I, then layers II and III.
constexpr int kBitrates[5][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
};
constexpr int kSampleRates[3] = {44100, 48000, 32000};

// Consecutive matching frames that establish the stream (fewer when the stream ends exactly after them).
constexpr int kChainFrames = 3;
// The longest free-format frame looked for (more than layer III's 640 kbit/s at 32 kHz, 2,880 bytes), and how
// many free-format headers one search tries to measure before it takes no more: junk that is full of such
// headers costs a bounded search.
constexpr int kMaxFreeBytes = 8192;
constexpr int kMaxFreeTries = 64;
// FindChain's free-format setting when the stream is not known yet: free-format frames are measured.
constexpr int kMeasureFree = -1;

std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Random access to a file through a window of bytes kept in memory, over a descriptor of its own or one that
// the caller holds open (read at explicit offsets, so the caller's offset stays where it was).
class FileWindow {
public:
    explicit FileWindow(const std::string& path) : FileWindow(::open(path.c_str(), O_RDONLY | O_CLOEXEC), true) {}
    explicit FileWindow(int descriptor, bool owned = false) : m_fd(descriptor), m_owned(owned) {
        struct stat st {};
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode)) {
            m_window.emplace(m_fd, static_cast<std::uint64_t>(st.st_size));
        } else if (m_fd >= 0) {
            if (m_owned) ::close(m_fd);
            m_fd = -1;
        }
    }
    ~FileWindow() {
        if (m_fd >= 0 && m_owned) ::close(m_fd);
    }
    FileWindow(const FileWindow&) = delete;
    FileWindow& operator=(const FileWindow&) = delete;

    bool IsOpen() const { return m_window.has_value(); }
    std::uint64_t Size() const { return m_window ? m_window->Size() : 0; }
    const std::uint8_t* At(std::uint64_t offset, std::size_t n) { return m_window ? m_window->At(offset, n) : nullptr; }

private:
    int m_fd = -1;
    bool m_owned = false;
    std::optional<win32::CReadWindow> m_window;
};

bool SameStream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate && a.channels == b.channels;
}

// True when `kChainFrames` frames that agree with each other start at offset, or when agreeing frames reach
// the end of the audio exactly (a short stream). `freeBytes` as for ParseFrameHeader.
bool StartsChain(FileWindow& file, std::uint64_t offset, std::uint64_t audioEnd, int freeBytes) {
    std::optional<FrameHeader> first;
    std::uint64_t at = offset;
    for (int k = 0; k < kChainFrames; ++k) {
        if (at == audioEnd && k > 0) return true;
        if (at + 4 > audioEnd) return k >= 2;
        const std::uint8_t* p = file.At(at, 4);
        if (!p) return false;
        const auto h = ParseFrameHeader(p, freeBytes);
        if (!h || (first && !SameStream(*first, *h))) return false;
        if (!first) first = h;
        at += static_cast<std::uint64_t>(h->length);
    }
    return true;
}

// The unpadded frame length of the free-format stream whose first frame is at `offset`: the distance to the
// next header of the same stream behind which frames of that length follow, less the first frame's padding;
// 0 when there is none.
int FreeFrameBytes(FileWindow& file, std::uint64_t offset, std::uint64_t audioEnd) {
    const std::uint8_t* p = file.At(offset, 4);
    if (!p) return 0;
    const std::uint8_t head[4] = {p[0], p[1], p[2], p[3]};
    const int padding = ((head[2] >> 1) & 1) * (((head[1] >> 1) & 3) == 3 ? 4 : 1);
    for (int bytes = 5; bytes <= kMaxFreeBytes; ++bytes) {
        const std::uint64_t next = offset + static_cast<std::uint64_t>(bytes + padding);
        if (next + 4 > audioEnd) return 0;
        const std::uint8_t* q = file.At(next, 4);
        if (!q) return 0;
        // The same sync, version, layer, protection, free bit rate and sample rate.
        if (q[0] != head[0] || q[1] != head[1] || (q[2] & 0xFC) != (head[2] & 0xFC)) continue;
        if (StartsChain(file, offset, audioEnd, bytes)) return bytes;
    }
    return 0;
}

// First offset in [from, limit) where a chain of frames starts; nullopt when there is none. `freeBytes` is
// the stream's free-format length when it is known (0: not free format), or kMeasureFree to measure a
// free-format chain where one starts; `measured` receives the length of the chain found.
std::optional<std::uint64_t> FindChain(FileWindow& file, std::uint64_t from, std::uint64_t limit,
                                       std::uint64_t audioEnd, int freeBytes, int* measured = nullptr) {
    int freeTries = 0;
    for (std::uint64_t at = from; at + 4 <= audioEnd && at < limit; ++at) {
        const std::uint8_t* p = file.At(at, 3);
        if (!p) return std::nullopt;
        if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) continue;
        int bytes = freeBytes;
        if (freeBytes == kMeasureFree) {
            bytes = 0;
            if ((p[2] >> 4) == 0) {
                if (++freeTries > kMaxFreeTries) continue;
                bytes = FreeFrameBytes(file, at, audioEnd);
                if (bytes == 0) continue;
            }
        }
        if (StartsChain(file, at, audioEnd, bytes)) {
            if (measured) *measured = bytes;
            return at;
        }
    }
    return std::nullopt;
}

// Offset after the ID3v2 tags at the start of the file; past the file's end when a tag claims more.
std::uint64_t SkipLeadingTags(FileWindow& file) {
    std::uint64_t at = 0;
    while (true) {
        const std::uint8_t* p = file.At(at, 10);
        if (!p || std::memcmp(p, "ID3", 3) != 0 || p[3] == 0xFF || p[4] == 0xFF) return at;
        if ((p[6] | p[7] | p[8] | p[9]) & 0x80) return at;
        const std::uint64_t size =
            (std::uint64_t{p[6]} << 21) | (std::uint64_t{p[7]} << 14) | (std::uint64_t{p[8]} << 7) | p[9];
        at += 10 + size + ((p[5] & 0x10) ? 10 : 0);
    }
}

// End of the audio: the file's end less an ID3v1 tag and an APEv2 tag behind the frames.
std::uint64_t AudioEnd(FileWindow& file) {
    std::uint64_t end = file.Size();
    if (end >= 128) {
        const std::uint8_t* p = file.At(end - 128, 3);
        if (p && std::memcmp(p, "TAG", 3) == 0) end -= 128;
    }
    if (end >= 32) {
        const std::uint8_t* p = file.At(end - 32, 32);
        if (p && std::memcmp(p, "APETAGEX", 8) == 0) {
            const std::uint64_t size =
                p[12] | (std::uint64_t{p[13]} << 8) | (std::uint64_t{p[14]} << 16) | (std::uint64_t{p[15]} << 24);
            const std::uint64_t whole = size + ((p[23] & 0x80) ? 32 : 0);
            if (whole <= end) end -= whole;
        }
    }
    return end;
}

// The fewest bytes a frame of the stream can take: the free-format length, or the length at the lowest bit
// rate of its version and layer, unpadded.
int ShortestFrame(const StreamStart& start) {
    if (start.freeBytes > 0) return start.freeBytes;
    const FrameHeader& h = start.head;
    const int row = h.version == 10 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    const int kbps = kBitrates[row][1];
    if (h.layer == 1) return 12 * kbps * 1000 / h.sampleRate * 4;
    return h.samplesPerFrame / 8 * kbps * 1000 / h.sampleRate;
}

// Reads the Xing, Info or VBRI header of the first frame, and the LAME extension behind a Xing or Info header
// (written by LAME and by libavcodec), into start.
void ReadHeaderFrame(FileWindow& file, StreamStart& start) {
    const FrameHeader& h = start.head;
    const std::uint64_t frameStart = start.firstFrame;
    const std::uint64_t frameEnd = frameStart + static_cast<std::uint64_t>(h.length);
    if (h.layer != 3) return;
    const int sideInfo = h.version == 10 ? (h.channels == 1 ? 17 : 32) : (h.channels == 1 ? 9 : 17);
    for (const int crcBytes : {0, 2}) {
        const std::uint64_t at = frameStart + 4 + static_cast<std::uint64_t>(sideInfo + crcBytes);
        if (at + 16 > frameEnd) continue;
        const std::uint8_t* p = file.At(at, 16);
        if (!p) continue;
        const bool xing = std::memcmp(p, "Xing", 4) == 0;
        const bool info = std::memcmp(p, "Info", 4) == 0;
        if (!xing && !info) continue;
        const std::uint32_t flags = BigEndian32(p + 4);
        std::uint64_t field = at + 8;
        start.headerFrame = true;
        start.constant = info;
        if (flags & 1) {
            if (const std::uint8_t* q = file.At(field, 4)) start.frames = BigEndian32(q);
            field += 4;
        }
        if (flags & 2) {
            if (const std::uint8_t* q = file.At(field, 4)) start.bytes = BigEndian32(q);
            field += 4;
        }
        if (flags & 4) field += 100;  // seek table
        if (flags & 8) field += 4;    // quality
        // The extension: a 9-byte encoder name, then at byte 21 the delay and the padding, 12 bits each.
        if (field + 24 <= frameEnd) {
            const std::uint8_t* e = file.At(field, 24);
            if (e && (std::memcmp(e, "LAME", 4) == 0 || std::memcmp(e, "Lavf", 4) == 0 ||
                      std::memcmp(e, "Lavc", 4) == 0 || std::memcmp(e, "L3.99", 5) == 0)) {
                start.gapless = true;
                start.encoderDelay = (e[21] << 4) | (e[22] >> 4);
                start.encoderPadding = ((e[22] & 0x0F) << 8) | e[23];
            }
        }
        return;
    }
    const std::uint64_t at = frameStart + 4 + 32;
    if (at + 18 <= frameEnd) {
        const std::uint8_t* p = file.At(at, 18);
        if (p && std::memcmp(p, "VBRI", 4) == 0) {
            start.headerFrame = true;
            start.bytes = BigEndian32(p + 10);
            start.frames = BigEndian32(p + 14);
        }
    }
}

StreamStart LocateStream(FileWindow& file) {
    StreamStart start;
    if (!file.IsOpen()) return start;
    const std::uint64_t audioStart = SkipLeadingTags(file);
    const std::uint64_t audioEnd = AudioEnd(file);
    if (audioStart >= audioEnd) return start;
    int freeBytes = 0;
    // Junk of any length may come before the first frame (other decoders take it too); the search costs
    // time in proportion to the file: each byte is looked at once, each sync word costs a few headers.
    const auto first = FindChain(file, audioStart, audioEnd, audioEnd, kMeasureFree, &freeBytes);
    if (!first) return start;
    const std::uint8_t* p = file.At(*first, 4);
    if (!p) return start;
    start.found = true;
    start.firstFrame = *first;
    start.audioEnd = audioEnd;
    start.freeBytes = freeBytes;
    start.head = *ParseFrameHeader(p, freeBytes);
    ReadHeaderFrame(file, start);
    // The header frame's count is a hint: one that the stream's bytes could not hold even at the lowest bit
    // rate (0xFFFFFFFF, say) is not believed, and the stream is measured as one without a count.
    if (std::uint64_t{start.frames} * static_cast<std::uint64_t>(ShortestFrame(start)) > audioEnd - start.firstFrame)
        start.frames = 0;
    start.audioStart = start.firstFrame + (start.headerFrame ? static_cast<std::uint64_t>(start.head.length) : 0);
    if (start.audioStart > audioEnd) start.audioStart = audioEnd;
    return start;
}

std::uint32_t WholeSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    const double rounded = std::floor(seconds + 0.5);
    if (rounded < 1) return 1;
    if (rounded > 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

std::optional<FrameHeader> ParseFrameHeader(const std::uint8_t* p, int freeBytes) {
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    const int padding = (p[2] >> 1) & 1;
    const int mode = p[3] >> 6;
    const int emphasis = p[3] & 3;
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || emphasis == 2)
        return std::nullopt;
    if (bitrateIndex == 0 && (freeBytes <= 0 || freeBytes > kMaxFreeBytes)) return std::nullopt;

    FrameHeader h;
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    h.layer = 4 - layerBits;
    const int row = h.version == 10 ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    h.bitrateKbps = kBitrates[row][bitrateIndex];
    h.sampleRate = kSampleRates[rateIndex] / (h.version == 10 ? 1 : h.version == 20 ? 2 : 4);
    h.channels = mode == 3 ? 1 : 2;
    h.crc = (p[1] & 1) == 0;
    h.samplesPerFrame = h.layer == 1 ? 384 : (h.layer == 3 && h.version != 10) ? 576 : 1152;
    if (bitrateIndex == 0) {
        // A free-format frame: the stream's length, and the bit rate that length gives at this rate.
        h.length = freeBytes + padding * (h.layer == 1 ? 4 : 1);
        h.bitrateKbps = static_cast<int>(
            std::lround(static_cast<double>(freeBytes) * 8.0 * h.sampleRate / h.samplesPerFrame / 1000.0));
    } else if (h.layer == 1) {
        h.length = (12 * h.bitrateKbps * 1000 / h.sampleRate + padding) * 4;
    } else {
        h.length = h.samplesPerFrame / 8 * h.bitrateKbps * 1000 / h.sampleRate + padding;
    }
    if (h.length < 4 + (h.crc ? 2 : 0)) return std::nullopt;
    return h;
}

StreamStart FindStreamStart(const std::string& path) {
    FileWindow file(path);
    return LocateStream(file);
}

std::uint64_t GaplessSamples(const StreamStart& start) {
    if (!start.found || !start.gapless || start.frames == 0) return 0;
    const std::uint64_t whole = std::uint64_t{start.frames} * static_cast<std::uint64_t>(start.head.samplesPerFrame);
    const std::uint64_t trimmed = static_cast<std::uint64_t>(start.encoderDelay) + start.encoderPadding;
    return trimmed < whole ? whole - trimmed : 0;
}

StreamSummary MeasureMpegStream(const std::string& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {};
    const StreamSummary s = MeasureMpegStream(descriptor);
    ::close(descriptor);
    return s;
}

StreamSummary MeasureMpegStream(int descriptor) {
    StreamSummary s;
    FileWindow file(descriptor);
    const StreamStart start = LocateStream(file);
    if (!start.found) return s;
    const FrameHeader& head = start.head;
    const std::uint64_t audioEnd = start.audioEnd;
    const std::uint64_t* first = &start.firstFrame;

    s.valid = true;
    s.sampleRate = head.sampleRate;
    s.channels = head.channels;

    if (start.headerFrame && start.frames > 0) {
        s.samples = GaplessSamples(start);
        s.exactSeconds = s.samples > 0 ? static_cast<double>(s.samples) / head.sampleRate
                                       : static_cast<double>(start.frames) * head.samplesPerFrame / head.sampleRate;
        const std::uint64_t bytes = start.bytes > 0 ? start.bytes : audioEnd - *first;
        s.bitrate = start.constant ? head.bitrateKbps * 1000L
                                   : static_cast<long>(static_cast<double>(bytes) * 8.0 / s.exactSeconds);
        s.seconds = WholeSeconds(s.exactSeconds);
        return s;
    }

    // No usable header: walk the frames, resynchronising past damaged stretches.
    double seconds = 0;
    std::uint64_t bytes = 0;
    int commonKbps = head.bitrateKbps;
    std::uint64_t at = *first;
    while (at + 4 <= audioEnd) {
        const std::uint8_t* q = file.At(at, 4);
        const auto h = q ? ParseFrameHeader(q, start.freeBytes) : std::nullopt;
        if (h && h->layer == head.layer && at + static_cast<std::uint64_t>(h->length) <= audioEnd) {
            seconds += static_cast<double>(h->samplesPerFrame) / h->sampleRate;
            bytes += static_cast<std::uint64_t>(h->length);
            if (h->bitrateKbps != commonKbps) commonKbps = 0;
            at += static_cast<std::uint64_t>(h->length);
            continue;
        }
        if (h && at + static_cast<std::uint64_t>(h->length) > audioEnd) break;  // a cut-off last frame
        const auto next = FindChain(file, at + 1, audioEnd, audioEnd, start.freeBytes);
        if (!next) break;
        at = *next;
    }
    s.exactSeconds = seconds;
    s.seconds = WholeSeconds(seconds);
    if (commonKbps != 0)
        s.bitrate = commonKbps * 1000L;
    else if (seconds > 0)
        s.bitrate = static_cast<long>(static_cast<double>(bytes) * 8.0 / seconds);
    return s;
}

}  // namespace tamtag
