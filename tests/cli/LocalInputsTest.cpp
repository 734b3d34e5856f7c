// The program on inputs that describe or name something other than a local audio file (an SDP session, an
// RTSP address, an HLS playlist, names that read like network or concatenation URLs, devices), each run in a
// network namespace of its own with a kill timer: it ends by itself, binds and connects nothing, and reads a
// file under a URL-like name as the file it is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using clitest::Shell;
using testsupport::ScratchDir;

using clitest::Contains;

struct Isolated {
    bool hung = false;    // still running when the timer ran out, and killed
    std::string sockets;  // the namespace's socket table lines seen while it ran
    int exitCode = -1;
    std::string out, err;
};

// Runs the program in `dir` (relative names stay relative) inside a fresh network namespace, with standard
// input from `input` (empty: nothing), watching the namespace's UDP and TCP tables while it runs; killed
// after five seconds.
Isolated RunIsolated(const ScratchDir& dir, const std::vector<std::string>& args, const std::string& input = {}) {
    std::string command = Quote(SONVEY_CLI);
    for (const auto& a : args) command += " " + Quote(a);
    command += " <" + (input.empty() ? std::string("/dev/null") : Quote(input)) + " >out.txt 2>err.txt";
    const std::string script = "cd " + Quote(dir.path().string()) + " || exit 9\n" + command +
                               " &\n"
                               "p=$!; i=0\n"
                               "while kill -0 $p 2>/dev/null; do\n"
                               "  tail -q -n +2 /proc/net/udp /proc/net/tcp /proc/net/udp6 /proc/net/tcp6 "
                               "2>/dev/null >>sockets.txt\n"
                               "  i=$((i+1)); if [ $i -gt 50 ]; then kill -KILL $p; echo hung; break; fi\n"
                               "  sleep 0.1\n"
                               "done\n"
                               "wait $p; echo \"exit $?\"\n"
                               "if [ -f sockets.txt ]; then sort -u -o sockets.txt sockets.txt; fi\n";
    int status = -1;
    const std::string said = Shell("unshare -rn sh -c " + Quote(script) + " 2>&1", &status);
    Isolated r;
    r.hung = Contains(said, "hung");
    const auto at = said.find("exit ");
    if (at != std::string::npos) r.exitCode = std::atoi(said.c_str() + at + 5);
    const auto text = [&](const char* name) {
        const auto bytes = testsupport::ReadBytes(dir.file(name));
        std::filesystem::remove(dir.file(name));
        return std::string(bytes.begin(), bytes.end());
    };
    r.out = text("out.txt");
    r.err = text("err.txt");
    r.sockets = std::filesystem::exists(dir.file("sockets.txt")) ? text("sockets.txt") : "";
    EXPECT_EQ(status, 0) << "the namespace could not be made: " << said;
    return r;
}

void WriteText(const std::string& path, const std::string& text) {
    testsupport::WriteBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A session description of six lines: an RTP stream on a port of its choosing.
const char kSdp[] = "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=x\nc=IN IP4 127.0.0.1\nt=0 0\nm=audio 18766 RTP/AVP 0\n";

TEST(CliLocalInputs, DescriptionsOfNetworkStreamsFailAtOnceAndBindNothing) {
    ScratchDir dir;
    // A local segment beside the playlist, so that only the nested open stands between it and being read.
    ASSERT_TRUE(
        clitest::Ffmpeg("sine=frequency=1000:sample_rate=44100:duration=1", "-c:a aac -f mpegts", dir.file("seg.ts")));
    const struct {
        const char* what;
        std::string text;
    } contents[] = {
        {"SDP", kSdp},
        {"SDP with an RTSP control address", std::string(kSdp) + "a=control:rtsp://127.0.0.1:18768/x\n"},
        {"RTSP address", "rtsp://127.0.0.1:18768/x\n"},
        {"HLS playlist",
         "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhttp://127.0.0.1:1/x.ts\n#EXTINF:1,\nseg.ts\n"
         "#EXT-X-ENDLIST\n"},
    };
    for (const auto& c : contents) {
        for (const char* name : {"x.m4a", "x.flac", "x.opus", "-"}) {
            const bool standardInput = std::string(name) == "-";
            const std::string path = dir.file(standardInput ? "input.bin" : name);
            WriteText(path, c.text);
            std::vector<std::vector<std::string>> runs = {{"convert", name, "o.wav", "-y"}};
            if (std::string(name) == "x.m4a" || standardInput) {
                runs.push_back({"info", name});
                runs.push_back({"save", name, "s.wav", "-y"});
                runs.push_back({"decode", name});
            }
            for (const auto& args : runs) {
                SCOPED_TRACE(std::string(c.what) + ": " + args[0] + " " + name);
                const Isolated r = RunIsolated(dir, args, standardInput ? path : "");
                EXPECT_FALSE(r.hung);
                EXPECT_EQ(r.sockets, "");
                EXPECT_EQ(r.exitCode, 1) << r.err;
                EXPECT_TRUE(Contains(r.err, "sonvey: ")) << r.err;
                EXPECT_FALSE(Contains(r.out, "AAC")) << r.out;
                EXPECT_FALSE(std::filesystem::exists(dir.file("o.wav")));
            }
        }
    }
}

// "udp:", "tcp:", "concat:" and "subfile" at the start of a name say nothing about the file: a WMA file (read
// by the ASF reader, which opens its file by name) and an M4A file under such names are read as themselves.
TEST(CliLocalInputs, NamesThatReadLikeUrlsAreTheFilesOfThoseNames) {
    ScratchDir dir;
    const std::string source = "sine=frequency=1000:sample_rate=44100:duration=2";
    ASSERT_TRUE(clitest::Ffmpeg(source, "-c:a wmav2", dir.file("tone.wma")));
    ASSERT_TRUE(clitest::Ffmpeg(source, "-c:a aac", dir.file("tone.m4a")));
    for (const std::string name : {"udp:127.0.0.1:18766", "tcp:127.0.0.1:18766", "concat:tone.wma|tone.m4a",
                                   "subfile,,start,0,end,100,,:tone"}) {
        for (const std::string extension : {".wma", ".m4a"}) {
            SCOPED_TRACE(name + extension);
            std::filesystem::copy_file(dir.file("tone" + extension), dir.file(name + extension),
                                       std::filesystem::copy_options::overwrite_existing);
            const Isolated r = RunIsolated(dir, {"convert", name + extension, "o.wav", "-y", "-q"});
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.sockets, "");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::string seconds =
                Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(dir.file("o.wav")));
            EXPECT_NEAR(std::atof(seconds.c_str()), 2.0, 0.1) << seconds;
            std::filesystem::remove(dir.file("o.wav"));
        }
    }
}

// Devices, under their own names or behind a link with an audio extension, are refused without being read.
TEST(CliLocalInputs, DevicesAreRefusedAtOnce) {
    ScratchDir dir;
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.m4a"));
    std::filesystem::create_symlink("/dev/zero", dir.file("zero.wma"));
    for (const char* name : {"/dev/zero", "/dev/urandom", "zero.m4a", "zero.wma"}) {
        for (const char* command : {"info", "convert"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            std::vector<std::string> args = {command, name};
            if (std::string(command) == "convert") args.insert(args.end(), {"o.wav", "-y"});
            const Isolated r = RunIsolated(dir, args);
            EXPECT_FALSE(r.hung);
            EXPECT_EQ(r.sockets, "");
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_TRUE(Contains(r.err, "sonvey: ")) << r.err;
        }
    }
}

}  // namespace
