// resample --plot against steady tones: the response it draws for 44100 to 8000 Hz (its curve's numbers,
// kept in the picture's text, and the curve's pixels) agrees within 3 dB with tones converted by the program
// and measured by a transform here, across the band and around the output's half rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using testsupport::ScratchDir;

constexpr double kFloorDb = -140;  // below this a measurement is the 24-bit floor, not the filter

struct CurvePoint {
    double hz, db;
};

// The level of a 0.5 tone of `hz` at 44100 Hz after `sonvey resample -r 8000 -b 24`, in dB against its
// input, by a Hann-weighted transform of one second from the middle of the output at the frequency the
// tone folds to.
double SteadyToneDb(const ScratchDir& dir, double hz) {
    char frequency[32];
    std::snprintf(frequency, sizeof frequency, "%.4f", hz);
    clitest::Shell("sox -n -r 44100 -b 24 " + Quote(dir.file("tone.wav")) + " synth 3 sine " + frequency + " vol 0.5");
    const auto run = clitest::Sonvey(
        {"resample", dir.file("tone.wav"), dir.file("tone-8k.wav"), "-r", "8000", "-b", "24", "-y", "-q"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    clitest::Shell("sox " + Quote(dir.file("tone-8k.wav")) + " -t f64 " + Quote(dir.file("tone.f64")));
    const std::vector<std::uint8_t> bytes = testsupport::ReadBytes(dir.file("tone.f64"));
    std::vector<double> y(bytes.size() / sizeof(double));
    std::memcpy(y.data(), bytes.data(), y.size() * sizeof(double));
    EXPECT_GE(y.size(), 16000u);
    if (y.size() < 16000) return 0;
    double alias = std::fmod(hz, 8000.0);
    if (alias > 4000) alias = 8000 - alias;
    double re = 0, im = 0, weight = 0;
    for (int n = 0; n < 8000; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / 8000);
        re += w * y[8000 + n] * std::cos(2 * M_PI * alias * n / 8000);
        im -= w * y[8000 + n] * std::sin(2 * M_PI * alias * n / 8000);
        weight += w;
    }
    const double amplitude = 2 * std::hypot(re, im) / weight;
    return amplitude > 0 ? 20 * std::log10(amplitude / 0.5) : -400;
}

TEST(CliResponse, TheDrawnResponseAgreesWithSteadyTones) {
    ScratchDir dir;
    clitest::Shell("sox -n -r 44100 -b 16 " + Quote(dir.file("in.wav")) + " synth 1 sine 1000");
    const auto run = clitest::Sonvey(
        {"resample", dir.file("in.wav"), dir.file("out.wav"), "-r", "8000", "--plot", dir.file("response.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The curve's numbers, as ffprobe reads the picture's text.
    const std::string text = clitest::Shell(
        "ffprobe -v error -show_entries frame_tags=Response -of "
        "default=noprint_wrappers=1:nokey=1 " +
        Quote(dir.file("response.png")));
    std::vector<CurvePoint> curve;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        CurvePoint p{};
        if (std::sscanf(line.c_str(), "%lf %lf", &p.hz, &p.db) == 2) curve.push_back(p);
    }
    ASSERT_GT(curve.size(), 100u) << text;

    // The picture's panel: the box's dark lines through its middle row and column.
    const std::string png = dir.file("response.png");
    clitest::Shell("ffmpeg -v error -y -i " + Quote(png) + " -f rawvideo -pix_fmt rgb24 " + Quote(dir.file("raw")));
    const std::vector<std::uint8_t> rgb = testsupport::ReadBytes(dir.file("raw"));
    const int width = 1000, height = 560;
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width) * height * 3);
    const auto pixel = [&](int x, int y) { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; };
    const auto ink = [&](int x, int y) { return pixel(x, y)[0] == 40 && pixel(x, y)[1] == 40; };
    const auto red = [&](int x, int y) { return pixel(x, y)[0] > 150 && pixel(x, y)[1] < 80 && pixel(x, y)[2] < 80; };
    int left = -1, right = -1, top = -1, bottom = -1;
    // The panel's box: its sides are the columns of long dark runs; its top and bottom end the left side.
    for (int x = 0; x < width; ++x) {
        int count = 0;
        for (int y = 0; y < height; ++y) count += ink(x, y);
        if (count > 200) (left < 0 ? left : right) = x;
    }
    ASSERT_GE(left, 0);
    for (int y = 0; y < height; ++y)
        if (ink(left, y)) (top < 0 ? top : bottom) = y;
    ASSERT_GT(right - left, 500);
    ASSERT_GT(bottom - top, 300);
    // The axis runs from -160 dB at the bottom to 10 dB at the top, 0 to 22050 Hz.
    const auto rowOf = [&](double db) { return bottom - (std::clamp(db, -160.0, 10.0) + 160) / 170 * (bottom - top); };

    for (const double wanted :
         {1000.0, 3500.0, 3990.0, 3995.0, 4010.0, 4050.0, 4100.0, 4190.0, 6000.0, 12000.0, 21000.0}) {
        const CurvePoint p =
            *std::min_element(curve.begin(), curve.end(), [&](const CurvePoint& a, const CurvePoint& b) {
                return std::fabs(a.hz - wanted) < std::fabs(b.hz - wanted);
            });
        ASSERT_LT(std::fabs(p.hz - wanted), 60) << wanted;
        const double steady = SteadyToneDb(dir, p.hz);
        EXPECT_NEAR(std::max(p.db, kFloorDb), std::max(steady, kFloorDb), 3.0)
            << p.hz << " Hz: drawn " << p.db << " dB, a steady tone " << steady << " dB";
        // Where the curve is flat around the point, its pixels in that column lie at the point's level.
        if (p.hz > 3980 && p.hz < 4040) continue;
        const int x = left + static_cast<int>(std::lround(p.hz / 22050 * (right - left)));
        const double expected = rowOf(p.db);
        int highest = -1, lowest = -1;
        for (int y = top; y <= bottom; ++y)
            if (red(x, y)) {
                if (highest < 0) highest = y;
                lowest = y;
            }
        ASSERT_GE(highest, 0) << "no curve in the column of " << p.hz << " Hz";
        const double slack = 3.0 / 170 * (bottom - top) + 2;
        EXPECT_GE(highest, expected - slack) << p.hz << " Hz";
        EXPECT_LE(lowest, expected + slack) << p.hz << " Hz";
    }
}

}  // namespace
