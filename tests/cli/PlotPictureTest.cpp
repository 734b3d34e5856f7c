// The picture of plot, read back with ffmpeg: a waveform and a spectrogram row per channel (up to eight,
// named), a colour bar in dB that agrees with the spectrogram, the title as written, and clean edge columns
// of a cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

using clitest::Quote;
using testsupport::ScratchDir;

using clitest::Picture;

// The picture's size and pixels, read through the scratch folder.
Picture Read(const std::string& png, const ScratchDir& dir) { return clitest::ReadPicture(png, dir.path().string()); }

struct Rows {
    int top, bottom;
};

// What the report says of the picture's parts.
struct Layout {
    std::vector<Rows> waves, spectra;
    int left = 0, right = 0;
    int barLeft = 0, barRight = 0, barTop = 0, barBottom = 0;
    double barLowDb = 0;
    std::string channels;
};

std::vector<Rows> ParseRows(const std::string& out, const std::string& after) {
    std::vector<Rows> rows;
    const auto at = out.find(after);
    if (at == std::string::npos) return rows;
    const char* p = out.c_str() + at + after.size();
    Rows r{};
    int used = 0;
    while (std::sscanf(p, "%d-%d%n", &r.top, &r.bottom, &used) == 2) {
        rows.push_back(r);
        p += used;
        if (std::string(p, 2) != ", ") break;
        p += 2;
    }
    return rows;
}

Layout Parse(const std::string& out) {
    Layout l;
    l.waves = ParseRows(out, "waveform rows ");
    l.spectra = ParseRows(out, "spectrogram rows ");
    const auto columns = out.find("columns ");
    if (columns != std::string::npos) std::sscanf(out.c_str() + columns, "columns %d-%d", &l.left, &l.right);
    const auto bar = out.find("colour bar columns ");
    if (bar != std::string::npos)
        std::sscanf(out.c_str() + bar, "colour bar columns %d-%d, rows %d-%d (0 dB at the top, %lf dB", &l.barLeft,
                    &l.barRight, &l.barTop, &l.barBottom, &l.barLowDb);
    const auto names = out.find("channels ", bar == std::string::npos ? 0 : bar);
    if (names != std::string::npos) l.channels = out.substr(names + 9, out.find('\n', names) - names - 9);
    return l;
}

// The row of a spectrogram whose pixel is brightest in column x.
int BrightestRow(const Picture& p, int x, const Rows& rows) {
    int brightest = rows.top + 1;
    for (int y = rows.top + 1; y < rows.bottom; ++y)
        if (p.Brightness(x, y) > p.Brightness(x, brightest)) brightest = y;
    return brightest;
}

double RowHz(const Rows& rows, int y, double nyquist) {
    return nyquist * (rows.bottom - y + 0.5) / (rows.bottom - rows.top + 1);
}

// The waveform's peak in column x of a row: the highest drawn (non-white, non-grey) pixel, as a sample value.
double WavePeak(const Picture& p, int x, const Rows& rows) {
    for (int y = rows.top + 1; y < rows.bottom; ++y) {
        const std::uint8_t* c = p.At(x, y);
        if (c[2] > 150 && c[0] < 100) return 2.0 * (rows.bottom - y) / (rows.bottom - rows.top) - 1;
    }
    return -2;
}

struct ChannelCase {
    int channels;
    const char* names;
};

class CliPlotChannels : public ::testing::TestWithParam<ChannelCase> {};

