// The file services: creation modes, copies that keep the target on failure, non-ASCII paths.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/win32/Files.h"
#include "support/FifoReader.h"
#include "support/TestFiles.h"

namespace {

using testsupport::FifoReader;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

// The steps share one path and build on each other: the name starts out free, then holds six
// bytes, then is emptied, so their order matters.
TEST(Files, CreationModesKeepTheirWindowsMeaning) {
    ScratchDir dir;
    const CString path(dir.file("f.bin"));
    // Nothing exists at the name yet, and OPEN_EXISTING must fail rather than create it.
    EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(h, "abcdef", 6, &written, nullptr));
    EXPECT_EQ(written, 6u);
    CloseHandle(h);
    // The same request that succeeded above fails now, because CREATE_NEW refuses a name that is
    // taken.
    EXPECT_EQ(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);

    h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 6u);
    EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
    char buf[8] = {};
    DWORD read = 0;
    // Reading starts at offset 2 of 6, so a request for eight bytes delivers four. The zeroed
    // buffer supplies the terminator that the string comparison needs.
    EXPECT_TRUE(ReadFile(h, buf, 8, &read, nullptr));
    EXPECT_EQ(read, 4u);
    EXPECT_STREQ(buf, "cdef");
    EXPECT_TRUE(ReadFile(h, buf, 8, &read, nullptr));
    EXPECT_EQ(read, 0u);  // end of file is not an error
    CloseHandle(h);

    // CREATE_ALWAYS on an existing file empties it at the open: the six bytes are gone before
    // anything is written.
    h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(h, nullptr), 0u);
    CloseHandle(h);
}

