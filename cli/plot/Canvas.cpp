/*
 * Draws into a buffer of 8-bit RGB triples, row by row from the top, and encodes it as a PNG on
 * request. Boxes, lines and bitmap letters come down to Set, typeface text to Blend; both drop
 * pixels outside the picture, so shapes may run past its edges. Text and TextWidth each ask for
 * the shared typeface first and fall back to the built-in font on the same condition, which keeps
 * measured and drawn widths in step. Notes are kept apart from the pixels until SavePng writes
 * both.
 */
#include "cli/plot/Canvas.h"

#include <png.h>
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "cli/plot/Typeface.h"

namespace cli {

namespace {

// One 5x7 letter, a byte for each row from the top: 0x11 sets bits 4 and 0, the two outer columns.
struct Glyph {
    char c;
    std::uint8_t rows[7];  // bit 4 is the leftmost column
};

// Upper-case letters, digits and the punctuation of axis labels and titles.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}}, {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}}, {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}}, {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}}, {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}}, {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'D', {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}}, {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}}, {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}}, {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}}, {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}}, {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x11, 0x0A, 0x04, 0x04, 0x04}}, {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}}, {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}}, {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}}, {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}}, {'+', {0x00, 0x04, 0x04, 0x1F, 0x04, 0x04, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}}, {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1F}},
    {'=', {0x00, 0x00, 0x1F, 0x00, 0x1F, 0x00, 0x00}}, {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}}, {' ', {0, 0, 0, 0, 0, 0, 0}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};

// Folds lower case to upper, then searches the table in order. The last entry, '?', stands in for
// a character not found, so new glyphs must go before it.
const Glyph& GlyphOf(char c) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    for (const Glyph& g : kFont)
        if (g.c == c) return g;
    return kFont[std::size(kFont) - 1];
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

Canvas::Canvas(int width, int height, Rgb background)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height * 3) {
    Fill(0, 0, width - 1, height - 1, background);
}

void Canvas::Set(int x, int y, Rgb color) {
    // Checked before the index is formed: x = m_width would otherwise land on the first pixel of
    // the next row.
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * 3];
    p[0] = color.r;
    p[1] = color.g;
    p[2] = color.b;
}

void Canvas::Fill(int x0, int y0, int x1, int y1, Rgb color) {
    // Clipping the bounds first spares a box larger than the picture the loops over pixels it
    // cannot set. Reversed corners (x1 < x0 or y1 < y0) draw nothing.
    for (int y = std::max(0, y0); y <= std::min(m_height - 1, y1); ++y)
        for (int x = std::max(0, x0); x <= std::min(m_width - 1, x1); ++x) Set(x, y, color);
}

// Bresenham's line in integers, for any direction and with both ends drawn. dy is kept negative,
// so error balances the steps owed on the two axes. From (0,0) to (3,1), error starts at 3 - 1 = 2
// and the pixels are (0,0), (1,0), (2,1), (3,1).
void Canvas::Line(int x0, int y0, int x1, int y1, Rgb color) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int error = dx + dy;
    for (;;) {
        Set(x0, y0, color);
        if (x0 == x1 && y0 == y1) break;
        // Both tests use the error from before either step, so one pass can move diagonally.
        const int e2 = 2 * error;
        if (e2 >= dy) error += dy, x0 += sx;
        if (e2 <= dx) error += dx, y0 += sy;
    }
}

void Canvas::Blend(int x, int y, Rgb color, std::uint8_t alpha) {
    if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
    std::uint8_t* p = &m_pixels[(static_cast<std::size_t>(y) * m_width + x) * 3];
    const auto mix = [alpha](std::uint8_t under, std::uint8_t over) {
        // Adding 127 rounds to the nearest value: 100 over 0 at alpha 150 gives 15127 / 255 = 59,
        // where plain truncation gives 58.
        return static_cast<std::uint8_t>((under * (255 - alpha) + over * alpha + 127) / 255);
    };
    p[0] = mix(p[0], color.r);
    p[1] = mix(p[1], color.g);
    p[2] = mix(p[2], color.b);
}

