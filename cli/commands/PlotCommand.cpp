// sonvey plot IN OUT.png [--from T --to T]: decodes IN and draws its waveform above a spectrogram of its first
// channel (the project's own FFT, a Hann window per column), both with labelled time and frequency axes.
#include "cli/commands/PlotCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/OutputFile.h"
#include "cli/plot/BlockPower.h"
#include "cli/plot/Canvas.h"
#include "cli/plot/PlotAxes.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

constexpr int kFftSize = 2048;
// The spectrogram's levels: from this many dB below full scale (black) to full scale (white).
constexpr double kRangeDb = 110;

// Text in the font's characters: other bytes (non-ASCII letters of a name) become '?'.
std::string Printable(const std::string& text) {
    std::string out;
    for (const char c : text) out += (c >= 32 && c < 127) ? c : '?';
    return out;
}

// The frames [first, first + count) of every channel, as floats.
std::vector<std::vector<float>> ReadFrames(CTrackList& list, DWORD first, DWORD count, int channels) {
    std::vector<std::vector<float>> out(channels, std::vector<float>(count, 0.0f));
    std::vector<short> buffer;
    DWORD at = 0;  // frame at the start of the track
    for (CTrack* t = list.GetFirst(); t; t = t->pNext) {
        const DWORD begin = std::max(first, at), end = std::min(first + count, at + t->dwFrames);
        for (DWORD f = begin; f < end;) {
            const DWORD n = std::min<DWORD>(65536, end - f);
            buffer.assign(static_cast<std::size_t>(n) * t->dwChannels, 0);
            const DWORD got = t->Get16PCMSamples(reinterpret_cast<BYTE*>(buffer.data()), f - at, n);
            for (DWORD i = 0; i < got; ++i)
                for (int c = 0; c < channels && c < static_cast<int>(t->dwChannels); ++c)
                    out[c][f - first + i] = buffer[static_cast<std::size_t>(i) * t->dwChannels + c] / 32768.0f;
            f += std::max<DWORD>(got, 1);
        }
        at += t->dwFrames;
    }
    return out;
}

struct PlotOptions {
    std::string in, out;
    int width = 0, height = 0;
    std::optional<double> from, to;
    bool quiet = false, overwrite = false;
};

PlotOptions ParseOptions(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"plot takes IN and OUT.png"};
    PlotOptions o;
    o.in = args.Positional()[0];
    o.out = args.Positional()[1];
    if (o.out.size() < 5 || o.out.substr(o.out.size() - 4) != ".png") throw UsageError{"OUT must be a .png file"};
    o.width = static_cast<int>(args.Number("width", 1200, 200, 8000));
    o.height = static_cast<int>(args.Number("height", 700, 200, 8000));
    o.from = args.Seconds("from");
    o.to = args.Seconds("to");
    if (o.from && o.to && *o.from >= *o.to) throw UsageError{"--from must come before --to"};
    o.quiet = args.Has("quiet");
    o.overwrite = args.Has("overwrite");
    return o;
}

// The stretch drawn, in frames of the decoded tracks, and the picture's two panels.
struct PlotPlan {
    int rate = 0, channels = 0;
    DWORD first = 0, count = 0;
    Panel wave, spec;
    Axis time;
};

// Plans the picture of the decoded tracks; an empty text on success, else why there is nothing to draw.
std::string PlanPlot(const PlotOptions& o, const std::string& in, CTrackList& list, PlotPlan& plan) {
    if (!list.GetFirst()) return ShownName(in) + " holds no audio to draw";
    plan.rate = static_cast<int>(list.GetFirst()->dwSampleRate);
    plan.channels = static_cast<int>(std::min<DWORD>(8, list.GetFirst()->dwChannels));
    const DWORD total = list.GetTotalSampleSize();
    if (plan.rate <= 0 || plan.channels <= 0 || total == 0) return ShownName(in) + " holds no audio to draw";
    const double length = static_cast<double>(total) / plan.rate;
    const double start = o.from.value_or(0.0), end = std::min(o.to.value_or(length), length);
    if (start >= length) {
        char text[128];
        std::snprintf(text, sizeof text, "--from %.3f s lies past the end of %s (%.3f s)", start, in.c_str(), length);
        return text;
    }
    plan.first = static_cast<DWORD>(std::llround(start * plan.rate));
    plan.count = std::max<DWORD>(
        1, std::min<DWORD>(total - plan.first, static_cast<DWORD>(std::llround((end - start) * plan.rate))));
    const int plotTop = 30, plotBottom = o.height - 40;
    const int waveHeight = (plotBottom - plotTop - 40) * 35 / 100;
    plan.wave = {70, plotTop, o.width - 20, plotTop + waveHeight};
    plan.spec = {70, plan.wave.bottom + 40, o.width - 20, plotBottom};
    plan.time = {start, start + static_cast<double>(plan.count) / plan.rate, "s"};
    return {};
}

