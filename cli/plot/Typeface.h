// The scalable font of the pictures' text: a sans-serif face with the Latin, Greek and Cyrillic letters
// (DejaVu Sans on Debian), found through fontconfig or at Debian's path and drawn by FreeType. A machine
// without such a font has none, and the canvas draws its text in its bitmap font instead.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace cli {

class Typeface {
public:
    // The process's face, opened on the first call; null when no font file could be opened.
    static Typeface* Shared();
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    // Sets the UTF-8 `text` at `pixels` pixels to the em with its baseline at `baseline`, from `x` on:
    // `plot(x, y, coverage)` for each pixel the letters cover (coverage 1 .. 255). Bytes that are not
    // UTF-8 are set as U+FFFD. Returns the width of the text.
    int Draw(const std::string& text, int pixels, int x, int baseline,
             const std::function<void(int, int, std::uint8_t)>& plot);
    int Width(const std::string& text, int pixels) { return Draw(text, pixels, 0, 0, nullptr); }

private:
    Typeface(void* library, void* face) : m_library(library), m_face(face) {}
    void* m_library;    // FT_Library
    void* m_face;       // FT_Face
    std::mutex m_lock;  // a FreeType face is not to be used by two threads at once
};

// The code points of UTF-8 text; each byte of a malformed sequence becomes U+FFFD.
std::u32string DecodeUtf8(const std::string& text);

}  // namespace cli
