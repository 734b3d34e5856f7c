// A reader of standard output that closes it early (head -c 1000, a reader that stops at once, ffprobe that has
// read enough): the program stops its work, removes every temporary file and exits 0.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using clitest::Quote;
using clitest::ReadAll;
using testsupport::ScratchDir;

struct Case {
    std::vector<std::string> args;  // "IN" and "LONG" stand for the inputs
    std::string reader;             // the shell command that reads the program's standard output
    std::string said;               // what standard error says of the stop
};

TEST(CliReaderGone, TheProgramStopsCleanlyAndExitsZero) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    const std::string in = dir.file("in.wav"), longer = dir.file("long.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=30", "-ac 2", in));
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=440:sample_rate=44100:duration=900", "-ac 2", longer));
    const std::string closedEarly = "closed it before the end", stopped = "closed it; stopped";
    const std::vector<Case> cases = {
        // The reader goes while the finished output is copied to it: the copy ends at the failed write.
        {{"save", "IN", "-", "-t", "mp3", "--from", "10", "--to", "20"}, "head -c 1000 > got", closedEarly},
        {{"save", "IN", "-", "-t", "mp3"},
         "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 - > got",
         closedEarly},
        {{"convert", "LONG", "-", "-t", "mp3"}, "head -c 1000 > got", closedEarly},
        {{"tone", "-", "-s", "3000"}, "head -c 1000 > got", closedEarly},
        // The reader is gone before anything is written: the work itself is stopped, through the library's stop.
        {{"save", "LONG", "-", "-t", "wav"}, "true", stopped},
        {{"convert", "LONG", "-", "-t", "mp3"}, "true", stopped},
    };
    for (const Case& c : cases) {
        std::string command = "TMPDIR=" + Quote(temp.string()) + " " + Quote(SONVEY_CLI);
        for (const std::string& a : c.args) command += " " + Quote(a == "IN" ? in : a == "LONG" ? longer : a);
        const std::string what = command + " | " + c.reader;
        command += " 2>" + Quote(dir.file("errors")) + " | (cd " + Quote(dir.path().string()) + " && " + c.reader +
                   "); echo ${PIPESTATUS[0]}";
        fs::remove(dir.file("got"));
        const std::string status = clitest::Shell("bash -c " + Quote(command));
        const std::string errors = ReadAll(dir.file("errors"));
        EXPECT_EQ(status, "0\n") << what << "\n" << errors;
        EXPECT_NE(errors.find(c.said), std::string::npos) << what << "\n" << errors;
        EXPECT_FALSE(clitest::HoldsProgramFiles(temp)) << what;
        EXPECT_FALSE(clitest::HoldsProgramFiles(dir.path())) << what;
        // What the reader took is the start of the output.
        if (c.reader.rfind("head", 0) == 0) {
            EXPECT_EQ(fs::file_size(dir.file("got")), 1000u) << what;
        } else if (c.reader.rfind("ffprobe", 0) == 0) {
            EXPECT_EQ(ReadAll(dir.file("got")), "mp3\n") << what;
        }
    }
}

}  // namespace
