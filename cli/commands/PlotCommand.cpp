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

}  // namespace

int RunPlot(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"plot takes IN and OUT.png"};
    const std::string& out = args.Positional()[1];
    if (out.size() < 5 || out.substr(out.size() - 4) != ".png") throw UsageError{"OUT must be a .png file"};
    const int width = static_cast<int>(args.Number("width", 1200, 200, 8000));
    const int height = static_cast<int>(args.Number("height", 700, 200, 8000));
    const std::optional<double> from = args.Seconds("from");
    const std::optional<double> to = args.Seconds("to");
    if (from && to && *from >= *to) throw UsageError{"--from must come before --to"};
    const bool quiet = args.Has("quiet");

    StandardInput standardInput;
    OutputFile output(out, args.Has("overwrite"));
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(args.Positional()[0], standardInput, output, &in);
        !refused.empty())
        return Fail(refused);
    DecodedFile decoded;
    if (const int failed = DecodeFile(in, std::nullopt, "plot", quiet, out + " was not written", decoded))
        return failed;
    if (!decoded.list || !decoded.list->GetFirst()) return Fail(ShownName(in) + " holds no audio to draw");
    CTrackList& list = *decoded.list;
    const int rate = static_cast<int>(list.GetFirst()->dwSampleRate);
    const int channels = static_cast<int>(std::min<DWORD>(8, list.GetFirst()->dwChannels));
    const DWORD total = list.GetTotalSampleSize();
    if (rate <= 0 || channels <= 0 || total == 0) return Fail(ShownName(in) + " holds no audio to draw");
    const double length = static_cast<double>(total) / rate;
    const double start = from.value_or(0.0), end = std::min(to.value_or(length), length);
    if (start >= length) {
        char text[128];
        std::snprintf(text, sizeof text, "--from %.3f s lies past the end of %s (%.3f s)", start, in.c_str(), length);
        return Fail(text);
    }
    const auto first = static_cast<DWORD>(std::llround(start * rate));
    const DWORD count =
        std::max<DWORD>(1, std::min<DWORD>(total - first, static_cast<DWORD>(std::llround((end - start) * rate))));
    const auto samples = ReadFrames(list, first, count, channels);

    Canvas canvas(width, height, {255, 255, 255});
    const int plotTop = 30, plotBottom = height - 40;
    const int waveHeight = (plotBottom - plotTop - 40) * 35 / 100;
    const Panel wave{70, plotTop, width - 20, plotTop + waveHeight};
    const Panel spec{70, wave.bottom + 40, width - 20, plotBottom};
    const Axis time{start, start + static_cast<double>(count) / rate, "s"};
    char title[512];
    std::snprintf(title, sizeof title, "%s  %d HZ, %d CHANNEL(S)", Printable(in).c_str(), rate, channels);
    canvas.Text(wave.left, 10, title, {0, 0, 0});

    // Waveform: the least and greatest sample of each column, one colour per channel.
    DrawAxes(canvas, wave, time, {-1, 1, ""});
    const Rgb colors[] = {{30, 80, 200}, {200, 60, 30}, {20, 150, 60}, {140, 40, 160}};
    const auto level = [&](float v) {
        return wave.bottom - static_cast<int>(std::lround((std::clamp(v, -1.0f, 1.0f) + 1) / 2 * (wave.Height() - 1)));
    };
    for (int c = channels - 1; c >= 0; --c)
        for (int x = 0; x < wave.Width(); ++x) {
            const std::size_t a = static_cast<std::size_t>(x) * count / wave.Width();
            const std::size_t b = std::max(a + 1, static_cast<std::size_t>(x + 1) * count / wave.Width());
            const auto [lo, hi] =
                std::minmax_element(samples[c].begin() + a, samples[c].begin() + std::min<std::size_t>(b, count));
            canvas.Line(wave.left + x, level(*lo), wave.left + x, level(*hi), colors[c % 4]);
        }

    // Spectrogram of the first channel: one windowed transform per column, each row the strongest bin in it.
    const double nyquist = rate / 2.0;
    DrawAxes(canvas, spec, time, {0, nyquist, "Hz"});
    BlockPower spectrum(kFftSize, true);
    std::vector<float> block(kFftSize);
    std::vector<double> power;
    const double fullScale = spectrum.FullScale() * spectrum.FullScale();
    for (int x = 0; x < spec.Width(); ++x) {
        if (CaughtSignal()) return Interrupted(out + " was not written");
        const long long centre = static_cast<long long>((x + 0.5) * count / spec.Width());
        for (int i = 0; i < kFftSize; ++i) {
            const long long at = centre - kFftSize / 2 + i;
            block[i] = at >= 0 && at < static_cast<long long>(count) ? samples[0][static_cast<std::size_t>(at)] : 0.0f;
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
    if (const std::string failed = canvas.SavePng(output.Staging()); !failed.empty()) return Fail(failed);
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    char text[400];
    std::snprintf(text, sizeof text,
                  "wrote %s: %dx%d; waveform rows %d-%d; spectrogram rows %d-%d (%.0f Hz at the top, 0 Hz at the "
                  "bottom), columns %d-%d (%.3f s to %.3f s)",
                  out.c_str(), width, height, wave.top, wave.bottom, spec.top, spec.bottom, nyquist, spec.left,
                  spec.right, time.min, time.max);
    Report(quiet, text);
    return kExitDone;
}

}  // namespace cli
