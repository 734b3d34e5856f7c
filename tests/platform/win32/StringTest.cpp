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

TEST(CString, MalformedUtf8BecomesReplacementCharacters) {
    const CString s(std::string("x\xC3") + "\xFF" + "y");
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetAt(1), 0xFFFD);
    EXPECT_EQ(s.GetAt(3), u'y');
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