void Canvas::Text(int x, int y, const std::string& text, Rgb color, int scale) {
    if (Typeface* face = Typeface::Shared()) {
        // An em of 10 pixels a scale step puts the capitals' tops at y and the baseline 7 pixels below, as
        // in the bitmap font.
        face->Draw(text, 10 * scale, x, y + 7 * scale,
                   [&](int px, int py, std::uint8_t coverage) { Blend(px, py, color, coverage); });
        return;
    }
    // The bitmap font goes byte by byte, so a UTF-8 character of several bytes draws a '?' for
    // each; TextWidth counts bytes too and agrees.
    for (const char c : text) {
        const Glyph& g = GlyphOf(c);
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g.rows[row] & (0x10 >> col))
                    Fill(x + col * scale, y + row * scale, x + col * scale + scale - 1, y + row * scale + scale - 1,
                         color);
        // Five columns and a blank one.
        x += 6 * scale;
    }
}

int Canvas::TextWidth(const std::string& text, int scale) {
    if (Typeface* face = Typeface::Shared()) return face->Width(text, 10 * scale);
    // The blank column after the last letter is left out: three letters at scale 2 are (18 - 1) *
    // 2 = 34 pixels wide.
    return text.empty() ? 0 : (static_cast<int>(text.size()) * 6 - 1) * scale;
}

void Canvas::AddNote(const std::string& keyword, const std::string& text) { m_notes.emplace_back(keyword, text); }

std::string Canvas::SavePng(const std::string& path) const {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (!file) return "cannot write " + path + ": " + std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, &info);
        return "out of memory";
    }
    // Row pointers into m_pixels itself, not a copy; the cast only meets libpng's non-const
    // signature.
    std::vector<png_bytep> rows(static_cast<std::size_t>(m_height));
    for (int y = 0; y < m_height; ++y)
        rows[y] = const_cast<png_bytep>(&m_pixels[static_cast<std::size_t>(y) * m_width * 3]);
    // libpng reports errors by a long jump back here.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "cannot write " + path + ": the PNG encoder failed";
    }
    png_init_io(png, file.get());
    png_set_IHDR(png, info, static_cast<png_uint_32>(m_width), static_cast<png_uint_32>(m_height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_text> notes(m_notes.size());
    for (std::size_t i = 0; i < m_notes.size(); ++i) {
        notes[i].compression = PNG_TEXT_COMPRESSION_NONE;
        notes[i].key = const_cast<png_charp>(m_notes[i].first.c_str());
        notes[i].text = const_cast<png_charp>(m_notes[i].second.c_str());
        notes[i].text_length = m_notes[i].second.size();
    }
    // The notes must be set before png_write_info, which then writes them ahead of the image data.
    if (!notes.empty()) png_set_text(png, info, notes.data(), static_cast<int>(notes.size()));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // fclose writes out what stdio still buffers, so a full disk may show only here. release()
    // gives up ownership first, or the deleter would close the file a second time.
    if (std::fclose(file.release()) != 0) return "cannot write " + path + ": " + std::strerror(errno);
    return {};
}

// Interpolates each channel linearly between five stops a quarter apart. Level 0.375 gives
// position 1.5, halfway from blue to red: {120, 30, 105}.
Rgb HeatColor(double level) {
    level = std::clamp(level, 0.0, 1.0);
    // black -> blue -> red -> yellow -> white
    const double stops[5][3] = {{0, 0, 0}, {30, 30, 170}, {210, 30, 40}, {250, 220, 40}, {255, 255, 255}};
    const double position = level * 4;
    // Level 1 gives position 4; holding i at 3 makes t = 1, which yields the last stop without
    // reading past the table.
    const int i = std::min(3, static_cast<int>(position));
    const double t = position - i;
    const auto mix = [&](int c) {
        return static_cast<std::uint8_t>(stops[i][c] + (stops[i + 1][c] - stops[i][c]) * t);
    };
    return {mix(0), mix(1), mix(2)};
}

}  // namespace cli
