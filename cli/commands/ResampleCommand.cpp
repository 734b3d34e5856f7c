// sonvey resample IN.wav OUT.wav --rate HZ [--bits 8|16|24] [--dither tpdf|shaped | --no-dither] [--plot OUT.png]:
// converts a PCM WAV file to another sample rate (and width) with the library's FFT-based converter, keeping its
// channel count; a narrower output is dithered unless --no-dither says not to. The
// converter is not a codec of the facade and has no stop request, so its job is one a signal cannot stop:
// a signal removes the temporary files and ends the program, leaving the worker to the end of the process.
#include "cli/commands/ResampleCommand.h"

#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/OutputFile.h"
#include "cli/media/WaveFile.h"
#include "cli/plot/ResponsePlot.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

struct ResampleOptions {
    std::string in, out;
    bool quiet = false, overwrite = false;
    long rate = 0;
    long bits = 0;                       // 0: by the source's width
    int dither = RESAMPLER_DITHER_TPDF;  // where the width is reduced, as sox does
    std::optional<std::string> plot;
};

ResampleOptions ParseOptions(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"resample takes IN.wav and OUT.wav"};
    if (!args.Has("rate")) throw UsageError{"--rate is required"};
    ResampleOptions o;
    o.rate = args.Number("rate", 0, 1000, 1000000);
    o.bits = args.Number("bits", 0, 1, 64);
    if (args.Has("bits") && o.bits != 8 && o.bits != 16 && o.bits != 24)
        throw UsageError{"the converter writes 8, 16 or 24 bits, not " + std::to_string(o.bits)};
    o.in = args.Positional()[0];
    o.out = args.Positional()[1];
    o.quiet = args.Has("quiet");
    o.overwrite = args.Has("overwrite");
    if (args.Has("no-dither") && args.Has("dither")) throw UsageError{"--dither and --no-dither contradict each other"};
    if (args.Has("no-dither")) o.dither = RESAMPLER_DITHER_NONE;
    if (const std::optional<std::string> kind = args.Value("dither")) {
        if (*kind == "shaped")
            o.dither = RESAMPLER_DITHER_SHAPED;
        else if (*kind != "tpdf")
            throw UsageError{"--dither is tpdf or shaped, not '" + *kind + "'"};
    }
    o.plot = args.Value("plot");
    if (o.plot && (o.plot->size() < 5 || o.plot->substr(o.plot->size() - 4) != ".png"))
        throw UsageError{"--plot names a .png file"};
    return o;
}

// Reads the format of the file `in` (shown as `shown`) into `source`; an empty text when the converter
// reads it, else the refusal.
std::string CheckSource(const std::string& in, const std::string& shown, WaveFormat& source) {
    if (std::string missing = NotAFile(in); !missing.empty()) return missing;
    if (!ReadWaveFormat(in, source) || source.channels == 0)
        return shown +
               " is not a WAV file; the converter reads PCM WAV files (`sonvey convert IN OUT.wav` "
               "makes one)";
    if (source.tag != 1 && source.tag != 3)
        return shown + " is neither integer PCM nor float (format tag " + std::to_string(source.tag) +
               "); the converter reads integer PCM of 8 to 32 bits and float of 32 or 64 bits (`sonvey save "
               "IN OUT.wav` writes 16-bit)";
    if (source.tag == 3 && source.bits != 32 && source.bits != 64)
        return shown + " has " + std::to_string(source.bits) + "-bit float samples; the converter reads 32 or 64";
    if (source.tag == 1 && (source.bits < 8 || source.bits > 32 || source.bits % 8 != 0))
        return shown + " has " + std::to_string(source.bits) + "-bit samples; the converter reads 8, 16, 24 or 32";
    return {};
}

// The width that comes out, said before the work starts where the user did not choose it.
unsigned PlanWidth(const ResampleOptions& o, const std::string& shown, const WaveFormat& source) {
    if (!o.bits && source.bits >= 32)
        Note(o.quiet,
             shown + " has " + std::to_string(source.bits) + "-bit samples; the converter writes them with 24 bits");
    if (!o.bits && source.bits == 8)
        Note(o.quiet, shown + " has 8-bit samples; the converter writes them with 16 bits");
    return o.bits ? static_cast<unsigned>(o.bits) : source.bits <= 16 ? 16u : 24u;
}

// The bar starts at 0 and ends at 1000 around the converter's own messages.
int ResampleWithProgress(const std::string& in, const std::string& out, int rate, int channels, int bytes, int dither,
                         bool quiet) {
    return RunJob(
        "resample", quiet,
        [&](CAudioImport&, CWnd* wnd, const std::atomic<bool>&) {
            if (wnd) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 0);
            CWaveResampler resampler;
            resampler.SetHostWindow(wnd);
            // The dither is the process's; the response plot's conversions measure the filter alone.
            CWaveResampler::SetDither(dither);
            const int result = resampler.ResampleFile(CString(in), CString(out), rate, channels, bytes);
            CWaveResampler::SetDither(RESAMPLER_DITHER_NONE);
            if (wnd && result == 1) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 1000);
            return result;
        },
        false);
}

