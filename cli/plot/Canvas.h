// An RGB picture in memory with the few drawing operations the plots use (points, lines, filled boxes and
// text, set in the scalable typeface where the machine has one and else in a built-in 5x7 bitmap font),
// saved as a PNG file through libpng.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace cli {

struct Rgb {
    std::uint8_t r, g, b;
};

class Canvas {
public:
    Canvas(int width, int height, Rgb background);

    void Set(int x, int y, Rgb color);
    void Fill(int x0, int y0, int x1, int y1, Rgb color);  // x0..x1, y0..y1 inclusive
    void Line(int x0, int y0, int x1, int y1, Rgb color);
    // Blends `color` over the pixel by `alpha` (0 keeps the pixel, 255 replaces it).
    void Blend(int x, int y, Rgb color, std::uint8_t alpha);
    // UTF-8 text with its top left corner at (x, y), capitals 7 * `scale` pixels high. In the typeface the
    // text is set as written; in the bitmap font (no typeface on the machine) letters are drawn in upper
    // case and characters the font lacks as '?'.
    void Text(int x, int y, const std::string& text, Rgb color, int scale = 1);
    static int TextWidth(const std::string& text, int scale = 1);
    // Text chunks of the PNG file (keyword and text, in Latin-1's printable ASCII), written by SavePng.
    void AddNote(const std::string& keyword, const std::string& text);
    // An empty text on success, else the reason.
    std::string SavePng(const std::string& path) const;

private:
    int m_width, m_height;
    std::vector<std::uint8_t> m_pixels;
    std::vector<std::pair<std::string, std::string>> m_notes;
};

// A colour for a level from 0 (black through blue and red) to 1 (yellow and white).
Rgb HeatColor(double level);

}  // namespace cli
