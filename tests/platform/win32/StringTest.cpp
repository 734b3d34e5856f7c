// The UTF-16 string: conversions, formatting and the search operations.
#include <gtest/gtest.h>

#include "platform/win32/CString.h"
#include "platform/win32/Text.h"

namespace {

TEST(CString, Utf8RoundTripKeepsEveryPlane) {
    // ASCII, two-byte, three-byte and a four-byte character (a surrogate pair in UTF-16).
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
    const CString s(utf8);
    EXPECT_EQ(s.GetLength(), 5);  // a, e-acute, euro, and two surrogates
    EXPECT_EQ(s.GetAt(3), 0xD83C);
    EXPECT_EQ(s.ToUtf8(), utf8);
}

// Each byte that is not part of a valid UTF-8 sequence stands for itself as U+DC00 + byte, and the bytes come
// back unchanged: a file name the file system holds in Latin-1 or cut in the middle of a character.
struct EscapeCase {
    const char* what;
    std::string bytes;
    std::u16string units;
};

TEST(CString, BytesThatAreNotUtf8RoundTripThroughEscapeUnits) {
    const EscapeCase cases[] = {
        {"a Latin-1 name", "caf\xE9.wav", u"caf\xDCE9.wav"},
        {"a cut two-byte sequence, then 0xFF", "x\xC3\xFFy", u"x\xDCC3\xDCFFy"},
        {"an overlong slash", "\xC0\xAF", u"\xDCC0\xDCAF"},
        {"a surrogate encoded in UTF-8", "\xED\xB2\x80", u"\xDCED\xDCB2\xDC80"},
        {"a truncated four-byte sequence at the end", "ok\xF0\x9F\x8E", u"ok\xDCF0\xDC9F\xDC8E"},
        {"a stray continuation byte after valid text", "\xC3\xA9\x80", u"\u00E9\xDC80"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const CString s(c.bytes);
        EXPECT_EQ(s.Str(), c.units);
        EXPECT_EQ(s.ToUtf8(), c.bytes);
    }
}

TEST(CString, LoneSurrogatesOutsideTheEscapeRangeStillBecomeReplacementCharacters) {
    // A host's broken UTF-16 (a lone high surrogate, a low one below U+DC80) has no byte to stand for.
    const CString s(
        std::u16string(u"a\xD800"
                       u"b\xDC7F"));
    EXPECT_EQ(s.ToUtf8(),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
}

TEST(CString, FormatHandlesWideNarrowAndNumbers) {
    CString s;
    s.Format(u"%s/%s%02d.%s|%hs|%X|%5d|%-3d|", u"dir", u"wav", 7, u"tmp", "narrow", 0xFFFFu, 42, 1);
    EXPECT_EQ(s.ToUtf8(), "dir/wav07.tmp|narrow|FFFF|   42|1  |");
    s.Format(u"%02d", 123);
    EXPECT_EQ(s.ToUtf8(), "123");
}

TEST(CString, FindMidAndReverseFindClampTheirArguments) {
    const CString s(u"song.take2.mp3");
    EXPECT_EQ(s.ReverseFind(u'.'), 10);
    EXPECT_EQ(s.Mid(11), CString(u"mp3"));
    EXPECT_EQ(s.Mid(40), CString());
    EXPECT_EQ(s.Mid(-3, 4), CString(u"song"));
    EXPECT_EQ(s.ReverseFind(u'/'), -1);
}

TEST(Text, AnsiCodePageIsUtf8) {
    const char16_t wide[] = u"caf\u00e9";
    char narrow[16] = {};
    const int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    EXPECT_EQ(std::string(narrow), "caf\xC3\xA9");
    EXPECT_EQ(n, 6);  // five bytes and the terminator
}

}  // namespace