// The least and greatest sample of each column, one colour per channel.
void DrawWaveform(Canvas& canvas, const PlotPlan& plan, const std::vector<std::vector<float>>& samples) {
    const Panel& wave = plan.wave;
    DrawAxes(canvas, wave, plan.time, {-1, 1, ""});
    const Rgb colors[] = {{30, 80, 200}, {200, 60, 30}, {20, 150, 60}, {140, 40, 160}};
    const auto level = [&](float v) {
        return wave.bottom - static_cast<int>(std::lround((std::clamp(v, -1.0f, 1.0f) + 1) / 2 * (wave.Height() - 1)));
    };
    const DWORD count = plan.count;
    for (int c = plan.channels - 1; c >= 0; --c)
        for (int x = 0; x < wave.Width(); ++x) {
            const std::size_t a = static_cast<std::size_t>(x) * count / wave.Width();
            const std::size_t b = std::max(a + 1, static_cast<std::size_t>(x + 1) * count / wave.Width());
            const auto [lo, hi] =
                std::minmax_element(samples[c].begin() + a, samples[c].begin() + std::min<std::size_t>(b, count));
            canvas.Line(wave.left + x, level(*lo), wave.left + x, level(*hi), colors[c % 4]);
        }
}

// The spectrogram of the first channel: one windowed transform per column, each row the strongest bin in
// it. False when a signal stopped the drawing.
bool DrawSpectrogram(Canvas& canvas, const PlotPlan& plan, const std::vector<float>& samples) {
    const Panel& spec = plan.spec;
    const double nyquist = plan.rate / 2.0;
    DrawAxes(canvas, spec, plan.time, {0, nyquist, "Hz"});
    BlockPower spectrum(kFftSize, true);
    std::vector<float> block(kFftSize);
    std::vector<double> power;
    const double fullScale = spectrum.FullScale() * spectrum.FullScale();
    const long long count = plan.count;
    for (int x = 0; x < spec.Width(); ++x) {
        if (CaughtSignal()) return false;
        const long long centre = static_cast<long long>((x + 0.5) * count / spec.Width());
        for (int i = 0; i < kFftSize; ++i) {
            const long long at = centre - kFftSize / 2 + i;
            block[i] = at >= 0 && at < count ? samples[static_cast<std::size_t>(at)] : 0.0f;
        }
        spectrum.Power(block.data(), power);
        for (int row = 0; row < spec.Height(); ++row) {
            // Row 0 is the top (the half rate); each row covers a band of bins.
            const double hiHz = nyquist * (spec.Height() - row) / spec.Height();
            const double loHz = nyquist * (spec.Height() - row - 1) / spec.Height();
            int k0 = static_cast<int>(std::floor(loHz / nyquist * (kFftSize / 2)));
            int k1 = static_cast<int>(std::floor(hiHz / nyquist * (kFftSize / 2)));
            k1 = std::max(k0, std::min(k1, kFftSize / 2));
            double strongest = 0;
            for (int k = k0; k <= k1; ++k) strongest = std::max(strongest, power[k]);
            const double db = 10 * std::log10(strongest / fullScale + 1e-30);
            canvas.Set(spec.left + x, spec.top + row, HeatColor((db + kRangeDb) / kRangeDb));
        }
    }
    // The box again, over the spectrogram's edge columns and rows.
    const Rgb ink{40, 40, 40};
    canvas.Line(spec.left, spec.top, spec.right, spec.top, ink);
    canvas.Line(spec.left, spec.bottom, spec.right, spec.bottom, ink);
    canvas.Line(spec.left, spec.top, spec.left, spec.bottom, ink);
    canvas.Line(spec.right, spec.top, spec.right, spec.bottom, ink);
    return true;
}

void ReportPlot(const PlotOptions& o, const PlotPlan& plan) {
    char text[400];
    std::snprintf(text, sizeof text,
                  "wrote %s: %dx%d; waveform rows %d-%d; spectrogram rows %d-%d (%.0f Hz at the top, 0 Hz at the "
                  "bottom), columns %d-%d (%.3f s to %.3f s)",
                  o.out.c_str(), o.width, o.height, plan.wave.top, plan.wave.bottom, plan.spec.top, plan.spec.bottom,
                  plan.rate / 2.0, plan.spec.left, plan.spec.right, plan.time.min, plan.time.max);
    Report(o.quiet, text);
}

}  // namespace

int RunPlot(const Arguments& args) {
    const PlotOptions options = ParseOptions(args);
    StandardInput standardInput;
    OutputFile output(options.out, options.overwrite);
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(options.in, standardInput, output, &in); !refused.empty())
        return Fail(refused);
    const std::string stopped = options.out + " was not written";
    DecodedFile decoded;
    if (const int failed = DecodeFile(in, std::nullopt, "plot", options.quiet, stopped, decoded)) return failed;
    if (!decoded.list) return Fail(ShownName(in) + " holds no audio to draw");
    PlotPlan plan;
    if (const std::string failed = PlanPlot(options, in, *decoded.list, plan); !failed.empty()) return Fail(failed);

    const auto samples = ReadFrames(*decoded.list, plan.first, plan.count, plan.channels);
    Canvas canvas(options.width, options.height, {255, 255, 255});
    char title[512];
    std::snprintf(title, sizeof title, "%s  %d HZ, %d CHANNEL(S)", Printable(in).c_str(), plan.rate, plan.channels);
    canvas.Text(plan.wave.left, 10, title, {0, 0, 0});
    DrawWaveform(canvas, plan, samples);
    if (!DrawSpectrogram(canvas, plan, samples[0])) return Interrupted(stopped);
    if (const std::string failed = canvas.SavePng(output.Staging()); !failed.empty()) return Fail(failed);
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    ReportPlot(options, plan);
    return kExitDone;
}

}  // namespace cli
