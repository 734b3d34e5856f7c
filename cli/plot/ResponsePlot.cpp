#include "cli/plot/ResponsePlot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sonvey/sonvey.h>

#include "cli/media/WaveFile.h"
#include "cli/plot/BlockPower.h"
#include "cli/plot/Canvas.h"
#include "cli/plot/PlotAxes.h"

namespace cli {

namespace {

constexpr double kAmplitude = 0.5;
constexpr double kFloorDb = -180;

struct Point {
    double hz, db;
};

double Db(double ratio) { return ratio > 0 ? std::max(kFloorDb, 20 * std::log10(ratio)) : kFloorDb; }

// Runs the converter on one mono 24-bit file; false when it refused or failed.
bool Convert(const std::string& in, const std::string& out, int outRate) {
    CWaveResampler resampler;
    return resampler.ResampleFile(CString(in), CString(out), outRate, 1, 3) == 1;
}

// Up-conversion (and the same rate): the spectrum of the converted impulse over the output's band shows the
// pass band, the transition above the input's half rate and the floor of the image rejection.
bool MeasureImpulse(int inRate, int outRate, const std::string& folder, std::vector<Point>& points) {
    const int n = 1 << 15;
    const std::size_t inFrames = static_cast<std::size_t>(std::ceil(static_cast<double>(n) * inRate / outRate));
    std::vector<double> impulse(inFrames, 0.0);
    impulse[inFrames / 2] = kAmplitude;
    const std::string in = folder + "/impulse.wav", out = folder + "/impulse-out.wav";
    if (!WriteWave24(in, static_cast<unsigned>(inRate), impulse) || !Convert(in, out, outRate)) return false;
    std::vector<double> y;
    WaveFormat format;
    if (!ReadWaveSamples(out, y, format) || y.empty()) return false;
    std::vector<float> block(n, 0.0f);
    for (std::size_t i = 0; i < y.size() && i < static_cast<std::size_t>(n); ++i) block[i] = static_cast<float>(y[i]);
    BlockPower spectrum(n, false);
    std::vector<double> power;
    spectrum.Power(block.data(), power);
    // The converter keeps a sine's amplitude, so an impulse comes out with outRate / inRate times its sum.
    const double unity = kAmplitude * outRate / inRate;
    for (int k = 1; k <= n / 2; ++k)
        points.push_back({static_cast<double>(k) * outRate / n, Db(std::sqrt(power[k]) / unity)});
    return true;
}

// What the converter's filter spreads an impulse over: the output frames before and after its peak that
// are above the 24-bit floor, and where the peak lies against the input's frame.
struct Ringing {
    double delay = 0;  // output frames
    std::size_t before = 0, after = 0;
};

bool MeasureRinging(int inRate, int outRate, const std::string& folder, Ringing& ringing) {
    const std::size_t half = static_cast<std::size_t>(2 * inRate);  // room for two seconds of ringing each side
    std::vector<double> impulse(2 * half, 0.0);
    impulse[half] = 0.9;
    const std::string in = folder + "/ringing.wav", out = folder + "/ringing-out.wav";
    if (!WriteWave24(in, static_cast<unsigned>(inRate), impulse) || !Convert(in, out, outRate)) return false;
    std::vector<double> y;
    WaveFormat format;
    if (!ReadWaveSamples(out, y, format) || y.empty()) return false;
    const double floor = 2.0 / (1 << 23);
    std::size_t peak = 0, first = y.size(), last = 0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        if (std::fabs(y[i]) > std::fabs(y[peak])) peak = i;
        if (std::fabs(y[i]) > floor) first = std::min(first, i), last = i;
    }
    if (first > last) return false;
    ringing.delay = static_cast<double>(peak) - static_cast<double>(half) * outRate / inRate;
    ringing.before = peak - first;
    ringing.after = last - peak;
    return true;
}

// Where a tone of `hz` at the input comes out at `outRate`: folded into 0 .. outRate / 2.
double AliasOf(double hz, int outRate) {
    const double folded = std::fmod(hz, static_cast<double>(outRate));
    return folded <= outRate / 2.0 ? folded : outRate - folded;
}

// The amplitude of the tone of `hz` in y[from, from + count), by a Hann-weighted transform at that frequency.
double ToneAmplitude(const std::vector<double>& y, std::size_t from, std::size_t count, double hz, int rate) {
    double re = 0, im = 0, weight = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * M_PI * (n + 0.5) / count);
        const double phase = 2 * M_PI * hz * static_cast<double>(n) / rate;
        re += w * y[from + n] * std::cos(phase);
        im -= w * y[from + n] * std::sin(phase);
        weight += w;
    }
    return 2 * std::hypot(re, im) / weight;
}

