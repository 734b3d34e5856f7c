// sonvey plot IN OUT.png [--from T --to T]: decodes IN and draws a waveform row and a spectrogram row (the
// project's own FFT, a Hann window per column) for each of its channels up to eight, with labelled time and
// frequency axes and a colour bar in dB.
#include "cli/commands/PlotCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/OutputFile.h"
#include "cli/plot/Canvas.h"
#include "cli/plot/SignalPicture.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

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

// The stretch drawn, in frames of the decoded tracks, the frames read around it for the transforms at its
// edges, and the picture's parts.
struct PlotPlan {
    int rate = 0, channels = 0, fileChannels = 0;
    DWORD first = 0, count = 0;
    DWORD readFirst = 0, readCount = 0;
    SignalLayout layout;
};

// Plans the picture of the decoded tracks; an empty text on success, else why there is nothing to draw.
std::string PlanPlot(const PlotOptions& o, const std::string& in, CTrackList& list, PlotPlan& plan) {
    if (!list.GetFirst()) return ShownName(in) + " holds no audio to draw";
    plan.rate = static_cast<int>(list.GetFirst()->dwSampleRate);
    plan.fileChannels = static_cast<int>(list.GetFirst()->dwChannels);
    plan.channels = std::min(8, plan.fileChannels);
    const DWORD total = list.GetTotalSampleSize();
    if (plan.rate <= 0 || plan.channels <= 0 || total == 0) return ShownName(in) + " holds no audio to draw";
    const double length = static_cast<double>(total) / plan.rate;
    const double start = o.from.value_or(0.0);
    if (std::string refused = StartPastEnd(start, length, in); !refused.empty()) return refused;
    const double end = o.to ? CutEnd(*o.to, length, static_cast<unsigned long>(plan.rate), in) : length;
    plan.first = static_cast<DWORD>(std::llround(start * plan.rate));
    plan.count = std::max<DWORD>(
        1, std::min<DWORD>(total - plan.first, static_cast<DWORD>(std::llround((end - start) * plan.rate))));
    // Half a transform's length on each side, where the file has it.
    const DWORD context = 1024;
    plan.readFirst = plan.first - std::min(plan.first, context);
    plan.readCount = std::min(total, plan.first + plan.count + context) - plan.readFirst;
    plan.layout = LayoutSignalPicture(o.width, o.height, plan.channels, start,
                                      start + static_cast<double>(plan.count) / plan.rate);
    return {};
}

// Where each part lies, for a reader of the picture: the rows of each channel's panels, top to bottom.
void ReportPlot(const PlotOptions& o, const PlotPlan& plan) {
    const SignalLayout& l = plan.layout;
    const auto rows = [](const std::vector<Panel>& panels) {
        std::string text;
        for (const Panel& p : panels)
            text += (text.empty() ? "" : ", ") + std::to_string(p.top) + "-" + std::to_string(p.bottom);
        return text;
    };
    std::string names;
    for (int c = 0; c < plan.channels; ++c) names += (c ? ", " : "") + ChannelName(plan.fileChannels, c);
    char text[400];
    std::snprintf(text, sizeof text,
                  " (%.0f Hz at the top, 0 Hz at the bottom), columns %d-%d (%.3f s to %.3f s); colour bar columns "
                  "%d-%d, rows %d-%d (0 dB at the top, %.0f dB at the bottom); channels ",
                  plan.rate / 2.0, l.spectra.front().left, l.spectra.front().right, l.time.min, l.time.max, l.bar.left,
                  l.bar.right, l.bar.top, l.bar.bottom, -kSpectrogramRangeDb);
    Report(o.quiet, "wrote " + o.out + ": " + std::to_string(o.width) + "x" + std::to_string(o.height) +
                        "; waveform rows " + rows(l.waves) + "; spectrogram rows " + rows(l.spectra) + text + names);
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

    SignalStretch stretch;
    stretch.rate = plan.rate;
    stretch.channels = plan.fileChannels;
    stretch.start = plan.layout.time.min;
    stretch.frames = plan.count;
    stretch.before = plan.first - plan.readFirst;
    stretch.samples = ReadFrames(*decoded.list, plan.readFirst, plan.readCount, plan.channels);
    Canvas canvas(options.width, options.height, {255, 255, 255});
    const std::string title = ShownName(in) + "  " + std::to_string(plan.rate) + " Hz, " +
                              std::to_string(plan.fileChannels) + (plan.fileChannels == 1 ? " channel" : " channels");
    if (!DrawSignalPicture(canvas, plan.layout, stretch, title, [] { return CaughtSignal(); }))
        return Interrupted(stopped);
    if (const std::string failed = canvas.SavePng(output.Staging()); !failed.empty()) return Fail(failed);
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    ReportPlot(options, plan);
    return kExitDone;
}

}  // namespace cli
