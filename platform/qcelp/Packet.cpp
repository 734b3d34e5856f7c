/*
 * Converts between FrameParams and payload bytes by walking one table of bit ranges per rate. Pack
 * and Unpack take the entries in the same order through LayoutOf and FieldOf, so the table's order
 * alone fixes where each bit goes.
 */
#include "platform/qcelp/Packet.h"

#include <cstring>
#include <iterator>

#include "platform/qcelp/QcelpTables.h"

namespace qcelp {

namespace {

struct Layout {
    const FieldBits* fields;
    std::size_t count;
    std::size_t bytes;
};

Layout LayoutOf(Rate rate) {
    switch (rate) {
    case Rate::Full: return {kFullFields, std::size(kFullFields), 34};
    case Rate::Half: return {kHalfFields, std::size(kHalfFields), 16};
    case Rate::Quarter: return {kQuarterFields, std::size(kQuarterFields), 7};
    case Rate::Eighth: return {kEighthFields, std::size(kEighthFields), 3};
    // Blank lands here: with no entries and no bytes, Pack writes nothing and returns 0.
    default: return {nullptr, 0, 0};
    }
}

// Params is deduced const in Pack and non-const in Unpack, so one switch serves both reading and
// writing.
template <typename Params>
auto& FieldOf(Params& p, const FieldBits& f) {
    switch (f.field) {
    case Field::LspIndex: return p.lspIndex[f.index];
    case Field::LspBit: return p.lspBit[f.index];
    case Field::CbGain: return p.cbGain[f.index];
    case Field::CbIndex: return p.cbIndex[f.index];
    case Field::CbSign: return p.cbSign[f.index];
    case Field::PitchLag: return p.pitchLag[f.index];
    case Field::PitchFrac: return p.pitchFrac[f.index];
    case Field::PitchGain: return p.pitchGain[f.index];
    case Field::CbSeed: return p.cbSeed;
    case Field::Reserved: break;
    }
    return p.reserved;
}

}  // namespace

std::size_t PayloadBytes(Rate rate) { return LayoutOf(rate).bytes; }

std::size_t Pack(const FrameParams& params, std::uint8_t* out) {
    const Layout layout = LayoutOf(params.rate);
    // The loop only sets bits, so old contents must be cleared first.
    std::memset(out, 0, layout.bytes);
    std::size_t bit = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const FieldBits& f = layout.fields[i];
        const unsigned value = static_cast<unsigned>(FieldOf(params, f));
        // A value of 5 in a 3-bit range starting at bit 6 sets 0x02 in byte 0 and 0x80 in byte 1.
        for (int b = f.hi; b >= f.lo; --b, ++bit)
            if ((value >> b) & 1u) out[bit / 8] |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
    }
    return layout.bytes;
}

void Unpack(Rate rate, const std::uint8_t* payload, FrameParams* params) {
    *params = FrameParams{};
    params->rate = rate;
    const Layout layout = LayoutOf(rate);
    std::size_t bit = 0;
    for (std::size_t i = 0; i < layout.count; ++i) {
        const FieldBits& f = layout.fields[i];
        // Bits are ORed into zeroed fields, so a field split over several entries would be joined
        // from its parts.
        int& value = FieldOf(*params, f);
        for (int b = f.hi; b >= f.lo; --b, ++bit)
            if (payload[bit / 8] & (0x80u >> (bit % 8))) value |= 1 << b;
    }
}

}  // namespace qcelp