// Down-conversion: steady tones over the input's band, one after another, each measured at its own
// frequency in the output (or at the alias it folds to above the output's half rate) once the filter's
// ringing from the tone's start has died away and before that of its end begins; the tones lie closer
// together around the output's half rate, where the response falls.
bool MeasureTones(int inRate, int outRate, const std::string& folder, std::vector<Point>& points) {
    Ringing ringing;
    if (!MeasureRinging(inRate, outRate, folder, ringing)) return false;
    const double ratio = static_cast<double>(outRate) / inRate;
    const double measureSeconds = 0.5;
    const auto ramp = static_cast<std::size_t>(0.02 * inRate);
    // Twice the ringing seen above the 24-bit floor: its tail below that floor still adds up over a tone.
    const auto settle = static_cast<std::size_t>(std::ceil(2 * std::max(ringing.before, ringing.after) / ratio)) + ramp;
    const auto measure = static_cast<std::size_t>(measureSeconds * inRate);
    const std::size_t step = 2 * (ramp + settle) + measure;

    std::vector<double> hz;
    const double band = inRate / 2.0, edge = outRate / 2.0;
    for (int i = 0; i < 200; ++i) hz.push_back((i + 0.5) / 200 * band);
    for (int i = 0; i <= 48; ++i) hz.push_back(edge * (0.94 + 0.12 * i / 48));
    std::sort(hz.begin(), hz.end());
    // A tone whose alias lies near 0 Hz or the half rate meets its own mirror image within the window's
    // main lobe: such tones move to three bins away.
    const double clear = 3 / measureSeconds;
    for (double& f : hz) {
        const double alias = AliasOf(f, outRate);
        const bool rising = std::fmod(f, static_cast<double>(outRate)) <= edge;
        if (alias < clear) f += rising ? clear - alias : alias - clear;
        if (alias > edge - clear) f += rising ? (edge - clear) - alias : alias - (edge - clear);
        f = std::clamp(f, 1.0, band - 1.0);
    }
    std::sort(hz.begin(), hz.end());
    hz.erase(std::unique(hz.begin(), hz.end(), [](double a, double b) { return b - a < 1; }), hz.end());

    std::vector<double> x(step * (hz.size() + 1), 0.0);
    for (std::size_t i = 0; i < hz.size(); ++i)
        for (std::size_t j = 0; j < step; ++j) {
            // Raised-cosine ramps at the tone's start and end.
            const double edgeFraction = std::min(1.0, static_cast<double>(std::min(j, step - 1 - j)) / ramp);
            const double fade = 0.5 - 0.5 * std::cos(M_PI * edgeFraction);
            x[step * i + j] = kAmplitude * fade * std::sin(2 * M_PI * hz[i] * static_cast<double>(j) / inRate);
        }
    const std::string in = folder + "/tones.wav", out = folder + "/tones-out.wav";
    if (!WriteWave24(in, static_cast<unsigned>(inRate), x) || !Convert(in, out, outRate)) return false;
    std::vector<double> y;
    WaveFormat format;
    if (!ReadWaveSamples(out, y, format) || y.empty()) return false;
    const auto count = static_cast<std::size_t>(measureSeconds * outRate);
    for (std::size_t i = 0; i < hz.size(); ++i) {
        const double from = static_cast<double>(step * i + ramp + settle) * ratio + ringing.delay;
        const auto first = static_cast<std::size_t>(std::max(0.0, std::round(from)));
        if (first + count > y.size()) return false;
        const double amplitude = ToneAmplitude(y, first, count, AliasOf(hz[i], outRate), outRate);
        points.push_back({hz[i], Db(amplitude / kAmplitude)});
    }
    return true;
}

}  // namespace

std::string PlotResponse(int inRate, int outRate, const std::string& folder, const std::string& png,
                         std::string* summary) {
    std::vector<Point> points;
    const bool down = outRate < inRate;
    const bool measured =
        down ? MeasureTones(inRate, outRate, folder, points) : MeasureImpulse(inRate, outRate, folder, points);
    if (!measured || points.empty()) return "the converter did not take the test signal";

    Canvas canvas(1000, 560, {255, 255, 255});
    const Panel panel{80, 40, 970, 500};
    const double top = 10, bottom = -160;
    const double band = down ? inRate / 2.0 : outRate / 2.0;
    DrawAxes(canvas, panel, {0, band, "Hz"}, {bottom, top, "dB"});
    const auto px = [&](double hz) {
        return panel.left + static_cast<int>(std::lround(hz / band * (panel.Width() - 1)));
    };
    const auto py = [&](double db) {
        return panel.bottom - static_cast<int>(std::lround((std::clamp(db, bottom, top) - bottom) / (top - bottom) *
                                                           (panel.Height() - 1)));
    };
    // The half rate of the slower side: the edge the filter must guard.
    const double edge = std::min(inRate, outRate) / 2.0;
    for (int y = panel.top; y <= panel.bottom; y += 6) canvas.Line(px(edge), y, px(edge), y + 2, {0, 150, 0});
    canvas.Text(px(edge) + 4, panel.top + 4, "fs/2 " + std::to_string(static_cast<int>(edge)) + " Hz", {0, 120, 0});
    for (std::size_t i = 1; i < points.size(); ++i)
        canvas.Line(px(points[i - 1].hz), py(points[i - 1].db), px(points[i].hz), py(points[i].db), {200, 30, 30});
    char title[160];
    std::snprintf(title, sizeof title, "Magnitude response %d Hz to %d Hz (%s)", inRate, outRate,
                  down ? "steady tones" : "impulse");
    canvas.Text(panel.left, 14, title, {0, 0, 0}, 2);

    // The figures a user reads off the picture: ripple in the pass band, the floor beyond the edge.
    double passMin = 1e9, passMax = -1e9, stopMax = kFloorDb;
    const double stopFrom = std::min(1.1 * edge, edge + 0.5 * (band - edge));
    for (const Point& p : points) {
        if (p.hz <= 0.9 * edge) passMin = std::min(passMin, p.db), passMax = std::max(passMax, p.db);
        if (p.hz >= stopFrom) stopMax = std::max(stopMax, p.db);
    }
    // The curve's points, for a reader of the picture's numbers.
    std::string data = "Hz dB\n";
    for (const Point& p : points) {
        char line[48];
        std::snprintf(line, sizeof line, "%.3f %.2f\n", p.hz, p.db);
        data += line;
    }
    canvas.AddNote("Response", data);
    if (summary) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "pass band to %.0f Hz within %.3f dB .. %.3f dB, stop band from %.0f Hz "
                      "at most %.1f dB",
                      0.9 * edge, passMin, passMax, stopFrom, stopMax);
        *summary = text;
    }
    return canvas.SavePng(png);
}

}  // namespace cli
