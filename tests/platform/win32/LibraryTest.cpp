// Loading libraries by their Windows names.
#include <gtest/gtest.h>

#include "platform/win32/Library.h"

namespace {

// The .dll ending matches in either case and becomes .so, while the lib prefix goes on the last
// path component. A name that is already a Linux one stays as it is.
TEST(Library, WindowsNamesMapToLinuxFiles) {
    const struct {
        const char* windows;
        const char* linux;
    } cases[] = {
        {"lame_enc.dll", "liblame_enc.so"},
        {"TamMp3Info.DLL", "libTamMp3Info.so"},
        {"libm.so.6", "libm.so.6"},
        {"dir/thing.dll", "dir/libthing.so"},
    };
    for (const auto& c : cases) EXPECT_EQ(win32::LinuxLibraryName(c.windows), c.linux) << c.windows;
}

TEST(Library, LoadsFromTheLoaderPathAndFindsSymbols) {
    HMODULE m = LoadLibraryW(CString("libm.so.6"));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(GetProcAddress(m, "cos"), nullptr);
    EXPECT_EQ(GetProcAddress(m, "no_such_symbol_here"), nullptr);
    EXPECT_TRUE(FreeLibrary(m));
    // A library that cannot be found gives a null handle.
    EXPECT_EQ(LoadLibraryW(CString("no_such_library.dll")), nullptr);
}

}  // namespace
