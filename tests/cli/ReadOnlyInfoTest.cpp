// info on files that may not be written (mode 0444, a user without rights, a read-only file system), and the
// opens it makes of the user's file, as strace sees them: read-only, and no more than two.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

// Inputs made by real tools from a one-second tone, each with a tag; the MP3 file has a picture as well, so
// that the describer's tag library reads its ID3v2 frames.
struct Input {
    const char* name;
    const char* make;   // shell command writing the file $1 (the picture $2 is there)
    const char* shows;  // a line of its description that only a full read gives
};
const Input kInputs[] = {
    {"tagged.mp3",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=44100:duration=1 -f wav - | "
     "lame --quiet --tt Title --ta Artist --ti \"$2\" - \"$1\"",
     "tag picture: present\n"},
    {"tone.wav", "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -metadata title=Wave \"$1\"",
     "tag title: Wave\n"},
    {"tone.m4a",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a aac -metadata title=Mp4 \"$1\"",
     "tag title: Mp4\n"},
    {"tone.aac", "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a aac -f adts \"$1\"",
     "duration:    1.045 s\n"},
    {"tone.ogg",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a libvorbis -metadata title=Ogg \"$1\"",
     "tag title: Ogg\n"},
    {"tone.wma",
     "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:duration=1 -c:a wmav2 -metadata title=Asf \"$1\"",
     "tag title: Asf\n"},
};

// Makes every input in `dir`, mode 0444, and gives their paths.
std::vector<std::string> MakeInputs(const ScratchDir& dir) {
    const std::string picture = dir.file("cover.png");
    EXPECT_EQ(clitest::Ffmpeg("color=red:size=16x16", "-frames:v 1", picture), true);
    std::vector<std::string> paths;
    for (const Input& input : kInputs) {
        const std::string path = dir.file(input.name);
        int status = -1;
        const std::string said =
            Shell("sh -c " + Quote(input.make) + " sh " + Quote(path) + " " + Quote(picture) + " 2>&1", &status);
        EXPECT_EQ(status, 0) << input.name << ": " << said;
        EXPECT_EQ(::chmod(path.c_str(), 0444), 0) << input.name;
        paths.push_back(path);
    }
    return paths;
}

// What info and info --json say of the file, each with the exit status and standard error behind it, and
// with the file's folder left out (a copy elsewhere reads the same).
std::string Described(const std::string& prefix, const std::string& path, const std::string& folder) {
    std::string said;
    for (const char* json : {"", " --json"}) {
        int status = -1;
        said += Shell(prefix + Quote(SONVEY_CLI) + " info" + json + " " + Quote(path) + " 2>&1", &status);
        said += "exit " + std::to_string(status) + "\n";
    }
    for (std::size_t at; (at = said.find(folder)) != std::string::npos;) said.erase(at, folder.size());
    return said;
}