TEST(Files, DirectoriesCannotBeOpenedAsFiles) {
    ScratchDir dir;
    EXPECT_EQ(CreateFileW(CString(dir.path().string()), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    // The comparison is for equality, so a folder must report the directory bit and no other.
    EXPECT_EQ(GetFileAttributesW(CString(dir.path().string())), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(PathFileExistsW(CString(dir.path().string())));
}

TEST(Files, CopyReplacesTheTargetOnlyWhenItSucceeds) {
    ScratchDir dir;
    WriteBytes(dir.file("src"), {1, 2, 3});
    WriteBytes(dir.file("dst"), {9});
    EXPECT_TRUE(CopyFileW(CString(dir.file("src")), CString(dir.file("dst")), FALSE));
    EXPECT_EQ(ReadBytes(dir.file("dst")), (std::vector<std::uint8_t>{1, 2, 3}));

    // The target is reset to a marker byte, so that one read after the refusals shows none of them
    // touched it: TRUE forbids replacing, then the source is missing, then the target's folder is.
    WriteBytes(dir.file("dst"), {9});
    EXPECT_FALSE(CopyFileW(CString(dir.file("src")), CString(dir.file("dst")), TRUE));
    EXPECT_FALSE(CopyFileW(CString(dir.file("missing")), CString(dir.file("dst")), FALSE));
    EXPECT_FALSE(CopyFileW(CString(dir.file("src")), CString(dir.file("no/such/folder/dst")), FALSE));
    EXPECT_EQ(ReadBytes(dir.file("dst")), (std::vector<std::uint8_t>{9}));
}

TEST(Files, NonAsciiPathsWork) {
    ScratchDir dir;
    // The name is UTF-8 with a two-byte and a three-byte character, so creating, finding and
    // deleting it must each convert the path to the same bytes.
    const CString path(dir.file("caf\xC3\xA9 \xE2\x99\xAA.bin"));
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    EXPECT_TRUE(PathFileExistsW(path));
    EXPECT_TRUE(DeleteFileW(path));
    EXPECT_FALSE(PathFileExistsW(path));
}

namespace fs = std::filesystem;

// Looks at the name itself and not at what it points to, so a dangling link still counts. With the
// error code passed, a missing name gives false instead of an exception.
bool IsLink(const std::string& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

// Runs six combinations: three creation modes, each on a dangling link and on a link to a real
// file. After each one the missing file must still be missing, the real one unchanged and the link
// in place.
TEST(Files, CreationNeverFollowsALinkAtTheName) {
    ScratchDir dir;
    const std::string victim = dir.file("victim"), existing = dir.file("existing");
    WriteBytes(existing, {7});
    for (const DWORD creation : {CREATE_NEW, CREATE_ALWAYS, OPEN_ALWAYS}) {
        for (const std::string& pointee : {victim, existing}) {
            const std::string link = dir.file("link");
            // Removes the link of the previous round, not its pointee; create_symlink would throw
            // if the name were still taken.
            fs::remove(link);
            fs::create_symlink(pointee, link);
            // The descriptor and the handle entry points are both tried, as each must refuse the
            // link.
            EXPECT_EQ(CreateFileDescriptorW(CString(link), GENERIC_WRITE, creation), -1) << creation << pointee;
            HANDLE h = CreateFileW(CString(link), GENERIC_WRITE, 0, nullptr, creation, 0, nullptr);
            EXPECT_EQ(h, INVALID_HANDLE_VALUE) << creation << pointee;
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
            EXPECT_FALSE(fs::exists(victim));
            EXPECT_EQ(ReadBytes(existing), (std::vector<std::uint8_t>{7}));
            EXPECT_TRUE(IsLink(link));
        }
    }
    // A dangling link makes a name taken, where the plain existence test sees nothing.
    EXPECT_TRUE(PathNameTakenW(CString(dir.file("link"))));
    EXPECT_FALSE(PathNameTakenW(CString(dir.file("free"))));
}

TEST(Files, CreateAlwaysWritesIntoDevicesAndRefusesFolders) {
    ScratchDir dir;
    const int fd = CreateFileDescriptorW(CString("/dev/null"), GENERIC_WRITE, CREATE_ALWAYS);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    // The device's name is already taken, so CREATE_NEW refuses it just as it would a regular
    // file.
    EXPECT_EQ(CreateFileDescriptorW(CString("/dev/null"), GENERIC_WRITE, CREATE_NEW), -1);
    EXPECT_EQ(CreateFileDescriptorW(CString(dir.path().string()), GENERIC_WRITE, CREATE_ALWAYS), -1);
    // A FIFO without a reader is refused at once instead of waiting for one.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // On Linux a blocking open for writing waits until a reader appears, so a wrong open mode
    // would hang here instead of failing.
    EXPECT_EQ(CreateFileDescriptorW(CString(dir.file("fifo")), GENERIC_WRITE, CREATE_ALWAYS), -1);
}

TEST(Files, KindChecksDoNotBlockOnAFifoWithoutWriter) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    WriteBytes(dir.file("plain"), {1});
    EXPECT_FALSE(IsRegularFileW(CString(fifo)));
    // A plain blocking open for reading would wait for a writer that never comes.
    EXPECT_EQ(OpenRegularFileW(CString(fifo)), -1);
    EXPECT_FALSE(IsRegularFileW(CString(dir.path().string())));
    EXPECT_FALSE(IsRegularFileW(CString("/dev/null")));
    EXPECT_TRUE(IsRegularFileW(CString(dir.file("plain"))));
    const int fd = OpenRegularFileW(CString(dir.file("plain")));
    ASSERT_GE(fd, 0);
    std::uint8_t byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 1);  // blocking reads again after the non-blocking open
    ::close(fd);
}

TEST(Files, MoveRenamesOverARegularTargetAndKeepsItOnFailure) {
    ScratchDir dir;
    WriteBytes(dir.file("out"), {9});
    WriteBytes(dir.file("src"), {1, 2});
    // Without the replace flag an existing target refuses the move. The next two fail for a
    // missing source and for a folder as the target.
    EXPECT_FALSE(MoveFileExW(CString(dir.file("src")), CString(dir.file("out")), 0));
    EXPECT_FALSE(MoveFileExW(CString(dir.file("missing")), CString(dir.file("out")), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(MoveFileExW(CString(dir.file("src")), CString(dir.path().string()), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes(dir.file("out")), (std::vector<std::uint8_t>{9}));
    // This move uses the same source as the refused ones, so it also shows that they left the
    // source in place.
    EXPECT_TRUE(MoveFileExW(CString(dir.file("src")), CString(dir.file("out")), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes(dir.file("out")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(fs::exists(dir.file("src")));
    // A dangling link at the target is replaced itself; where it points stays untouched.
    WriteBytes(dir.file("src"), {3});
    fs::create_symlink(dir.file("victim"), dir.file("link"));
    EXPECT_TRUE(MoveFileExW(CString(dir.file("src")), CString(dir.file("link")), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(IsLink(dir.file("link")));
    EXPECT_FALSE(fs::exists(dir.file("victim")));
}

TEST(Files, MoveAndCopyWriteIntoAFifoWithAReaderAndRefuseOneWithout) {
    ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The payload is larger than a Linux pipe's default 64 KiB, so the write can finish only while
    // a reader drains it.
    const std::vector<std::uint8_t> payload(300000, 0x5A);
    for (const bool move : {true, false}) {
        // Written anew in each round, since the successful move of the first round removes it.
        WriteBytes(dir.file("src"), payload);
        const auto start = std::chrono::steady_clock::now();
        const BOOL refused = move ? MoveFileExW(CString(dir.file("src")), CString(fifo), MOVEFILE_REPLACE_EXISTING)
                                  : CopyFileW(CString(dir.file("src")), CString(fifo), FALSE);
        EXPECT_FALSE(refused) << move;
        // The time limit tells a prompt refusal from one that first waited for a reader.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_TRUE(fs::exists(dir.file("src")));

        FifoReader reader(fifo);
        const BOOL written = move ? MoveFileExW(CString(dir.file("src")), CString(fifo), MOVEFILE_REPLACE_EXISTING)
                                  : CopyFileW(CString(dir.file("src")), CString(fifo), FALSE);
        EXPECT_TRUE(written) << move;
        EXPECT_EQ(reader.Bytes(), payload) << move;
        // The bytes must go through the FIFO; a rename over it would have left a regular file at
        // the name.
        EXPECT_TRUE(fs::is_fifo(fifo));
        // Only the move takes the source away; after the copy it is still there.
        EXPECT_EQ(fs::exists(dir.file("src")), !move);
    }
}

TEST(Files, MoveAndCopyWriteIntoACharacterDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
    ScratchDir dir;
    const std::string null = dir.file("null"), full = dir.file("full");
    // The nodes are made in the scratch folder, so an implementation that renamed over its target
    // would replace these and not the system's devices.
    ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ASSERT_EQ(::mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
    WriteBytes(dir.file("src"), std::vector<std::uint8_t>(100000, 1));
    // The copy comes first because the move after it consumes the source.
    EXPECT_TRUE(CopyFileW(CString(dir.file("src")), CString(null), FALSE));
    EXPECT_TRUE(MoveFileExW(CString(dir.file("src")), CString(null), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(fs::exists(dir.file("src")));
    // A device that refuses the bytes fails the move, and the source stays for the caller to deal with.
    WriteBytes(dir.file("src"), std::vector<std::uint8_t>(100000, 1));
    EXPECT_FALSE(MoveFileExW(CString(dir.file("src")), CString(full), MOVEFILE_REPLACE_EXISTING));
    EXPECT_TRUE(fs::exists(dir.file("src")));
    EXPECT_TRUE(fs::is_character_file(null));
    EXPECT_TRUE(fs::is_character_file(full));
}

TEST(Files, MoveBetweenFileSystemsCopiesAndKeepsTheTargetOnFailure) {
    ScratchDir dir;
    const char* shm = "/dev/shm";
    struct stat a {
    }, b{};
    // Differing device numbers prove that the two folders lie on separate file systems, where a
    // plain rename cannot work.
    if (::stat(shm, &a) != 0 || ::stat(dir.path().c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system to move from";
    // mkdtemp overwrites the X's in place, so this must be a writable array, and the name is read
    // from it only afterwards.
    char pattern[] = "/dev/shm/sonvey-files-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string other = pattern;
    const std::vector<std::uint8_t> payload(1 << 20, 0x33);
    WriteBytes(other + "/src", payload);
    WriteBytes(dir.file("out"), {9});
    // Without MOVEFILE_COPY_ALLOWED a move that would need a copy is refused, and the old target
    // survives.
    EXPECT_FALSE(MoveFileExW(CString(other + "/src"), CString(dir.file("out")), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(ReadBytes(dir.file("out")), (std::vector<std::uint8_t>{9}));
    EXPECT_TRUE(MoveFileExW(CString(other + "/src"), CString(dir.file("out")),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(ReadBytes(dir.file("out")), payload);
    EXPECT_FALSE(fs::exists(other + "/src"));
    // Nothing hidden is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
    // This folder lies outside the scratch folder, so the test removes it itself.
    fs::remove_all(other);
}

// A temporary name made by adding to the target's own name would exceed the folder's limit here,
// so a copy that goes through one must name it independently.
TEST(Files, TargetsWithTheLongestNamesTheFolderTakesAreWritten) {
    ScratchDir dir;
    const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    // pathconf gives -1 on error or when there is no limit; stopping here keeps that from becoming
    // a huge length in the cast below.
    ASSERT_GT(longest, 16);
    const std::string target = dir.file(std::string(static_cast<std::size_t>(longest), 'n'));
    WriteBytes(dir.file("src"), {1, 2, 3});
    EXPECT_TRUE(CopyFileW(CString(dir.file("src")), CString(target), FALSE));
    EXPECT_TRUE(CopyFileW(CString(dir.file("src")), CString(target), FALSE));  // over the existing one
    EXPECT_EQ(ReadBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
    // Two entries, the source and the target, mean that neither copy left a temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
