// Builds MPEG audio streams byte by byte for tests: frames whose body is all zeros decode as silence in every
// layer (no bits allocated, no main data), so streams of any version, layer, bit rate and channel mode can
// be made without an encoder. Also ID3v2 tags and Xing/Info/VBRI headers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

namespace mpegtest {

struct FrameSpec {
    int version = 10;  // 10 MPEG-1, 20 MPEG-2, 25 MPEG-2.5
    int layer = 3;
    int kbps = 128;
    int rate = 44100;
    bool mono = false;
    bool padding = false;
};

inline int BitrateIndex(const FrameSpec& f) {
    static const int table[5][15] = {
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    };
    const int row = f.version == 10 ? f.layer - 1 : (f.layer == 1 ? 3 : 4);
    for (int i = 1; i < 15; ++i)
        if (table[row][i] == f.kbps) return i;
    throw std::invalid_argument("no such bit rate for this version and layer");
}

inline int RateIndex(const FrameSpec& f) {
    const int base = f.rate * (f.version == 10 ? 1 : f.version == 20 ? 2 : 4);
    if (base == 44100) return 0;
    if (base == 48000) return 1;
    if (base == 32000) return 2;
    throw std::invalid_argument("no such sample rate for this version");
}

inline int SamplesPerFrame(const FrameSpec& f) {
    if (f.layer == 1) return 384;
    return (f.layer == 3 && f.version != 10) ? 576 : 1152;
}

inline int FrameLength(const FrameSpec& f) {
    const int pad = f.padding ? 1 : 0;
    if (f.layer == 1) return (12 * f.kbps * 1000 / f.rate + pad) * 4;
    return SamplesPerFrame(f) / 8 * f.kbps * 1000 / f.rate + pad;
}

inline std::vector<std::uint8_t> FrameHeader(const FrameSpec& f) {
    const int versionBits = f.version == 10 ? 3 : f.version == 20 ? 2 : 0;
    const int layerBits = 4 - f.layer;
    return {0xFF, static_cast<std::uint8_t>(0xE0 | (versionBits << 3) | (layerBits << 1) | 1),
            static_cast<std::uint8_t>((BitrateIndex(f) << 4) | (RateIndex(f) << 2) | (f.padding ? 2 : 0)),
            static_cast<std::uint8_t>(f.mono ? 0xC0 : 0x00)};
}

inline std::vector<std::uint8_t> SilentFrame(const FrameSpec& f) {
    std::vector<std::uint8_t> frame = FrameHeader(f);
    frame.resize(static_cast<std::size_t>(FrameLength(f)), 0);
    return frame;
}

inline void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
    out.insert(out.end(), more.begin(), more.end());
}

inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) Append(out, p);
    return out;
}

inline std::vector<std::uint8_t> SilentStream(const FrameSpec& f, int frames) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < frames; ++i) Append(out, SilentFrame(f));
    return out;
}

// An ID3v2.3 tag header that claims `claimed` bytes of tag body, followed by `body` zero bytes.
inline std::vector<std::uint8_t> Id3v2Tag(std::uint32_t claimed, std::size_t body) {
    std::vector<std::uint8_t> tag = {'I',
                                     'D',
                                     '3',
                                     3,
                                     0,
                                     0,
                                     static_cast<std::uint8_t>((claimed >> 21) & 0x7F),
                                     static_cast<std::uint8_t>((claimed >> 14) & 0x7F),
                                     static_cast<std::uint8_t>((claimed >> 7) & 0x7F),
                                     static_cast<std::uint8_t>(claimed & 0x7F)};
    tag.resize(10 + body, 0);
    return tag;
}

inline void PutBigEndian(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t value) {
    v[at] = static_cast<std::uint8_t>(value >> 24);
    v[at + 1] = static_cast<std::uint8_t>(value >> 16);
    v[at + 2] = static_cast<std::uint8_t>(value >> 8);
    v[at + 3] = static_cast<std::uint8_t>(value);
}

// A silent layer III frame carrying a Xing or Info header ("Xing"/"Info") with frame and byte counts.
inline std::vector<std::uint8_t> XingFrame(const FrameSpec& f, const char* id, std::uint32_t frames,
                                           std::uint32_t bytes) {
    std::vector<std::uint8_t> frame = SilentFrame(f);
    const std::size_t side = f.version == 10 ? (f.mono ? 17 : 32) : (f.mono ? 9 : 17);
    const std::size_t at = 4 + side;
    for (int i = 0; i < 4; ++i) frame[at + i] = static_cast<std::uint8_t>(id[i]);
    PutBigEndian(frame, at + 4, 3);  // frame and byte counts present
    PutBigEndian(frame, at + 8, frames);
    PutBigEndian(frame, at + 12, bytes);
    return frame;
}

// A silent layer III frame carrying a VBRI header, 32 bytes after the frame header.
inline std::vector<std::uint8_t> VbriFrame(const FrameSpec& f, std::uint32_t frames, std::uint32_t bytes) {
    std::vector<std::uint8_t> frame = SilentFrame(f);
    const std::size_t at = 36;
    frame[at] = 'V';
    frame[at + 1] = 'B';
    frame[at + 2] = 'R';
    frame[at + 3] = 'I';
    frame[at + 5] = 1;  // version 1
    PutBigEndian(frame, at + 10, bytes);
    PutBigEndian(frame, at + 14, frames);
    return frame;
}

}  // namespace mpegtest
