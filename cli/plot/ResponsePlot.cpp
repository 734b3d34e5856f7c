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

// Down-conversion: a stepped sweep over the input's band, each tone's level in the output measured in the
// middle of its step; tones above the output's half rate show what the filter lets through as aliases.
bool MeasureSweep(int inRate, int outRate, const std::string& folder, std::vector<Point>& points) {
    const int steps = 240;
    const std::size_t step = static_cast<std::size_t>(std::max(inRate / 5, 4096));
    std::vector<double> x(step * (steps + 2), 0.0);
    std::vector<double> hz(steps);
    for (int i = 0; i < steps; ++i) {
        hz[i] = (i + 0.5) / steps * inRate / 2;
        const std::size_t start = step * (i + 1);
        for (std::size_t j = 0; j < step; ++j) {
            // Raised-cosine edges keep the steps' starts and ends from spreading over the band.
            const double edge = std::min(1.0, std::min(j, step - 1 - j) / (0.1 * step));
            const double fade = 0.5 - 0.5 * std::cos(M_PI * edge);
            x[start + j] = kAmplitude * fade * std::sin(2 * M_PI * hz[i] * static_cast<double>(j) / inRate);
        }
    }
    const std::string in = folder + "/sweep.wav", out = folder + "/sweep-out.wav";
    if (!WriteWave24(in, static_cast<unsigned>(inRate), x) || !Convert(in, out, outRate)) return false;
    std::vector<double> y;
    WaveFormat format;
    if (!ReadWaveSamples(out, y, format) || y.empty()) return false;
    const double ratio = static_cast<double>(outRate) / inRate;
    // The converter's delay: where the first step rises to half its level, in the output against the input.
    const auto onset = [](const std::vector<double>& v, double level) {
        for (std::size_t i = 0; i < v.size(); ++i)
            if (std::fabs(v[i]) >= level) return static_cast<double>(i);
        return 0.0;
    };
    const double delay = onset(y, kAmplitude / 2) - onset(x, kAmplitude / 2) * ratio;
    for (int i = 0; i < steps; ++i) {
        const double from = (step * (i + 1) + 0.3 * step) * ratio + delay;
        const double to = (step * (i + 1) + 0.7 * step) * ratio + delay;
        double sum = 0;
        std::size_t count = 0;
        for (auto k = static_cast<std::size_t>(std::max(0.0, from)); k < y.size() && k < to; ++k, ++count)
            sum += y[k] * y[k];
        if (count == 0) return false;
        points.push_back({hz[i], Db(std::sqrt(sum / count) / (kAmplitude / std::sqrt(2.0)))});
    }
    return true;
}

}  // namespace

std::string PlotResponse(int inRate, int outRate, const std::string& folder, const std::string& png,
                         std::string* summary) {
    std::vector<Point> points;
    const bool down = outRate < inRate;
    const bool measured =
        down ? MeasureSweep(inRate, outRate, folder, points) : MeasureImpulse(inRate, outRate, folder, points);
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
    canvas.Text(px(edge) + 4, panel.top + 4, "FS/2 " + std::to_string(static_cast<int>(edge)) + " HZ", {0, 120, 0});
    for (std::size_t i = 1; i < points.size(); ++i)
        canvas.Line(px(points[i - 1].hz), py(points[i - 1].db), px(points[i].hz), py(points[i].db), {200, 30, 30});
    char title[160];
    std::snprintf(title, sizeof title, "MAGNITUDE RESPONSE %d HZ TO %d HZ (%s)", inRate, outRate,
                  down ? "STEPPED SWEEP" : "IMPULSE");
    canvas.Text(panel.left, 14, title, {0, 0, 0}, 2);

    // The figures a user reads off the picture: ripple in the pass band, the floor beyond the edge.
    double passMin = 1e9, passMax = -1e9, stopMax = kFloorDb;
    const double stopFrom = std::min(1.1 * edge, edge + 0.5 * (band - edge));
    for (const Point& p : points) {
        if (p.hz <= 0.9 * edge) passMin = std::min(passMin, p.db), passMax = std::max(passMax, p.db);
        if (p.hz >= stopFrom) stopMax = std::max(stopMax, p.db);
    }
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
