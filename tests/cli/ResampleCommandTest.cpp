// sonvey resample, run as a user would.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/FifoReader.h"
#include "support/RunProgram.h"
#include "support/TestFiles.h"
#include "tests/resampler/ResamplerFiles.h"

using namespace resamplertest;
using testsupport::ProgramRun;
using testsupport::ReadBytes;
using testsupport::ScratchDir;
using testsupport::WriteBytes;

namespace {

// Standard output and error together.
ProgramRun Sonvey(const std::vector<std::string>& args) {
    // The checks search this one string for the result line, the progress and the error messages
    // alike, and print it when an exit code differs.
    return testsupport::RunProgram(SONVEY_CLI, args, testsupport::ErrorOutput::Capture);
}

TEST(ResampleCommand, ConvertsRateAndWidthWithProgress) {
    ScratchDir dir;
    const std::string in = dir.file("in put.wav"), out = dir.file("out.wav");
    // Samples are interleaved, so 2 * 22050 values in two channels make 22050 frames, one second
    // at the input rate.
    WriteBytes(in, PcmWav(22050, 2, 16, std::vector<double>(2 * 22050, 0.25)));
    const ProgramRun run = Sonvey({"resample", in, out, "--rate", "44100", "--bits", "24"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    // Doubling the rate of 22050 frames gives 44100; the exact count expected is two frames more,
    // and the file itself must agree with the printed line: 2 * 44102 samples below.
    EXPECT_NE(run.output.find("44100 Hz, 2 channel(s), 24 bits, 44102 frames (from 22050 Hz, 16 bits)"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("resample: 100%"), std::string::npos) << run.output;
    const Wave w = ReadWave44(out);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.bits, 24);
    EXPECT_EQ(w.samples.size(), 2u * 44102);
    // Nothing is left beside the output.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(ResampleCommand, FailureLeavesAnExistingOutputAlone) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav"), out = dir.file("out.wav");
    WriteBytes(in, PcmWav(48000, 1, 16, std::vector<double>(4800, 0.25)));
    WriteBytes(out, {'o', 'l', 'd'});
    // Exit 1 is a run that failed, as against the 2 that WrongUsage expects for a bad command
    // line.
    const ProgramRun run = Sonvey({"resample", in, out, "--rate", "44000"});
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_EQ(ReadBytes(out), (Bytes{'o', 'l', 'd'}));
    // The input and the old output are the two entries, so a temporary file left in the folder by
    // the failed run would show here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
    EXPECT_EQ(Sonvey({"resample", dir.file("missing.wav"), out, "--rate", "8000"}).exitCode, 1);
    EXPECT_EQ(Sonvey({"resample", in, in, "--rate", "8000"}).exitCode, 1);
}

// OUT as a FIFO with a reader, a character device, a dangling link, a name as long as the folder takes.
TEST(ResampleCommand, TargetsThatAreNotPlainFilesAreWrittenIntoOrRefusedNeverReplaced) {
    namespace fs = std::filesystem;
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    WriteBytes(in, PcmWav(22050, 2, 16, std::vector<double>(2 * 22050, 0.25)));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    {
        // The reader lives only in this block: the noReader run after it needs the same FIFO with
        // nobody reading.
        testsupport::FifoReader reader(fifo);
        const ProgramRun run = Sonvey({"resample", in, fifo, "--rate", "44100", "-y"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        const Bytes got = reader.Bytes();
        // ReadWave44 takes a path, so the bytes go through a plain file, removed again to keep the
        // entry count at the end of the test right.
        WriteBytes(dir.file("got.wav"), got);
        EXPECT_EQ(ReadWave44(dir.file("got.wav")).rate, 44100);
        fs::remove(dir.file("got.wav"));
    }
    const ProgramRun noReader = Sonvey({"resample", in, fifo, "--rate", "44100", "-y"});
    EXPECT_EQ(noReader.exitCode, 1) << noReader.output;
    EXPECT_NE(noReader.output.find("no reader"), std::string::npos) << noReader.output;
    // Had either run renamed a finished file over the name, a regular file would stand here.
    EXPECT_TRUE(fs::is_fifo(fifo));
    const ProgramRun folder = Sonvey({"resample", in, dir.path().string(), "--rate", "44100", "-y"});
    EXPECT_EQ(folder.exitCode, 1) << folder.output;
    // Making a device node takes root, so other users skip this part; the node is removed at its
    // end, which keeps the final count at 4 for both.
    if (::geteuid() == 0) {
        const std::string null = dir.file("null");
        ASSERT_EQ(::mknod(null.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        EXPECT_EQ(Sonvey({"resample", in, null, "--rate", "16000", "-y"}).exitCode, 0);
        EXPECT_TRUE(fs::is_character_file(null));
        fs::remove(null);
    }
    // A link that leads nowhere is an existing name (refused without -y): -y replaces the link itself.
    fs::create_symlink(dir.file("elsewhere.wav"), dir.file("link.wav"));
    EXPECT_EQ(Sonvey({"resample", in, dir.file("link.wav"), "--rate", "44100", "-y"}).exitCode, 0);
    // Writing through the link would have created its target; the target's absence, with a
    // readable wave under the link's own name, shows that the link was replaced.
    EXPECT_FALSE(fs::exists(dir.file("elsewhere.wav")));
    EXPECT_EQ(ReadWave44(dir.file("link.wav")).rate, 44100);

    const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
    // With a limit of 255, for example, this is 251 letters and the 4 of ".wav". A temporary name
    // made by adding to the output's name would be too long for the folder.
    const std::string longName = dir.file(std::string(static_cast<std::size_t>(longest) - 4, 'n') + ".wav");
    const ProgramRun run = Sonvey({"resample", in, longName, "--rate", "44100"});
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadWave44(longName).rate, 44100);
    // Only the input, the FIFO, the two outputs: nothing hidden is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 4);
}

TEST(ResampleCommand, WrongUsage) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    // The input is a valid file, so exit 2 must come from the arguments: no rate, no output, a
    // width of 12 bits, a rate that is not a number.
    WriteBytes(in, PcmWav(8000, 1, 16, {0.1, 0.2}));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"resample", in, dir.file("o.wav")},
          std::vector<std::string>{"resample", in, "--rate", "8000"},
          std::vector<std::string>{"resample", in, dir.file("o.wav"), "--rate", "8000", "--bits", "12"},
          std::vector<std::string>{"resample", in, dir.file("o.wav"), "--rate", "fast"}}) {
        // The argument counts are 3, 4, 7 and 5, all different, so the printed size tells which
        // case failed.
        EXPECT_EQ(Sonvey(args).exitCode, 2) << args.size();
    }
}

}  // namespace
