// Globally unique identifiers: the GUID record, its IID and CLSID names, comparison, and a compile-time
// reader for the registry form "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX".
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/win32/WinTypes.h"

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

constexpr bool IsEqualGUID(const GUID& a, const GUID& b) { return a == b; }
constexpr bool IsEqualIID(const IID& a, const IID& b) { return a == b; }
constexpr bool IsEqualCLSID(const CLSID& a, const CLSID& b) { return a == b; }

namespace com {

namespace detail {
constexpr int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads `count` hex digits at text[pos]; an invalid digit makes the constant expression ill-formed.
constexpr std::uint32_t Hex(const char* text, int pos, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) {
        const int d = HexDigit(text[pos + i]);
        if (d < 0) throw "invalid hex digit in GUID text";
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    return v;
}
}  // namespace detail

// GUID from its registry form without braces. Used for constants, so a malformed text fails to compile.
consteval GUID MakeGuid(const char (&text)[37]) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') throw "GUID text needs dashes";
    GUID g{};
    g.Data1 = detail::Hex(text, 0, 8);
    g.Data2 = static_cast<std::uint16_t>(detail::Hex(text, 9, 4));
    g.Data3 = static_cast<std::uint16_t>(detail::Hex(text, 14, 4));
    g.Data4[0] = static_cast<std::uint8_t>(detail::Hex(text, 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(detail::Hex(text, 21, 2));
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(detail::Hex(text, 24 + 2 * i, 2));
    return g;
}

// Registry form with braces, upper-case hex: "{E436EBB3-524F-11CE-9F53-0020AF0BA770}".
WINAPI_EXPORT std::string GuidToString(const GUID& g);

}  // namespace com

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

template <>
struct std::hash<GUID> {
    std::size_t operator()(const GUID& g) const noexcept {
        std::size_t h = g.Data1;
        h = h * 31 + g.Data2;
        h = h * 31 + g.Data3;
        for (auto b : g.Data4) h = h * 31 + b;
        return h;
    }
};
