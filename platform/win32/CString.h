// The wide string of the Windows framework: UTF-16 text with value semantics.
//
// Implicitly built from UTF-8 (const char*, std::string) and from UTF-16 (const char16_t*,
// std::u16string); ToUtf8() gives the narrow form that POSIX calls take. A file name is bytes, not always
// UTF-8: each byte that is not part of a valid UTF-8 sequence becomes the lone low surrogate U+DC00 + byte
// (U+DC80..U+DCFF, a unit that valid UTF-16 text never holds alone) and turns back into that byte, so every
// name the file system holds comes through a CString and back unchanged. Everything but the formatting
// engine (FormatV, exported by libsonvey.so) is inline so that every library that passes a CString across
// its interface agrees on the code.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include <sonvey/platform/win32/BaseTypes.h>

namespace win32 {

// UTF-8 to UTF-16; each byte of a malformed sequence becomes its escape unit, U+DC00 + byte.
inline std::u16string Utf8ToUtf16(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        char32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) {
            cp = c;
            len = 1;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            len = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            len = 3;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            len = 4;
        }
        bool ok = len != 0 && i + len <= in.size();
        for (std::size_t k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(in[i + k]);
            if ((cc & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (cc & 0x3F);
        }
        // Reject overlong forms, surrogates and values past U+10FFFF.
        static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
        if (!ok) {
            out.push_back(static_cast<char16_t>(0xDC00 + c));
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// UTF-16 to UTF-8; an escape unit (a lone U+DC80..U+DCFF) becomes its byte again, other lone surrogates
// U+FFFD.
inline std::string Utf16ToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xDC80 && cp <= 0xDCFF) {
            out.push_back(static_cast<char>(cp - 0xDC00));
            continue;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

// printf-style formatting with a wide format text, as the framework's wide Format does:
// %s and %ls take const char16_t*, %hs and %S take a narrow UTF-8 const char*, %c takes a UTF-16 unit;
// numbers follow printf. Defined in CString.cpp.
WINAPI_EXPORT std::u16string FormatV(std::u16string_view fmt, va_list args);

}  // namespace win32

// Lengths and positions throughout the class count UTF-16 units, not characters, so a character
// past U+FFFF counts as two.
class CString {
public:
    CString() = default;
    // A null pointer gives an empty string, here and in the UTF-8 constructor below.
    CString(const char16_t* s) : m_str(s ? s : u"") {}
    CString(const char* utf8) : m_str(win32::Utf8ToUtf16(utf8 ? utf8 : "")) {}
    CString(const std::string& utf8) : m_str(win32::Utf8ToUtf16(utf8)) {}
    CString(std::u16string s) : m_str(std::move(s)) {}
    CString(std::u16string_view s) : m_str(s) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const char16_t* GetString() const { return m_str.c_str(); }
    // The pointer is good only until the string is changed or destroyed. This conversion does not
    // happen for arguments passed through "...", so Format needs GetString() for a CString
    // argument.
    operator const char16_t*() const { return m_str.c_str(); }
    const std::u16string& Str() const { return m_str; }
    // Throws std::out_of_range for a bad index; a negative one turns into a huge unsigned value
    // and is caught the same way.
    char16_t GetAt(int i) const { return m_str.at(static_cast<std::size_t>(i)); }
    std::string ToUtf8() const { return win32::Utf16ToUtf8(m_str); }

    // Index of the last occurrence of ch, or -1.
    int ReverseFind(char16_t ch) const {
        const auto pos = m_str.rfind(ch);
        return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
    }
    int Find(char16_t ch, int start = 0) const {
        // A negative start would become a huge unsigned position and find nothing. A start past
        // the end needs no test, as the search then gives -1.
        if (start < 0) start = 0;
        const auto pos = m_str.find(ch, static_cast<std::size_t>(start));
        return pos == std::u16string::npos ? -1 : static_cast<int>(pos);
    }
    // Characters from first to the end (or count of them); out-of-range arguments are clamped.
    CString Mid(int first) const { return Mid(first, GetLength()); }
    CString Mid(int first, int count) const {
        // Moving a negative first to 0 leaves count as it is, so Mid(-2, 3) gives the first three
        // units. The next test keeps substr from throwing on a start past the end; substr itself
        // cuts a count that is too large.
        if (first < 0) first = 0;
        if (first >= GetLength() || count <= 0) return CString();
        return CString(m_str.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count)));
    }
    CString Left(int count) const { return Mid(0, count); }
    CString Right(int count) const {
        if (count <= 0) return CString();
        // With this case gone, the subtraction below stays positive: Right(2) of "abcd" is Mid(2),
        // "cd".
        if (count >= GetLength()) return *this;
        return Mid(GetLength() - count);
    }
    // Lower case for the ASCII letters (enough for extensions and keywords).
    CString& MakeLower() {
        for (auto& ch : m_str)
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch - u'A' + u'a');
        return *this;
    }

    void Format(const char16_t* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        // The new text is complete before it replaces the old, so an argument may point into this
        // same string, as in s.Format(u"%s!", s.GetString()).
        m_str = win32::FormatV(fmt ? fmt : u"", args);
        va_end(args);
    }
    static CString Formatted(const char16_t* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        CString s(win32::FormatV(fmt ? fmt : u"", args));
        va_end(args);
        return s;
    }

    CString& operator+=(const CString& other) {
        m_str += other.m_str;
        return *this;
    }
    CString& operator+=(char16_t ch) {
        m_str.push_back(ch);
        return *this;
    }
    // The left operand is taken by value: a named string is copied and stays unchanged, while a
    // temporary in a chain of additions is moved in.
    friend CString operator+(CString a, const CString& b) {
        a += b;
        return a;
    }
    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    // A null pointer equals the empty string, in line with the constructors.
    friend bool operator==(const CString& a, const char16_t* b) { return a.m_str == (b ? b : u""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    // Orders by UTF-16 unit values, with regard to case and none to locale. Characters past U+FFFF
    // therefore sort before U+FFFD, since their first unit lies in D800 to DBFF.
    friend bool operator<(const CString& a, const CString& b) { return a.m_str < b.m_str; }

private:
    std::u16string m_str;
};