// Converts `in` into `staging`; an empty text when it did (or a signal came), else the failure.
std::string Resample(const ResampleOptions& o, const std::string& in, const std::string& shown,
                     const WaveFormat& source, unsigned bits, const std::string& staging) {
    // The converter takes the first chunk as the fmt chunk: other layouts go through a copy of the samples
    // behind a 44-byte header.
    std::optional<TempFolder> plain;
    std::string sourcePath = in;
    if (!source.plainHeader) {
        plain.emplace(std::nullopt, "resample");
        sourcePath = plain->Path() + "/plain.wav";
        if (plain->Path().empty() || !WritePlainCopy(in, source, sourcePath))
            return "cannot copy the samples of " + shown + " behind a plain header for the converter";
    }
    const int result =
        ResampleWithProgress(sourcePath, staging, static_cast<int>(o.rate), static_cast<int>(source.channels),
                             static_cast<int>(bits / 8), o.dither, o.quiet);
    if (result == 1 || CaughtSignal()) return {};
    if (const std::string full = NoSpaceLeft({staging}); !full.empty()) return "cannot resample " + shown + ": " + full;
    return "cannot resample " + shown + " from " + std::to_string(source.rate) + " Hz to " + std::to_string(o.rate) +
           " Hz: the converter refused the ratio of the two rates, or the file could "
           "not be read or written (common rates "
           "such as 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 and 192000 Hz convert)";
}

// Moves the converted file into place and reports what it holds; an empty text on success, else the failure.
std::string ReportResampled(const ResampleOptions& o, const WaveFormat& source, OutputFile& output) {
    // Read back before the commit: OUT may be a FIFO or a device, which cannot be read back.
    WaveFormat written;
    ReadWaveFormat(output.Staging(), written);
    if (std::string failed = output.Commit(); !failed.empty()) return failed;
    char text[200];
    std::snprintf(text, sizeof text, "wrote %s: %u Hz, %u channel(s), %u bits, %llu frames (from %u Hz, %u bits)",
                  o.out.c_str(), written.rate, written.channels, written.bits,
                  static_cast<unsigned long long>(written.blockAlign ? written.dataSize / written.blockAlign : 0),
                  source.rate, source.bits);
    Report(o.quiet, text);
    return {};
}

// Measures the same conversion on test signals and draws its magnitude response into `picture`.
int DrawResponse(const ResampleOptions& o, const WaveFormat& source, OutputFile& picture) {
    TempFolder scratch(std::nullopt, "response");
    if (scratch.Path().empty()) return Fail("cannot make a temporary folder");
    std::string error, summary;
    RunJob(
        "response", o.quiet,
        [&](CAudioImport&, CWnd*, const std::atomic<bool>&) {
            error = PlotResponse(static_cast<int>(source.rate), static_cast<int>(o.rate), scratch.Path(),
                                 picture.Staging(), &summary);
            return error.empty() ? 1 : 0;
        },
        false);
    if (CaughtSignal()) return Interrupted(*o.plot + " was not written");
    if (error.empty()) error = picture.Commit();
    if (!error.empty()) return Fail("cannot draw the response: " + error);
    Report(o.quiet, "wrote " + *o.plot + ": " + summary);
    return kExitDone;
}

}  // namespace

int RunResample(const Arguments& args) {
    const ResampleOptions options = ParseOptions(args);
    StandardInput standardInput;
    std::string unread;
    const std::string in = standardInput.Resolve(options.in, &unread);
    if (in.empty()) return Fail(unread);
    const std::string shown = ShownName(in);
    WaveFormat source;
    if (const std::string refused = CheckSource(in, shown, source); !refused.empty()) return Fail(refused);
    if (source.rate != static_cast<unsigned long>(options.rate) &&
        source.channels > static_cast<unsigned>(CWaveResampler::kMaxRateChannels))
        return Fail(shown + " has " + std::to_string(source.channels) +
                    " channels; the converter changes the rate of " + std::to_string(CWaveResampler::kMaxRateChannels) +
                    " channels at most (each takes about 6 MB of filter buffers)");
    OutputFile output(options.out, options.overwrite, "wav");
    if (const std::string refused = output.Prepare(in); !refused.empty()) return Fail(refused);
    std::optional<OutputFile> picture;
    if (options.plot) {
        picture.emplace(*options.plot, options.overwrite);
        if (const std::string refused = picture->Prepare(); !refused.empty()) return Fail(refused);
    }
    const unsigned bits = PlanWidth(options, shown, source);

    const std::string failed = Resample(options, in, shown, source, bits, output.Staging());
    if (CaughtSignal()) return Interrupted(options.out + " was not written");
    if (!failed.empty()) return Fail(failed);
    if (const std::string unreported = ReportResampled(options, source, output); !unreported.empty())
        return Fail(unreported);
    return picture ? DrawResponse(options, source, *picture) : kExitDone;
}

}  // namespace cli
