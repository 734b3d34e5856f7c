#include "cli/media/Mp4SoundTrack.h"

#include <cstdint>

namespace cli {

namespace {

// Boxes looked at in all, so that a file of many tiny boxes costs a bounded walk.
constexpr int kMostBoxes = 4096;

std::uint32_t Code(const char (&text)[5]) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]));
}

std::uint64_t BigEndian(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    return v;
}

class BoxReader {
public:
    explicit BoxReader(const ReadOnlyFile& file) : m_file(file) {}

    std::uint64_t Size() const { return m_file.Size(); }

    // Reads n bytes at offset; false when they are not there.
    bool Read(std::uint64_t at, unsigned char* out, std::size_t n) {
        if (at > Size() || n > Size() - at) return false;
        return m_file.ReadAt(at, out, n) == n;
    }

    // The first box of type `type` among those in [from, end): its content's range. False when there is none
    // or a box's size does not fit.
    bool Find(std::uint64_t from, std::uint64_t end, std::uint32_t type, std::uint64_t* content, std::uint64_t* stop) {
        for (std::uint64_t at = from; at + 8 <= end && m_boxes < kMostBoxes; ++m_boxes) {
            std::uint64_t start = 0, next = 0;
            std::uint32_t found = 0;
            if (!Box(at, end, &found, &start, &next)) return false;
            if (found == type) {
                *content = start;
                *stop = next;
                return true;
            }
            at = next;
        }
        return false;
    }

    // The box at `at` within [at, end): its type, where its content starts and where it ends.
    bool Box(std::uint64_t at, std::uint64_t end, std::uint32_t* type, std::uint64_t* content, std::uint64_t* next) {
        unsigned char head[16];
        if (!Read(at, head, 8)) return false;
        std::uint64_t size = BigEndian(head, 4);
        std::uint64_t header = 8;
        if (size == 1) {
            if (!Read(at + 8, head + 8, 8)) return false;
            size = BigEndian(head + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;  // to the end of its parent
        }
        if (size < header || size > end - at) return false;
        *type = static_cast<std::uint32_t>(BigEndian(head + 4, 4));
        *content = at + header;
        *next = at + size;
        return true;
    }

private:
    const ReadOnlyFile& m_file;
    int m_boxes = 0;
};

// Reads the length of an MPEG-4 descriptor (one to four bytes of seven bits) at *at, moving past it.
bool DescriptorLength(BoxReader& file, std::uint64_t* at, std::uint64_t end, std::uint64_t* length) {
    *length = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned char b = 0;
        if (*at >= end || !file.Read((*at)++, &b, 1)) return false;
        *length = *length << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return true;
}

// True when an "mp4a" entry (content in [content, end)) holds MPEG-1 or MPEG-2 layer audio rather than AAC:
// the object type of its elementary stream descriptor says which.
bool IsMpegAudio(BoxReader& file, std::uint64_t content, std::uint64_t end) {
    // The sound entry: 8 bytes, its version (QuickTime's versions 1 and 2 are longer), then 20 more.
    unsigned char fixed[28];
    if (!file.Read(content, fixed, sizeof fixed)) return false;
    const std::uint64_t version = BigEndian(fixed + 8, 2);
    const std::uint64_t children = content + 28 + (version == 1 ? 16 : version == 2 ? 36 : 0);
    std::uint64_t esds = 0, esdsEnd = 0;
    if (!file.Find(children, end, Code("esds"), &esds, &esdsEnd)) return false;
    // esds: version and flags, then the ES descriptor (tag 3): its id, its flags (each set flag adds a
    // field), then the decoder configuration descriptor (tag 4), whose first byte is the object type.
    std::uint64_t at = esds + 4, length = 0;
    unsigned char b[3];
    if (!file.Read(at++, b, 1) || b[0] != 3 || !DescriptorLength(file, &at, esdsEnd, &length)) return false;
    if (!file.Read(at, b, 3)) return false;
    at += 3;
    if (b[2] & 0x80) at += 2;  // the stream it depends on
    if (b[2] & 0x40) {         // a URL, led by its length
        unsigned char n = 0;
        if (!file.Read(at, &n, 1)) return false;
        at += 1 + n;
    }
    if (b[2] & 0x20) at += 2;  // the OCR stream
    if (!file.Read(at++, b, 1) || b[0] != 4 || !DescriptorLength(file, &at, esdsEnd, &length)) return false;
    unsigned char type = 0;
    if (!file.Read(at, &type, 1)) return false;
    return type == 0x69 || type == 0x6B;  // MPEG-2 and MPEG-1 audio
}

std::string Text(std::uint32_t code) {
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i) text[i] = static_cast<char>(code >> (24 - 8 * i));
    return text;
}

// The timescale and duration of a full box led by version and flags (mvhd, mdhd): 32-bit fields after two
// 32-bit times in version 0, 64-bit times and duration in version 1. False when the box is too short.
bool TimescaleAndDuration(BoxReader& file, std::uint64_t content, std::uint64_t end, std::uint64_t* timescale,
                          std::uint64_t* duration) {
    unsigned char b[32];
    if (end - content < 4 || !file.Read(content, b, 4)) return false;
    const bool wide = b[0] == 1;
    const std::size_t need = wide ? 32 : 20;
    if (end - content < need || !file.Read(content, b, need)) return false;
    *timescale = BigEndian(b + (wide ? 20 : 12), 4);
    *duration = BigEndian(b + (wide ? 24 : 16), wide ? 8 : 4);
    return *timescale > 0;
}

