#include "cli/plot/SignalPicture.h"

#include <algorithm>
#include <cmath>

#include "cli/plot/BlockPower.h"

namespace cli {

namespace {

constexpr int kFftSize = 2048;
const Rgb kInk{40, 40, 40};
const Rgb kWaveColor{30, 80, 200};
// Rows lower than this keep their ticks without labels, which would run into the next row's.
constexpr int kLabelledRowHeight = 40;

// The panel's name in its top left corner, on a white ground that keeps it readable over the drawing.
void DrawRowName(Canvas& canvas, const Panel& panel, const std::string& name) {
    const int width = Canvas::TextWidth(name);
    canvas.Fill(panel.left + 1, panel.top + 1, panel.left + width + 6, panel.top + 12, {255, 255, 255});
    canvas.Text(panel.left + 4, panel.top + 3, name, kInk);
}

void DrawBox(Canvas& canvas, const Panel& panel) {
    canvas.Line(panel.left, panel.top, panel.right, panel.top, kInk);
    canvas.Line(panel.left, panel.bottom, panel.right, panel.bottom, kInk);
    canvas.Line(panel.left, panel.top, panel.left, panel.bottom, kInk);
    canvas.Line(panel.right, panel.top, panel.right, panel.bottom, kInk);
}

// The least and greatest sample of each column.
void DrawWaveform(Canvas& canvas, const Panel& wave, const std::vector<float>& samples, long long from,
                  long long count) {
    const auto level = [&](float v) {
        return wave.bottom - static_cast<int>(std::lround((std::clamp(v, -1.0f, 1.0f) + 1) / 2 * (wave.Height() - 1)));
    };
    for (int x = 0; x < wave.Width(); ++x) {
        const long long a = x * count / wave.Width();
        const long long b = std::min(count, std::max(a + 1, (x + 1) * count / wave.Width()));
        const auto [lo, hi] = std::minmax_element(samples.begin() + from + a, samples.begin() + from + b);
        canvas.Line(wave.left + x, level(*lo), wave.left + x, level(*hi), kWaveColor);
    }
}

// One Hann-windowed transform per column, each row the strongest bin in its band. The block of a column is
// centred on it where the samples reach that far, and moved inward at the ends of the file, so that every
// block holds sound only; a file shorter than a block gets one window over all of it. False when stopped.
bool DrawSpectrogram(Canvas& canvas, const Panel& spec, const SignalStretch& stretch, const std::vector<float>& samples,
                     const std::function<bool()>& stopped) {
    const double nyquist = stretch.rate / 2.0;
    BlockPower spectrum(kFftSize, true);
    std::vector<double> power;
    const long long available = static_cast<long long>(samples.size());
    const int length = static_cast<int>(std::min<long long>(kFftSize, available));
    std::vector<float> block(kFftSize, 0.0f);
    const double fullScale = spectrum.FullScale(length) * spectrum.FullScale(length);
    for (int x = 0; x < spec.Width(); ++x) {
        if (stopped()) return false;
        const long long centre = stretch.before + static_cast<long long>((x + 0.5) * stretch.frames / spec.Width());
        const long long first = std::clamp<long long>(centre - length / 2, 0, available - length);
        std::copy_n(samples.begin() + first, length, block.begin());
        spectrum.Power(block.data(), power, length);
        for (int row = 0; row < spec.Height(); ++row) {
            // Row 0 is the top (the half rate); each row covers a band of bins.
            const double hiHz = nyquist * (spec.Height() - row) / spec.Height();
            const double loHz = nyquist * (spec.Height() - row - 1) / spec.Height();
            const int k0 = static_cast<int>(std::floor(loHz / nyquist * (kFftSize / 2)));
            const int k1 =
                std::max(k0, std::min(static_cast<int>(std::floor(hiHz / nyquist * (kFftSize / 2))), kFftSize / 2));
            double strongest = 0;
            for (int k = k0; k <= k1; ++k) strongest = std::max(strongest, power[k]);
            const double db = 10 * std::log10(strongest / fullScale + 1e-30);
            canvas.Set(spec.left + x, spec.top + row, HeatColor((db + kSpectrogramRangeDb) / kSpectrogramRangeDb));
        }
    }
    return true;
}

// The colour bar: each row the colour of its level, labelled in dB on its right.
void DrawColourBar(Canvas& canvas, const Panel& bar) {
    for (int y = bar.top; y <= bar.bottom; ++y)
        canvas.Line(bar.left, y, bar.right, y, HeatColor(static_cast<double>(bar.bottom - y) / (bar.Height() - 1)));
    DrawBox(canvas, bar);
    const double step = TickStep(kSpectrogramRangeDb, std::max(2, bar.Height() / 40));
    for (double db = 0; db >= -kSpectrogramRangeDb - 1e-9; db -= step) {
        const int y = bar.top + static_cast<int>(std::lround(-db / kSpectrogramRangeDb * (bar.Height() - 1)));
        canvas.Line(bar.right, y, bar.right + 3, y, kInk);
        canvas.Text(bar.right + 6, y - 3, TickLabel(db, step, "dB"), kInk);
    }
    canvas.Text(bar.left, bar.top - 12, "dB", kInk);
}

// `count` rows from `top` to `bottom` with gaps between them.
std::vector<Panel> StackRows(int left, int right, int top, int bottom, int count) {
    const int height = bottom - top + 1;
    const int gap = count > 1 ? std::clamp(height / (8 * count), 1, 8) : 0;
    const int row = std::max(1, (height - gap * (count - 1)) / count);
    std::vector<Panel> rows;
    for (int i = 0; i < count; ++i) {
        const int rowTop = top + i * (row + gap);
        rows.push_back({left, rowTop, right, i + 1 == count ? bottom : rowTop + row - 1});
    }
    return rows;
}

}  // namespace

std::string ChannelName(int channels, int index) {
    static const char* const kNames[9][8] = {
        {},
        {"mono"},
        {"left", "right"},
        {"front left", "front right", "front centre"},
        {"front left", "front right", "back left", "back right"},
        {"front left", "front right", "front centre", "back left", "back right"},
        {"front left", "front right", "front centre", "low frequency", "back left", "back right"},
        {"front left", "front right", "front centre", "low frequency", "back centre", "side left", "side right"},
        {"front left", "front right", "front centre", "low frequency", "back left", "back right", "side left",
         "side right"},
    };
    if (channels >= 1 && channels <= 8 && index >= 0 && index < channels) return kNames[channels][index];
    return "channel " + std::to_string(index + 1);
}

SignalLayout LayoutSignalPicture(int width, int height, int channels, double start, double end) {
    SignalLayout layout;
    const int left = 70, right = width - 90, top = 36, bottom = height - 40;
    // The waveforms take a third of the height, the spectrograms the rest; the time labels of the waveforms
    // stand in the gap between the two.
    const int gap = 34;
    const int waveBottom = top + (bottom - top - gap) * 35 / 100;
    layout.waves = StackRows(left, right, top, waveBottom, channels);
    layout.spectra = StackRows(left, right, waveBottom + gap, bottom, channels);
    layout.bar = {right + 18, layout.spectra.front().top, right + 32, bottom};
    layout.time = {start, end, "s"};
    return layout;
}

bool DrawSignalPicture(Canvas& canvas, const SignalLayout& layout, const SignalStretch& stretch,
                       const std::string& title, const std::function<bool()>& stopped) {
    canvas.Text(layout.waves.front().left, 8, title, {0, 0, 0}, 2);
    const int channels = static_cast<int>(layout.waves.size());
    const Axis amplitude{-1, 1, ""}, frequency{0, stretch.rate / 2.0, "Hz"};
    for (int c = 0; c < channels; ++c) {
        const Panel& wave = layout.waves[c];
        const bool last = c + 1 == channels;
        DrawAxes(canvas, wave, layout.time, amplitude,
                 {.x = last, .y = wave.Height() >= kLabelledRowHeight, .yUnit = c == 0});
        DrawWaveform(canvas, wave, stretch.samples[c], stretch.before, stretch.frames);
        DrawBox(canvas, wave);
        DrawRowName(canvas, wave, ChannelName(stretch.channels, c));
    }
    for (int c = 0; c < channels; ++c) {
        const Panel& spec = layout.spectra[c];
        DrawAxes(canvas, spec, layout.time, frequency,
                 {.x = c + 1 == channels, .y = spec.Height() >= kLabelledRowHeight, .yUnit = c == 0});
        if (!DrawSpectrogram(canvas, spec, stretch, stretch.samples[c], stopped)) return false;
        // The box again, over the spectrogram's edge columns and rows.
        DrawBox(canvas, spec);
        DrawRowName(canvas, spec, ChannelName(stretch.channels, c));
    }
    DrawColourBar(canvas, layout.bar);
    return true;
}

}  // namespace cli
