#include "cli/media/FileContent.h"

#include <algorithm>
#include <cstring>
#include <fstream>

namespace cli {

namespace {

bool StartsWith(const std::string& text, std::size_t at, const char* part, std::size_t length) {
    return text.size() >= at + length && std::memcmp(text.data() + at, part, length) == 0;
}

}  // namespace

std::string FileHead(const std::string& path, std::size_t bytes) {
    std::string head(bytes, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

std::string FormatOfContent(const std::string& head) {
    const auto byte = [&](std::size_t i) { return i < head.size() ? static_cast<unsigned char>(head[i]) : 0u; };
    if ((StartsWith(head, 0, "RIFF", 4) || StartsWith(head, 0, "RF64", 4)) && StartsWith(head, 8, "WAVE", 4))
        return "wav";
    if (StartsWith(head, 0, "RIFF", 4) && StartsWith(head, 8, "QLCM", 4)) return "qcp";
    if (StartsWith(head, 0, "OggS", 4)) return "ogg";
    if (StartsWith(head, 0, "#!AMR", 5)) return "amr";
    if (StartsWith(head, 4, "ftyp", 4)) return "m4a";
    if (StartsWith(head, 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11", 8)) return "wma";
    if (StartsWith(head, 0, "ID3", 3)) return "mp3";
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0) return (byte(1) & 0x06) == 0 ? "aac" : "mp3";
    return {};
}

unsigned FlacSampleBits(const std::string& head) {
    // "fLaC", the block header (type 0, STREAMINFO, in the low seven bits of its first byte), then the
    // block: block sizes (4 bytes), frame sizes (6), and 20 bits of rate, 3 of channels less one and 5 of
    // bits per sample less one, which start in the low bit of byte 20.
    if (!StartsWith(head, 0, "fLaC", 4) || head.size() < 22 || (static_cast<unsigned char>(head[4]) & 0x7F) != 0)
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(head[i])); };
    return (((byte(20) & 0x01) << 4) | (byte(21) >> 4)) + 1;
}

std::string OggStreamOfContent(const std::string& head) {
    if (!StartsWith(head, 0, "OggS", 4) || head.size() < 27) return {};
    // The first page holds the first packet of the first stream, behind the page's segment table (its byte 26
    // gives the segments).
    const std::size_t packet = 27 + static_cast<unsigned char>(head[26]);
    const struct {
        const char* magic;
        std::size_t length;
        const char* name;
    } kinds[] = {{"\x01vorbis", 7, "Vorbis"},
                 {"OpusHead", 8, "Opus"},
                 {"\x7F"
                  "FLAC",
                  5, "FLAC"},
                 {"Speex   ", 8, "Speex"},
                 {"\x80theora", 7, "Theora"},
                 {"fishead", 8, "Skeleton"}};
    for (const auto& kind : kinds)
        if (StartsWith(head, packet, kind.magic, kind.length)) return kind.name;
    return "unknown";
}

std::string CodecOfContent(const std::string& head) {
    if (StartsWith(head, 0, "fLaC", 4)) return "FLAC";
    const std::string stream = OggStreamOfContent(head);
    return stream == "unknown" ? std::string() : stream;
}

}  // namespace cli
