/*
 * Converts between UTF-16 and UTF-8 by building the whole result first and then passing it to
 * CopyOut, which applies the same size rules in both directions.
 */
#include "platform/win32/Text.h"

#include <cstring>

namespace {
template <typename Out>
int CopyOut(const Out& converted, typename Out::value_type* dst, int dstSize) {
    const int needed = static_cast<int>(converted.size());
    // A size query is answered before dst is looked at, so dst may be null here.
    if (dstSize == 0) return needed;
    if (!dst || dstSize < needed) return 0;
    std::memcpy(dst, converted.data(), converted.size() * sizeof(typename Out::value_type));
    return needed;
}
}  // namespace

int WideCharToMultiByte(UINT codePage, DWORD, const char16_t* src, int srcLen, char* dst, int dstSize, const char*,
                        BOOL* usedDefault) {
    if (usedDefault) *usedDefault = FALSE;
    if (!src || (codePage != CP_ACP && codePage != CP_UTF8) || dstSize < 0) return 0;
    // The + 1 takes the terminating zero into the conversion, so the result counts it; with an
    // explicit srcLen no zero is added.
    std::u16string_view in = srcLen < 0 ? std::u16string_view(src, std::char_traits<char16_t>::length(src) + 1)
                                        : std::u16string_view(src, static_cast<std::size_t>(srcLen));
    return CopyOut(win32::Utf16ToUtf8(in), dst, dstSize);
}

int MultiByteToWideChar(UINT codePage, DWORD, const char* src, int srcLen, char16_t* dst, int dstSize) {
    if (!src || (codePage != CP_ACP && codePage != CP_UTF8) || dstSize < 0) return 0;
    std::string_view in = srcLen < 0 ? std::string_view(src, std::strlen(src) + 1)
                                     : std::string_view(src, static_cast<std::size_t>(srcLen));
    return CopyOut(win32::Utf8ToUtf16(in), dst, dstSize);
}
