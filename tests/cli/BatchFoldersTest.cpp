// Batches over folders: convert -r keeps each input folder's tree under -d DIR and skips what is not audio;
// --name names the outputs from the tags, with what a file system refuses replaced, and a collision refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScratchDir;

// A one-second tone at `path` with the ffmpeg metadata options `tags` ("-metadata artist=X ...").
void Tone(const std::string& path, const std::string& tags) {
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=1", tags, path)) << path;
}

TEST(CliBatchFolders, RecursionKeepsTheTreeAndSkipsWhatIsNotAudio) {
    ScratchDir dir;
    const fs::path lib = dir.path() / "lib", out = dir.path() / "out";
    fs::create_directories(out);
    Tone((lib / "top.wav").string(), "");
    Tone((lib / "a" / "one.mp3").string(), "");
    Tone((lib / "a" / "b" / "two.flac").string(), "");
    // Not audio: a text and a picture, which the walk leaves out with a note rather than failing on them.
    testsupport::WriteBytes((lib / "a" / "notes.txt").string(), {'h', 'i', '\n'});
    ASSERT_TRUE(clitest::Ffmpeg("color=red:s=8x8", "-frames:v 1", (lib / "a" / "b" / "cover.png").string()));

    const auto run = clitest::Sonvey({"convert", "-r", lib.string(), "-d", out.string(), "-t", "mp3"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("converted 3 of 3 files (0 failed)"), std::string::npos) << run.out;
    for (const char* skipped : {"a/notes.txt", "a/b/cover.png"})
        EXPECT_NE(run.err.find("skipped " + (lib / skipped).string()), std::string::npos) << run.err;
    std::vector<std::string> written;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(out).string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"a/b/two.mp3", "a/one.mp3", "top.mp3"}));
    for (const std::string& file : written)
        EXPECT_EQ(clitest::Ffprobe((out / file).string(), "stream=codec_name"), "mp3") << file;

    // A folder without -r is refused, and says how to take it.
    const auto flat = clitest::Sonvey({"convert", lib.string(), "-d", out.string(), "-t", "mp3", "-y"});
    EXPECT_EQ(flat.exitCode, 1);
    EXPECT_NE(flat.err.find("give -r"), std::string::npos) << flat.err;
}

TEST(CliBatchFolders, NamesComeFromTheTagsMadeFitForAFileSystem) {
    ScratchDir dir;
    const fs::path out = dir.path() / "out";
    fs::create_directories(out);
    const std::string longTitle(300, 'x');
    struct Case {
        std::string input, tags, expected;  // expected: the output under DIR
    };
    const std::vector<Case> cases = {
        {"full.mp3", "-metadata artist=Band -metadata album=First -metadata title=Song -metadata track=3/12",
         "Band/First/03 Song.mp3"},
        // '/' in a tag and a leading dot would make folders of their own, or hide one.
        {"slash.mp3", "-metadata artist=AC/DC -metadata album=..Dots -metadata title=Up -metadata track=12",
         "AC_DC/__Dots/12 Up.mp3"},
        // Missing fields: Unknown ARTIST, ALBUM, the input's name for the title, 0 for the track.
        {"bare.wav", "", "Unknown Artist/Unknown Album/00 bare.mp3"},
        // A title over the 255 bytes a name takes is cut, the extension kept.
        {"long.mp3", "-metadata artist=Band -metadata album=First -metadata title=" + longTitle + " -metadata track=1",
         "Band/First/01 " + longTitle.substr(0, 255 - 4 - 3) + ".mp3"},
    };
    std::vector<std::string> args = {
        "convert", "-d", out.string(), "-t", "mp3", "--name", "{artist}/{album}/{track:02} {title}"};
    for (const Case& c : cases) {
        Tone(dir.file(c.input), c.tags);
        args.push_back(dir.file(c.input));
    }
    const auto run = clitest::Sonvey(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const Case& c : cases) {
        const std::string written = (out / c.expected).string();
        EXPECT_NE(run.out.find(dir.file(c.input) + " -> " + written), std::string::npos) << run.out;
        EXPECT_EQ(clitest::Ffprobe(written, "stream=codec_name"), "mp3") << c.input;
    }

    // Two inputs whose tags give one name: the second is refused, as two inputs of one name are.
    Tone(dir.file("again.mp3"), "-metadata artist=Band -metadata album=First -metadata title=Song -metadata track=3");
    const auto clash =
        clitest::Sonvey({"convert", "-d", out.string(), "-t", "mp3", "-y", "--name",
                         "{artist}/{album}/{track:02} {title}", dir.file("full.mp3"), dir.file("again.mp3")});
    EXPECT_EQ(clash.exitCode, 1);
    EXPECT_NE(clash.err.find("cannot convert " + dir.file("again.mp3") + ": its output " +
                             (out / "Band/First/03 Song.mp3").string() + " is also " + dir.file("full.mp3") + "'s"),
              std::string::npos)
        << clash.err;

    // An unknown field is wrong usage, before any work.
    const auto unknown =
        clitest::Sonvey({"convert", "-d", out.string(), "-t", "mp3", "--name", "{composer}", dir.file("full.mp3")});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_NE(unknown.err.find("no field {composer}"), std::string::npos) << unknown.err;
}

}  // namespace
