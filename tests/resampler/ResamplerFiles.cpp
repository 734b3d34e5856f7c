// WAV files and reads shared by the resampler's tests.
#include "ResamplerFiles.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "support/TestFiles.h"

namespace resamplertest {

// Appends the low `bytes` bytes of the value, least significant first: Put(b, 0x1234, 2) adds
// 0x34, then 0x12. Higher bits are dropped, so a wider value can be passed. `bytes` must not
// exceed 4, since a 32-bit value can't be shifted by 32.
void Put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The fields go in as given, with no check of one against another, so a caller can build a header
// that contradicts itself.
Bytes Fmt(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint32_t byteRate,
          std::uint16_t blockAlign, std::uint16_t bits) {
    Bytes b;
    Put(b, tag, 2);
    Put(b, channels, 2);
    Put(b, rate, 4);
    Put(b, byteRate, 4);
    Put(b, blockAlign, 2);
    Put(b, bits, 2);
    return b;
}

Bytes Chunk(const char* id, const Bytes& body) {
    Bytes b(id, id + 4);
    // The length leaves out the pad byte: a 5-byte body stores 5 but yields a chunk of 8 + 5 + 1 =
    // 14 bytes.
    Put(b, static_cast<std::uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() % 2) b.push_back(0);
    return b;
}

Bytes Riff(const std::vector<Bytes>& chunks) {
    Bytes body = {'W', 'A', 'V', 'E'};
    for (const auto& c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b = {'R', 'I', 'F', 'F'};
    // Counts "WAVE" and the chunks with their pads, but not the eight bytes of "RIFF" and the size
    // itself.
    Put(b, static_cast<std::uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

Bytes PcmWav(int rate, int channels, int bits, const std::vector<double>& samples) {
    const int bytes = bits / 8;
    // The scale is the largest positive code, so -1.0 at 16 bits is stored as -32767 and -32768
    // isn't reached.
    const double scale = bits == 8 ? 127.0 : bits == 16 ? 32767.0 : bits == 24 ? 8388607.0 : 2147483647.0;
    Bytes data;
    for (double v : samples) {
        const auto s = static_cast<std::int64_t>(std::llround(v * scale));
        // 8-bit samples are unsigned around 128: 0.5 gives 63.5, rounds to 64 and is stored as
        // 192. Negative wider samples wrap to two's complement in the cast, and Put keeps their
        // low bytes.
        Put(data, static_cast<std::uint32_t>(bits == 8 ? s + 128 : s), bytes);
    }
    const auto u = static_cast<std::uint32_t>(rate);
    return Riff({Chunk("fmt ", Fmt(1, static_cast<std::uint16_t>(channels), u, u * channels * bytes,
                                   static_cast<std::uint16_t>(channels * bytes), static_cast<std::uint16_t>(bits))),
                 Chunk("data", data)});
}

Wave ReadWave44(const std::string& path) {
    const Bytes b = testsupport::ReadBytes(path);
    // The length test comes first so that the comparisons stay inside the buffer.
    if (b.size() < 44 || std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        std::memcmp(b.data() + 36, "data", 4) != 0)
        throw std::runtime_error("not a 44-byte-header WAV file: " + path);
    auto le = [&](std::size_t at, int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= static_cast<std::uint32_t>(b[at + i]) << (8 * i);
        return v;
    };
    Wave w;
    w.riffSize = le(4, 4);
    w.channels = static_cast<int>(le(22, 2));
    w.rate = static_cast<int>(le(24, 4));
    w.bits = static_cast<int>(le(34, 2));
    w.dataSize = le(40, 4);
    const int bytes = w.bits / 8;
    // Runs to the end of the file, whatever dataSize says, and leaves out an incomplete last
    // sample.
    for (std::size_t at = 44; at + bytes <= b.size(); at += bytes) {
        std::uint32_t v = le(at, bytes);
        std::int32_t s;
        // Three-byte samples are sign-extended by hand: 0xFFFFFF is 16777215, less 16777216 gives
        // -1.
        if (bytes == 1)
            s = static_cast<std::int32_t>(v) - 128;
        else if (bytes == 2)
            s = static_cast<std::int16_t>(v);
        else
            s = (v & 0x800000) ? static_cast<std::int32_t>(v) - (1 << 24) : static_cast<std::int32_t>(v);
        w.samples.push_back(s);
    }
    return w;
}

}  // namespace resamplertest
