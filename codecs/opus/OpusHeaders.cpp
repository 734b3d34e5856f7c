/*
 * Packets are built and parsed as plain bytes, with integers in little-endian order put together
 * by shifts, so the host's byte order does not matter. The Make functions append the fields in
 * packet order, and the Read functions walk the same layout, checking lengths before they read.
 * Both readers collect into locals and fill the caller's outputs only after the last check, so a
 * false result leaves those outputs as they were.
 */
#include "codecs/opus/OpusHeaders.h"

#include <cstring>

namespace opuscodec {

namespace {

void Put16(std::vector<unsigned char>& out, unsigned value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void Put32(std::vector<unsigned char>& out, unsigned value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// Neither getter checks bounds: the caller makes sure that two bytes, or four for Get32, are
// there.
unsigned Get16(const unsigned char* p) { return p[0] | (static_cast<unsigned>(p[1]) << 8); }
unsigned Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

void PutText(std::vector<unsigned char>& out, const std::string& text) {
    Put32(out, static_cast<unsigned>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

std::vector<unsigned char> MakeOpusHead(const OpusHead& head) {
    std::vector<unsigned char> out = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1};
    out.push_back(static_cast<unsigned char>(head.channels));
    Put16(out, static_cast<unsigned>(head.preSkip));
    Put32(out, head.inputRate);
    // A negative gain is stored as 16-bit two's complement: -256, which is -1 dB, becomes 0xFF00,
    // and the cast to short in ReadOpusHead turns it back.
    Put16(out, static_cast<unsigned>(head.gain) & 0xFFFF);
    out.push_back(static_cast<unsigned char>(head.family));
    if (head.family != 0) {
        out.push_back(static_cast<unsigned char>(head.streams));
        out.push_back(static_cast<unsigned char>(head.coupled));
        out.insert(out.end(), head.mapping, head.mapping + head.channels);
    }
    return out;
}

bool ReadOpusHead(const unsigned char* packet, std::size_t bytes, OpusHead* head) {
    if (bytes < 19 || std::memcmp(packet, "OpusHead", 8) != 0) return false;
    // Versions 0 to 15 share the layout of the first 19 bytes and more; a higher major version does not.
    if (packet[8] > 15) return false;
    OpusHead h;
    h.channels = packet[9];
    h.preSkip = static_cast<int>(Get16(packet + 10));
    h.inputRate = Get32(packet + 12);
    h.gain = static_cast<short>(Get16(packet + 16));
    h.family = packet[18];
    if (h.channels == 0) return false;
    if (h.family == 0) {
        if (h.channels > 2) return false;
        h.streams = 1;
        // Family 0 carries no table, so the layout is implied: stereo is one coupled stream, mono
        // one uncoupled stream.
        h.coupled = h.channels - 1;
        h.mapping[0] = 0;
        h.mapping[1] = 1;
    } else {
        // The 19 fixed bytes, the two stream counts and one mapping byte per channel: six channels
        // need 27 bytes.
        if (bytes < 21u + static_cast<std::size_t>(h.channels)) return false;
        h.streams = packet[19];
        h.coupled = packet[20];
        // A coupled stream yields two coded channels, so their number is streams + coupled: 4
        // streams with 2 coupled give indices 0 to 5. The limit of 255 keeps index 255 free for
        // silence.
        if (h.streams == 0 || h.coupled > h.streams || h.streams + h.coupled > 255) return false;
        for (int c = 0; c < h.channels; ++c) {
            h.mapping[c] = packet[21 + c];
            // 255 is a silent channel; any other value names one of the coded channels.
            if (h.mapping[c] != 255 && h.mapping[c] >= h.streams + h.coupled) return false;
        }
    }
    *head = h;
    return true;
}

std::vector<unsigned char> MakeOpusTags(const std::string& vendor, const std::vector<std::string>& comments) {
    std::vector<unsigned char> out = {'O', 'p', 'u', 's', 'T', 'a', 'g', 's'};
    PutText(out, vendor);
    Put32(out, static_cast<unsigned>(comments.size()));
    for (const std::string& comment : comments) PutText(out, comment);
    return out;
}

bool ReadOpusTags(const unsigned char* packet, std::size_t bytes, std::string* vendor,
                  std::vector<std::string>* comments) {
    if (bytes < 16 || std::memcmp(packet, "OpusTags", 8) != 0) return false;
    std::size_t at = 8;
    const auto text = [&](std::string* out) {
        // Here `at` never exceeds `bytes`, so the subtraction cannot wrap, whereas adding a huge
        // length to `at` might.
        if (bytes - at < 4) return false;
        const std::size_t length = Get32(packet + at);
        at += 4;
        if (bytes - at < length) return false;
        out->assign(reinterpret_cast<const char*>(packet + at), length);
        at += length;
        return true;
    };
    std::string name;
    if (!text(&name) || bytes - at < 4) return false;
    const std::size_t count = Get32(packet + at);
    at += 4;
    std::vector<std::string> found;
    // The count sizes no allocation; one larger than the data fails at the first comment that does
    // not fit.
    for (std::size_t i = 0; i < count; ++i) {
        std::string comment;
        if (!text(&comment)) return false;
        found.push_back(std::move(comment));
    }
    *vendor = std::move(name);
    *comments = std::move(found);
    return true;
}

}  // namespace opuscodec
