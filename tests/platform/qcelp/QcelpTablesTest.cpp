// The encoder's constant tables against tables.json of the codec's material, entry by entry.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/qcelp/QcelpTables.h"

namespace {

using namespace qcelp;

// Loads the reference JSON, against which one test compares the values of the constant tables and
// the other the bit layout of the four rates. Both check an array's length before they loop over
// it, because the loop indexes the C++ table with the same counter. When the file cannot be
// opened, an empty object comes back, and the ASSERT on a top-level key at the start of each test
// ends it before anything is looked up.
nlohmann::json Material() {
    std::ifstream in(std::string(SONVEY_QCELP_MATERIAL) + "/tables.json");
    EXPECT_TRUE(in.good()) << "no tables.json in " << SONVEY_QCELP_MATERIAL;
    return in.good() ? nlohmann::json::parse(in) : nlohmann::json::object();
}

TEST(QcelpTables, EveryEntryIsTheMaterials) {
    const nlohmann::json t = Material();
    // The JSON object is const, and operator[] on a const object has no defined result for a
    // missing key, so the test must stop here if the material was not read.
    ASSERT_TRUE(t.contains("lsp_vq"));
    for (int k = 0; k < 5; ++k) {
        const auto& book = t["lsp_vq"]["codebooks"][k];
        // A book must fill the range of its index: 6 bits need 64 pairs and 7 bits need 128.
        ASSERT_EQ(book.size(), 1u << kLspCodebookBits[k]) << k;
        EXPECT_EQ(t["lsp_vq"]["bits"][k].get<int>(), kLspCodebookBits[k]);
        for (std::size_t j = 0; j < book.size(); ++j) {
            EXPECT_EQ(book[j][0].get<int>(), kLspCodebooks[k][j].first) << k << "/" << j;
            EXPECT_EQ(book[j][1].get<int>(), kLspCodebooks[k][j].second) << k << "/" << j;
        }
    }
    const auto& gains = t["codebook_gain"]["g12ga_x8192"];
    ASSERT_EQ(gains.size(), std::size(kGainX8192));
    // Compared without a tolerance: the table has to hold the same number as the JSON, not a
    // rounded one.
    for (std::size_t i = 0; i < gains.size(); ++i) EXPECT_EQ(gains[i].get<double>(), kGainX8192[i]) << i;
    const auto& full = t["codebook_full"]["values_x100"];
    const auto& half = t["codebook_half"]["values_x2"];
    // 128 entries are what a 7-bit index can reach, 0 to 127.
    ASSERT_EQ(full.size(), 128u);
    ASSERT_EQ(half.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(full[i].get<int>(), kFullCodebookX100[i]) << i;
        EXPECT_EQ(half[i].get<int>(), kHalfCodebookX2[i]) << i;
    }
    const auto& fir = t["quarter_rate_noise"]["fir_half"];
    ASSERT_EQ(fir.size(), std::size(kQuarterNoiseFirHalf));
    for (std::size_t i = 0; i < fir.size(); ++i) EXPECT_EQ(fir[i].get<double>(), kQuarterNoiseFirHalf[i]) << i;
    const auto& lag = t["pitch"]["hammsinc_half"];
    ASSERT_EQ(lag.size(), std::size(kHalfLagInterpolator));
    for (std::size_t i = 0; i < lag.size(); ++i) EXPECT_EQ(lag[i].get<double>(), kHalfLagInterpolator[i]) << i;
}

TEST(QcelpTables, EveryRatesLayoutIsTheMaterials) {
    const nlohmann::json t = Material();
    ASSERT_TRUE(t.contains("rates"));
    // Translates the JSON's field names into the labels in kinds, so that both sides can be
    // compared as text and a mismatch prints readable names.
    const std::map<std::string, std::string> names = {
        {"lspv", "LspIndex"}, {"lsp", "LspBit"},       {"cbgain", "CbGain"},   {"cindex", "CbIndex"},
        {"cbsign", "CbSign"}, {"plag", "PitchLag"},    {"pfrac", "PitchFrac"}, {"pgain", "PitchGain"},
        {"cbseed", "CbSeed"}, {"reserved", "Reserved"}};
    // Indexed by the numeric value of a table entry's field, so the order must follow that enum; a
    // new or moved enumerator needs the same change here.
    const char* kinds[] = {"LspIndex", "LspBit",    "CbGain",    "CbIndex", "CbSign",
                           "PitchLag", "PitchFrac", "PitchGain", "CbSeed",  "Reserved"};
    const struct {
        const char* rate;
        const FieldBits* fields;
        std::size_t count;
    } rates[] = {{"full", kFullFields, std::size(kFullFields)},
                 {"half", kHalfFields, std::size(kHalfFields)},
                 {"quarter", kQuarterFields, std::size(kQuarterFields)},
                 {"eighth", kEighthFields, std::size(kEighthFields)}};
    for (const auto& r : rates) {
        SCOPED_TRACE(r.rate);
        const auto& fields = t["rates"][r.rate]["fields_msb_first"];
        // Equal counts make sure that neither list has a field the other lacks, and keep both
        // indices in range below.
        ASSERT_EQ(fields.size(), r.count);
        for (std::size_t i = 0; i < r.count; ++i) {
            const std::string field = fields[i]["field"].get<std::string>();
            // The index is the number at the end of the name: "lspv3" gives lspv and 3, while
            // "cbseed" has no digit and gives index 0.
            const std::size_t digits = field.find_first_of("0123456789");
            const std::string name = field.substr(0, digits);
            const int index = digits == std::string::npos ? 0 : std::stoi(field.substr(digits));
            // Must come before names.at, which throws on an unknown name.
            ASSERT_TRUE(names.count(name)) << field;
            EXPECT_EQ(names.at(name), kinds[static_cast<int>(r.fields[i].field)]) << i;
            EXPECT_EQ(index, r.fields[i].index) << i;
            // The JSON gives a field's bits as a pair with the high one first. Since entry i is
            // compared with entry i, the order of the fields in the packet is checked too.
            EXPECT_EQ(fields[i]["bits"][0].get<int>(), r.fields[i].hi) << i;
            EXPECT_EQ(fields[i]["bits"][1].get<int>(), r.fields[i].lo) << i;
        }
    }
}

}  // namespace