// Channel c carries a tone at (c + 1) * 700 Hz of amplitude 0.08 (c + 1): each row must show its own.
TEST_P(CliPlotChannels, EachChannelHasItsOwnRows) {
    const int channels = GetParam().channels;
    ScratchDir dir;
    std::string expression;
    for (int c = 0; c < channels; ++c)
        expression +=
            (c ? "|" : "") + std::to_string(0.08 * (c + 1)) + "*sin(2*PI*" + std::to_string(700 * (c + 1)) + "*t)";
    const std::string in = dir.file("in.wav");
    ASSERT_TRUE(clitest::Ffmpeg("aevalsrc=" + expression + ":s=16000:d=2", "-c:a pcm_s16le", in));
    const auto run = clitest::Sonvey({"plot", in, dir.file("p.png"), "--height", "1400"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Layout l = Parse(run.out);
    const int rows = std::min(channels, 8);
    ASSERT_EQ(static_cast<int>(l.waves.size()), rows) << run.out;
    ASSERT_EQ(static_cast<int>(l.spectra.size()), rows) << run.out;
    EXPECT_EQ(l.channels, GetParam().names);

    const Picture p = Read(dir.file("p.png"), dir);
    ASSERT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * p.height * 3);
    const int column = (l.left + l.right) / 2;
    for (int c = 0; c < rows; ++c) {
        const Rows& spec = l.spectra[c];
        // Each row is a box of its own: its top and bottom edges are drawn lines.
        EXPECT_LT(p.Brightness(column, spec.top), 200) << c;
        EXPECT_LT(p.Brightness(column, l.waves[c].bottom), 200) << c;
        const double hz = RowHz(spec, BrightestRow(p, column, spec), 8000);
        EXPECT_NEAR(hz, 700.0 * (c + 1), 8000.0 / (spec.bottom - spec.top) * 2) << "channel " << c;
        // The row's waveform reaches its channel's amplitude, within two pixels.
        const Rows& wave = l.waves[c];
        double peak = -2;
        for (int x = column; x < column + 40; ++x) peak = std::max(peak, WavePeak(p, x, wave));
        EXPECT_NEAR(peak, 0.08 * (c + 1), 4.0 / (wave.bottom - wave.top)) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Counts, CliPlotChannels,
    ::testing::Values(
        ChannelCase{1, "mono"}, ChannelCase{2, "left, right"},
        ChannelCase{6, "front left, front right, front centre, low frequency, back left, back right"},
        ChannelCase{8,
                    "front left, front right, front centre, low frequency, back left, back right, side left, side "
                    "right"},
        ChannelCase{10, "channel 1, channel 2, channel 3, channel 4, channel 5, channel 6, channel 7, channel 8"}));

// A 96 kHz stereo file: a 1 kHz tone on the left, a sweep from 1 to 40 kHz over four seconds on the right.
TEST(CliPlot, TheRightChannelsSweepShowsInTheRightRow) {
    ScratchDir dir;
    const std::string in = dir.file("sweep.wav");
    ASSERT_TRUE(clitest::Ffmpeg("aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*(1000*t+39000/8*t*t)):s=96000:d=4",
                                "-c:a pcm_s16le", in));
    const auto run = clitest::Sonvey({"plot", in, dir.file("p.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Layout l = Parse(run.out);
    ASSERT_EQ(l.spectra.size(), 2u) << run.out;
    const Picture p = Read(dir.file("p.png"), dir);
    ASSERT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * p.height * 3);
    const Rows& left = l.spectra[0];
    const Rows& right = l.spectra[1];
    const double tolerance = 48000.0 / (right.bottom - right.top) * 2;
    for (const double t : {0.5, 1.5, 2.5, 3.5}) {
        const int x = l.left + static_cast<int>(std::lround(t / 4 * (l.right - l.left)));
        const double sweep = 1000 + 39000 * t / 4;
        EXPECT_NEAR(RowHz(right, BrightestRow(p, x, right), 48000), sweep, tolerance) << t;
        EXPECT_NEAR(RowHz(left, BrightestRow(p, x, left), 48000), 1000, tolerance) << t;
        // The left row is dark where the sweep is.
        const int sweepRow = right.bottom - static_cast<int>(sweep / 48000 * (right.bottom - right.top));
        EXPECT_LT(p.Brightness(x, left.top + (sweepRow - right.top)), 60) << t;
    }
}

// The colour bar runs from dark (its bottom) to bright (its top), and a tone at -20 dBFS has the colour the
// bar shows at -20 dB.
TEST(CliPlot, TheColourBarMatchesTheSpectrogramsLevels) {
    ScratchDir dir;
    const std::string in = dir.file("tone.wav");
    // 1000 Hz lies on a bin of the 2048-point transform at 16 kHz, so its peak is the tone's level.
    ASSERT_TRUE(clitest::Ffmpeg("aevalsrc=0.1*sin(2*PI*1000*t):s=16000:d=2", "-c:a pcm_s16le", in));
    const auto run = clitest::Sonvey({"plot", in, dir.file("p.png")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Layout l = Parse(run.out);
    ASSERT_GT(l.barBottom - l.barTop, 100) << run.out;
    ASSERT_LT(l.barLowDb, -60) << run.out;
    const Picture p = Read(dir.file("p.png"), dir);
    ASSERT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * p.height * 3);
    const int barColumn = (l.barLeft + l.barRight) / 2;
    // Upwards, red and green never fall and the whole brightens every ten rows (blue rises, then gives way).
    for (int y = l.barBottom - 2; y > l.barTop + 1; --y) {
        EXPECT_GE(p.At(barColumn, y)[0], p.At(barColumn, y + 1)[0]) << y;
        EXPECT_GE(p.At(barColumn, y)[1], p.At(barColumn, y + 1)[1]) << y;
        if (y + 10 < l.barBottom) {
            EXPECT_GT(p.Brightness(barColumn, y), p.Brightness(barColumn, y + 10)) << y;
        }
    }
    EXPECT_LT(p.Brightness(barColumn, l.barBottom - 1), 30);
    EXPECT_GT(p.Brightness(barColumn, l.barTop + 1), 700);

    const auto barRow = [&](double db) {
        return l.barTop + static_cast<int>(std::lround(db / l.barLowDb * (l.barBottom - l.barTop)));
    };
    const int column = (l.left + l.right) / 2;
    const int tone = p.Brightness(column, BrightestRow(p, column, l.spectra[0]));
    EXPECT_LE(tone, p.Brightness(barColumn, barRow(-18)));
    EXPECT_GE(tone, p.Brightness(barColumn, barRow(-22)));
}

// Runs the shell command that draws `png` and reads the report's layout and the picture.
void DrawByShell(const std::string& command, const std::string& png, const ScratchDir& dir, Layout& l, Picture& p) {
    int status = -1;
    const std::string out = clitest::Shell(command, &status);
    ASSERT_EQ(status, 0) << out;
    l = Parse(out);
    ASSERT_FALSE(l.waves.empty()) << out;
    p = Read(png, dir);
    ASSERT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * p.height * 3);
}

// The title's pixels: names that differ in case, or in a Greek or Cyrillic letter, draw different titles.
TEST(CliPlot, TheTitleShowsTheNameAsWritten) {
    ScratchDir dir;
    const std::pair<const char*, const char*> pairs[] = {{"abc.wav", "ABC.wav"},
                                                         {"α.wav", "β.wav"},
                                                         {"ж.wav", "щ.wav"},
                                                         {"é.wav", "è.wav"}};
    for (const auto& [first, second] : pairs) {
        std::vector<std::uint8_t> titles[2];
        int ink[2] = {0, 0};
        for (int k = 0; k < 2; ++k) {
            const std::string name = k ? second : first;
            ASSERT_TRUE(
                clitest::Ffmpeg("sine=frequency=500:sample_rate=8000:duration=1", "-c:a pcm_s16le", dir.file(name)));
            // Run in the folder, so that the title starts with the name itself.
            const std::string command =
                "cd " + Quote(dir.path()) + " && " + Quote(SONVEY_CLI) + " plot " + Quote(name) + " p.png -y";
            Layout l;
            Picture p;
            ASSERT_NO_FATAL_FAILURE(DrawByShell(command, dir.file("p.png"), dir, l, p));
            // The strip above the first panel, from its left edge: the title and nothing else.
            for (int y = 0; y < l.waves[0].top - 12; ++y)
                for (int x = l.left; x < l.left + 200; ++x) {
                    titles[k].insert(titles[k].end(), p.At(x, y), p.At(x, y) + 3);
                    ink[k] += p.Brightness(x, y) < 300;
                }
        }
        EXPECT_GT(ink[0], 20) << first;
        EXPECT_GT(ink[1], 20) << second;
        EXPECT_NE(titles[0], titles[1]) << first << " and " << second << " draw the same title";
    }
}

// Without any font file on the machine the picture is still drawn, its text in the bitmap font: a private
// mount namespace hides Debian's fonts from the run.
TEST(CliPlot, APictureIsDrawnWithoutFonts) {
    ScratchDir dir;
    ASSERT_TRUE(clitest::Ffmpeg("sine=frequency=500:sample_rate=8000:duration=1", "-c:a pcm_s16le", dir.file("a.wav")));
    const std::string command = "unshare -m sh -c " +
                                Quote("mount -t tmpfs none /usr/share/fonts && exec " + Quote(SONVEY_CLI) + " plot " +
                                      Quote(dir.file("a.wav")) + " " + Quote(dir.file("p.png"))) +
                                " 2>&1";
    Layout l;
    Picture p;
    ASSERT_NO_FATAL_FAILURE(DrawByShell(command, dir.file("p.png"), dir, l, p));
    int ink = 0;
    for (int y = 0; y < l.waves[0].top - 12; ++y)
        for (int x = l.left; x < l.right; ++x) ink += p.Brightness(x, y) < 300;
    EXPECT_GT(ink, 50);
}

struct EdgeCase {
    std::vector<std::string> cut;  // --from/--to arguments
};

class CliPlotEdges : public ::testing::TestWithParam<EdgeCase> {};

// A steady 1 kHz tone: the first and last columns of the spectrogram are as clean as the middle one, far
// from the tone, whether the stretch is cut from the file or reaches its ends.
TEST_P(CliPlotEdges, TheEdgeColumnsAreNotSmeared) {
    ScratchDir dir;
    const std::string in = dir.file("tone.wav");
    ASSERT_TRUE(clitest::Ffmpeg("aevalsrc=0.5*sin(2*PI*1000*t):s=16000:d=3", "-c:a pcm_s16le", in));
    std::vector<std::string> args = {"plot", in, dir.file("p.png")};
    args.insert(args.end(), GetParam().cut.begin(), GetParam().cut.end());
    const auto run = clitest::Sonvey(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Layout l = Parse(run.out);
    ASSERT_EQ(l.spectra.size(), 1u) << run.out;
    const Picture p = Read(dir.file("p.png"), dir);
    ASSERT_EQ(p.rgb.size(), static_cast<std::size_t>(p.width) * p.height * 3);
    const Rows& spec = l.spectra[0];
    // The brightest pixel 1.5 kHz or more above the tone, below the channel's name.
    const auto farFromTheTone = [&](int x) {
        int brightest = 0;
        for (int y = spec.top + 16; y < spec.bottom; ++y)
            if (RowHz(spec, y, 8000) > 2500) brightest = std::max(brightest, p.Brightness(x, y));
        return brightest;
    };
    const int middle = farFromTheTone((l.left + l.right) / 2);
    EXPECT_LT(middle, 60);
    for (const int x : {l.left + 1, l.left + 2, l.right - 2, l.right - 1})
        EXPECT_LE(farFromTheTone(x), middle + 30) << "column " << x;
}

INSTANTIATE_TEST_SUITE_P(Cuts, CliPlotEdges,
                         ::testing::Values(EdgeCase{{"--from", "1", "--to", "2"}}, EdgeCase{{"--from", "0.5"}},
                                           EdgeCase{{"--to", "1.25"}}, EdgeCase{{}}));

}  // namespace
