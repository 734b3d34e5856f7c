// Pictures: plot draws a tone at its frequency row of the spectrogram in a picture of the asked size, and
// resample --plot draws the measured response of the conversion; both read back with ffmpeg.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using testsupport::ScratchDir;

using clitest::Picture;

// The picture's size and pixels, read through the scratch folder.
Picture Read(const std::string& png, const ScratchDir& dir) { return clitest::ReadPicture(png, dir.path().string()); }

TEST(CliPlot, AToneShowsAtItsFrequencyRow) {
    ScratchDir dir;
    const std::string in = dir.file("tone.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=3000:sample_rate=16000:duration=4", "-c:a pcm_s16le", in));
    const auto run =
        clitest::Sonvey({"plot", in, dir.file("p.png"), "--from", "1", "--to", "0:03", "-W", "900", "--height=600"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    int top = 0, bottom = 0, left = 0, right = 0;
    const auto at = run.out.find("spectrogram rows ");
    ASSERT_NE(at, std::string::npos) << run.out;
    std::sscanf(run.out.c_str() + at, "spectrogram rows %d-%d", &top, &bottom);
    std::sscanf(run.out.c_str() + run.out.find("columns "), "columns %d-%d", &left, &right);
    EXPECT_NE(run.out.find("(1.000 s to 3.000 s)"), std::string::npos) << run.out;

    const Picture p = Read(dir.file("p.png"), dir);
    ASSERT_EQ(p.width, 900);
    ASSERT_EQ(p.height, 600);
    ASSERT_EQ(p.rgb.size(), 900u * 600u * 3u);
    // In a middle column, the brightest row of the spectrogram is the tone's: 3000 of 8000 Hz up from the bottom.
    const int column = (left + right) / 2;
    int brightest = top;
    for (int y = top + 1; y < bottom; ++y)
        if (p.Brightness(column, y) > p.Brightness(column, brightest)) brightest = y;
    const double hz = 8000.0 * (bottom - brightest + 0.5) / (bottom - top + 1);
    EXPECT_NEAR(hz, 3000.0, 8000.0 / (bottom - top) * 2) << brightest;
    // Far from the tone the spectrogram is dark.
    EXPECT_LT(p.Brightness(column, top + (bottom - top) / 10), 100);
}

TEST(CliPlot, ResampleDrawsTheMeasuredResponse) {
    ScratchDir dir;
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=1000:sample_rate=48000:duration=1", "-c:a pcm_s16le", in));
    const auto run =
        clitest::Sonvey({"resample", in, dir.file("out.wav"), "-r", "32000", "--plot", dir.file("response.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    double passLow = 0, passHigh = 0, stop = 0;
    const auto at = run.out.find("within ");
    ASSERT_NE(at, std::string::npos) << run.out;
    std::sscanf(run.out.c_str() + at, "within %lf dB .. %lf dB", &passLow, &passHigh);
    std::sscanf(run.out.c_str() + run.out.find("at most "), "at most %lf dB", &stop);
    EXPECT_GT(passLow, -0.1);
    EXPECT_LT(passHigh, 0.1);
    EXPECT_LT(stop, -80.0) << run.out;
    const Picture p = Read(dir.file("response.png"), dir);
    EXPECT_EQ(p.width, 1000);
    EXPECT_EQ(p.height, 560);
}

}  // namespace