// Each input described with no write allowed reads as a writable copy of it does: a file of mode 0444 (which
// root could still open for writing), the same as a user without rights (nobody, when the tests run as
// root), and on a read-only file system (a bind mount made read-only in a mount namespace of its own).
TEST(CliReadOnlyInfo, FilesThatMayNotBeWrittenAreDescribedAsAnyOther) {
    ScratchDir dir;
    const std::string folder = dir.file("ro");
    std::filesystem::create_directory(folder);
    ScratchDir copies;
    std::filesystem::create_directory(copies.file("ro"));
    for (const std::string& path : MakeInputs(dir)) {
        const std::string name = std::filesystem::path(path).filename().string();
        std::filesystem::rename(path, folder + "/" + name);
        std::filesystem::copy_file(folder + "/" + name, copies.file("ro/" + name));
        ::chmod(copies.file("ro/" + name).c_str(), 0644);
    }
    int status = -1;
    const std::string probe =
        Shell("unshare -rm sh -c " +
                  Quote("mount --bind " + Quote(folder) + " " + Quote(folder) + " && mount -o remount,ro,bind " +
                        Quote(folder) + " " + Quote(folder) + " && touch " + Quote(folder + "/x")) +
                  " 2>&1",
              &status);
    ASSERT_TRUE(probe.find("Read-only file system") != std::string::npos) << probe;
    const std::string nobody = ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    const std::string readOnlyMount = "mount --bind " + Quote(folder) + " " + Quote(folder) +
                                      " && mount -o remount,ro,bind " + Quote(folder) + " " + Quote(folder) + " && ";
    for (const Input& input : kInputs) {
        SCOPED_TRACE(input.name);
        const std::string path = folder + "/" + input.name;
        const std::string writable =
            Described("", copies.file(std::string("ro/") + input.name), copies.path().string());
        EXPECT_NE(writable.find("exit 0\n"), std::string::npos) << writable;
        EXPECT_EQ(writable.find("cannot"), std::string::npos) << writable;
        EXPECT_NE(writable.find(input.shows), std::string::npos) << writable;
        EXPECT_EQ(Described("", path, dir.path().string()), writable);
        EXPECT_EQ(Described(nobody, path, dir.path().string()), writable);
        // The whole of both runs goes into the namespace's shell, so that both see the read-only mount.
        std::string inNamespace;
        for (const char* json : {"", " --json"})
            inNamespace += Shell(
                "unshare -rm sh -c " +
                Quote(readOnlyMount + Quote(SONVEY_CLI) + " info" + json + " " + Quote(path) + " 2>&1; echo exit $?") +
                " 2>&1");
        for (std::size_t at; (at = inNamespace.find(dir.path().string())) != std::string::npos;)
            inNamespace.erase(at, dir.path().string().size());
        EXPECT_EQ(inNamespace, writable);
    }
}

// The opens of the user's file, traced: each is read-only, and there are two: the library's probe opens it
// once (a host gives the library a name), sharing that descriptor between its header scan and every TagLib
// reader, and the describer opens it once, sharing that descriptor between the program's own walks, TagLib
// and the tag library's picture check. An Ogg file is opened once more, before both: the program reads its first
// bytes to learn whether its stream is Vorbis, which the library's Ogg codec reads, or another the generic
// converter takes.
TEST(CliReadOnlyInfo, TheUsersFileIsOpenedReadOnlyAndTwiceAtMost) {
    ScratchDir dir;
    const std::vector<std::string> paths = MakeInputs(dir);
    for (const std::string& path : paths) {
        for (const char* json : {"", " --json"}) {
            SCOPED_TRACE(path + json);
            const std::string log = dir.file("opens.log");
            int status = -1;
            // LeakSanitizer cannot run under ptrace: a sanitizer build's traced program runs without it.
            const std::string said = Shell(
                "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -qq -e "
                "trace=open,openat,openat2,creat -o " +
                    Quote(log) + " " + Quote(SONVEY_CLI) + " info" + json + " " + Quote(path) + " 2>&1",
                &status);
            EXPECT_EQ(status, 0) << said;
            const std::vector<std::uint8_t> bytes = ReadBytes(log);
            const std::string traced(bytes.begin(), bytes.end());
            int opens = 0;
            for (std::size_t line = 0; line < traced.size();) {
                std::size_t end = traced.find('\n', line);
                if (end == std::string::npos) end = traced.size();
                const std::string call = traced.substr(line, end - line);
                line = end + 1;
                if (call.find("\"" + path + "\"") == std::string::npos) continue;
                ++opens;
                EXPECT_NE(call.find("O_RDONLY"), std::string::npos) << call;
                for (const char* writing : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC", "creat("})
                    EXPECT_EQ(call.find(writing), std::string::npos) << call;
            }
            EXPECT_GE(opens, 1) << traced;
            const bool ogg = path.size() > 4 && path.compare(path.size() - 4, 4, ".ogg") == 0;
            EXPECT_LE(opens, ogg ? 3 : 2) << traced;
        }
    }
}

}  // namespace
