// The file services: creation modes, copies that keep the target on failure, non-ASCII paths.
#include <gtest/gtest.h>

#include "platform/win32/Files.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// Takes one file through its life, each step relying on the state the one before it left: absent,
// created with six bytes, read back, then emptied.
TEST(Files, CreationModesKeepTheirWindowsMeaning) {
    ScratchDir dir;
    const CString path(dir.file("f.bin"));
    // Opening must fail without creating anything, or the CREATE_NEW that follows would be
    // refused.
    EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    CloseHandle(h);
    // The same call that succeeded above must now fail, because the file exists.
    EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);

    h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 6u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[8] = {};
    DWORD read = 0;
    // Asking for 8 bytes from offset 2 of 6 gives the 4 that remain. The buffer started as zeros,
    // so the text is terminated after them.
    EXPECT_TRUE(ReadFile(h, buf, 8, &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_TRUE(ReadFile(h, buf, 8, &read, nullptr));
    EXPECT_EQ(read, 0u);  // end of file is not an error
    CloseHandle(h);

    // Unlike CREATE_NEW this accepts the existing file, and it cuts the six bytes to none.
    h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

TEST(Files, DirectoriesCannotBeOpenedAsFiles) {
    ScratchDir dir;
    EXPECT_EQ(CreateFileW(CString(dir.path().string()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // Equality, not a bit test: no other attribute may be reported along with the directory one.
    EXPECT_EQ(GetFileAttributesW(CString(dir.path().string())), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(PathFileExistsW(CString(dir.path().string())));
}

TEST(Files, CopyReplacesTheTargetOnlyWhenItSucceeds) {
    ScratchDir dir;
    WriteBytes(dir.file("src"), {1, 2, 3});
    WriteBytes(dir.file("dst"), {9});
    // The last argument tells the copy to fail if the target exists; FALSE allows the one-byte
    // target to be replaced.
    EXPECT_TRUE(CopyFileW(CString(dir.file("src")), CString(dir.file("dst")), FALSE));
    EXPECT_EQ(ReadBytes(dir.file("dst")), (std::vector<std::uint8_t>{1, 2, 3}));

    // The target is reset so that a stray write by the failing copies would show. They fail in
    // turn because the target exists, the source is missing and the target's folder is missing.
    WriteBytes(dir.file("dst"), {9});
    EXPECT_FALSE(CopyFileW(CString(dir.file("src")), CString(dir.file("dst")), TRUE));
    EXPECT_FALSE(CopyFileW(CString(dir.file("missing")), CString(dir.file("dst")), FALSE));
    EXPECT_FALSE(CopyFileW(CString(dir.file("src")), CString(dir.file("no/such/folder/dst")), FALSE));
    // The first two failures named this very file, so it must still hold its single byte.
    EXPECT_EQ(ReadBytes(dir.file("dst")), (std::vector<std::uint8_t>{9}));
}

TEST(Files, NonAsciiPathsWork) {
    ScratchDir dir;
    // The name mixes a space with characters of two and three bytes in UTF-8, so it has to survive
    // the conversion to wide characters and back to the file system.
    const CString path(dir.file("caf\xC3\xA9 \xE2\x99\xAA.bin"));
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(PathFileExistsW(path));
    // The handle was closed above, so the deletion does not depend on how open files are treated.
    EXPECT_TRUE(DeleteFileW(path));
    EXPECT_FALSE(PathFileExistsW(path));
}

}  // namespace
