/*
 * Turns UTF-8 text into pixel coverage through FreeType. Shared looks for a usable font on its
 * first call, fontconfig's match before the known files, and keeps the face and its library open
 * for later callers. Draw decodes the text, moves a pen along it and hands covered pixels to the
 * callback, or just measures the width when there is none.
 */
#include "cli/plot/Typeface.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <vector>

namespace cli {

namespace {

// Debian's files of the faces the pictures want, tried when fontconfig finds none (fonts-dejavu-core).
const char* const kKnownFiles[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/freefont/FreeSans.ttf",
};

// The font files fontconfig matches for a sans-serif face that covers Greek and Cyrillic, best first.
std::vector<std::string> FontconfigFiles() {
    std::vector<std::string> files;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return files;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("DejaVu Sans:lang=en|el|ru"));
    if (pattern) {
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        if (FcPattern* match = FcFontMatch(config, pattern, &result)) {
            FcChar8* file = nullptr;
            // The string belongs to `match`, so it is copied into `files` before that pattern is
            // destroyed.
            if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
                files.emplace_back(reinterpret_cast<const char*>(file));
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pattern);
    }
    FcConfigDestroy(config);
    return files;
}

// A face that draws the letters of all three scripts: one whose Greek or Cyrillic letters are missing
// would set a name in those scripts as boxes.
bool CoversScripts(FT_Face face) {
    for (const FT_ULong c : {FT_ULong{'a'}, FT_ULong{0x3A9}, FT_ULong{0x416}})
        if (FT_Get_Char_Index(face, c) == 0) return false;
    return true;
}

}  // namespace

std::u32string DecodeUtf8(const std::string& text) {
    std::u32string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = s[i];
        // The number of bytes that follow the lead, or -1 for a stray continuation byte or a lead
        // of F8 and up. C3 A9 gives 1: 3 from the lead, then 3 << 6 | 0x29 = 0xE9.
        const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        bool good = extra >= 0 && i + extra < n;
        for (int k = 1; good && k <= extra; ++k) {
            good = (s[i + k] & 0xC0) == 0x80;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are malformed too.
        const char32_t least[] = {0, 0x80, 0x800, 0x10000};
        if (good && (c < least[extra] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)) good = false;
        // Only one byte is skipped, so a valid character right after a broken sequence still
        // decodes; a cut-off character gives one replacement for each of its bytes.
        if (!good) {
            out += U'\uFFFD';
            ++i;
            continue;
        }
        out += c;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

Typeface* Typeface::Shared() {
    // The search runs once, even when several threads call; a failure is kept as null too, so
    // callers have to check for it.
    static const std::unique_ptr<Typeface> shared = []() -> std::unique_ptr<Typeface> {
        FT_Library library = nullptr;
        if (FT_Init_FreeType(&library) != 0) return nullptr;
        std::vector<std::string> files = FontconfigFiles();
        files.insert(files.end(), std::begin(kKnownFiles), std::end(kKnownFiles));
        for (const std::string& file : files) {
            FT_Face face = nullptr;
            if (FT_New_Face(library, file.c_str(), 0, &face) != 0) continue;
            // The Typeface takes over both handles, so neither is released on this path.
            if (FT_IS_SCALABLE(face) && CoversScripts(face))
                return std::unique_ptr<Typeface>(new Typeface(library, face));
            FT_Done_Face(face);
        }
        FT_Done_FreeType(library);
        return nullptr;
    }();
    return shared.get();
}

Typeface::~Typeface() {
    // The face goes first, since closing the library destroys the faces still open in it.
    FT_Done_Face(static_cast<FT_Face>(m_face));
    FT_Done_FreeType(static_cast<FT_Library>(m_library));
}

int Typeface::Draw(const std::string& text, int pixels, int x, int baseline,
                   const std::function<void(int, int, std::uint8_t)>& plot) {
    // Each call changes the face's size and glyph slot, so the lock spans the whole loop. `plot`
    // runs under it and must not call Draw on the same object.
    const std::lock_guard<std::mutex> hold(m_lock);
    const auto face = static_cast<FT_Face>(m_face);
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0) return 0;
    const bool kerning = FT_HAS_KERNING(face);
    FT_UInt previous = 0;
    long pen = 0;  // 26.6 fixed point
    for (const char32_t c : DecodeUtf8(text)) {
        const FT_UInt glyph = FT_Get_Char_Index(face, c);
        if (kerning && previous && glyph) {
            FT_Vector delta{};
            if (FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
        }
        previous = glyph;
        // Without `plot` the glyph is loaded for its advance but not rendered. One that fails to
        // load is skipped and adds no advance.
        if (FT_Load_Glyph(face, glyph, plot ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        if (plot) {
            const FT_Bitmap& bitmap = slot->bitmap;
            // Adding 32, half a pixel, rounds the pen to the nearest pixel: 100 is 1.56 pixels and
            // gives 132 >> 6 = 2.
            const int left = x + static_cast<int>((pen + 32) >> 6) + slot->bitmap_left;
            const int top = baseline - slot->bitmap_top;
            for (unsigned row = 0; row < bitmap.rows; ++row)
                for (unsigned col = 0; col < bitmap.width; ++col) {
                    const std::uint8_t coverage = bitmap.buffer[static_cast<long>(row) * bitmap.pitch + col];
                    if (coverage) plot(left + static_cast<int>(col), top + static_cast<int>(row), coverage);
                }
        }
        pen += slot->advance.x;
    }
    return static_cast<int>((pen + 32) >> 6);
}

}  // namespace cli