// The sound track's length in seconds (see Mp4SoundTrack), or 0.
double TrackSeconds(BoxReader& file, std::uint64_t moov, std::uint64_t moovEnd, std::uint64_t trak,
                    std::uint64_t trakEnd, std::uint64_t mdia, std::uint64_t mdiaEnd) {
    std::uint64_t box = 0, boxEnd = 0, scale = 0, duration = 0;
    std::uint64_t edts = 0, edtsEnd = 0, mvhd = 0, mvhdEnd = 0;
    if (file.Find(trak, trakEnd, Code("edts"), &edts, &edtsEnd) &&
        file.Find(edts, edtsEnd, Code("elst"), &box, &boxEnd) &&
        file.Find(moov, moovEnd, Code("mvhd"), &mvhd, &mvhdEnd) &&
        TimescaleAndDuration(file, mvhd, mvhdEnd, &scale, &duration)) {
        // elst: version and flags, the entry count, then per entry a segment duration (in the movie's
        // timescale) and a media time (-1 for an empty segment), 32 or 64 bits each by version.
        unsigned char head[8];
        if (boxEnd - box >= 8 && file.Read(box, head, 8)) {
            const int width = head[0] == 1 ? 8 : 4;
            const std::uint64_t count = BigEndian(head + 4, 4);
            if (count > 0 && count <= (boxEnd - box - 8) / (2 * width) && count <= 64) {
                std::uint64_t total = 0;
                for (std::uint64_t i = 0; i < count; ++i) {
                    unsigned char entry[16];
                    if (!file.Read(box + 8 + i * 2 * width, entry, 2 * width)) return 0;
                    const std::uint64_t time = BigEndian(entry + width, width);
                    const bool empty = width == 8 ? time == ~std::uint64_t{0} : time == 0xFFFFFFFFu;
                    if (!empty) total += BigEndian(entry, width);
                }
                if (total > 0) return static_cast<double>(total) / static_cast<double>(scale);
            }
        }
    }
    if (file.Find(mdia, mdiaEnd, Code("mdhd"), &box, &boxEnd) &&
        TimescaleAndDuration(file, box, boxEnd, &scale, &duration))
        return static_cast<double>(duration) / static_cast<double>(scale);
    return 0;
}

}  // namespace

Mp4SoundTrack ReadMp4SoundTrack(const std::string& path) { return ReadMp4SoundTrack(ReadOnlyFile(path)); }

Mp4SoundTrack ReadMp4SoundTrack(const ReadOnlyFile& source) {
    BoxReader file(source);
    Mp4SoundTrack track;
    std::uint64_t moov = 0, moovEnd = 0;
    if (!file.Find(0, file.Size(), Code("moov"), &moov, &moovEnd)) return track;
    track.indexed = true;
    std::uint64_t trak = 0, trakEnd = 0;
    for (std::uint64_t at = moov; file.Find(at, moovEnd, Code("trak"), &trak, &trakEnd); at = trakEnd) {
        std::uint64_t mdia = 0, mdiaEnd = 0, hdlr = 0, hdlrEnd = 0, minf = 0, minfEnd = 0, stbl = 0, stblEnd = 0,
                      stsd = 0, stsdEnd = 0;
        if (!file.Find(trak, trakEnd, Code("mdia"), &mdia, &mdiaEnd) ||
            !file.Find(mdia, mdiaEnd, Code("hdlr"), &hdlr, &hdlrEnd))
            continue;
        // hdlr: version and flags, a reserved word, then the handler type.
        unsigned char handler[12];
        if (hdlrEnd - hdlr < 12 || !file.Read(hdlr, handler, 12) || BigEndian(handler + 8, 4) != Code("soun")) continue;
        if (!file.Find(mdia, mdiaEnd, Code("minf"), &minf, &minfEnd) ||
            !file.Find(minf, minfEnd, Code("stbl"), &stbl, &stblEnd) ||
            !file.Find(stbl, stblEnd, Code("stsd"), &stsd, &stsdEnd))
            return track;
        // stsd: version and flags, the entry count, then the entries, each a box named by its code.
        unsigned char count[8];
        if (stsdEnd - stsd < 8 || !file.Read(stsd, count, 8) || BigEndian(count + 4, 4) == 0) return track;
        std::uint32_t entry = 0;
        std::uint64_t content = 0, next = 0;
        if (!file.Box(stsd + 8, stsdEnd, &entry, &content, &next)) return track;
        track.entry = entry == Code("mp4a") && IsMpegAudio(file, content, next) ? ".mp3" : Text(entry);
        track.seconds = TrackSeconds(file, moov, moovEnd, trak, trakEnd, mdia, mdiaEnd);
        return track;
    }
    return track;
}

std::string Mp4CodecName(const std::string& entry) {
    static const struct {
        const char* code;
        const char* name;
    } kNames[] = {
        {"mp4a", "AAC"},           {"samr", "AMR narrow-band"},
        {"sawb", "AMR wide-band"}, {"alac", "ALAC"},
        {".mp3", "MPEG audio"},    {"Opus", "Opus"},
        {"fLaC", "FLAC"},          {"ac-3", "AC-3"},
        {"ec-3", "E-AC-3"},        {"sqcp", "QCELP"},
        {"sevc", "EVRC"},
    };
    for (const auto& n : kNames)
        if (entry == n.code) return n.name;
    return entry;
}

}  // namespace cli
