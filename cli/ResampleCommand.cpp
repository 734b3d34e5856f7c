// sonvey resample IN.wav OUT.wav --rate HZ [--bits 8|16|24] [--plot OUT.png]: converts a PCM WAV file to
// another sample rate (and width) with the library's FFT-based converter, keeping its channel count. The
// converter is not a codec of the facade and has no stop request, so its job is one a signal cannot stop:
// a signal removes the temporary files and ends the program, leaving the worker to the end of the process.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/HostWindow.h"
#include "cli/OutputFile.h"
#include "cli/ResponsePlot.h"
#include "cli/Signals.h"
#include "cli/StandardStreams.h"
#include "cli/WaveFile.h"

namespace cli {

namespace {

// The bar starts at 0 and ends at 1000 around the converter's own messages.
int ResampleWithProgress(const std::string& in, const std::string& out, int rate, int channels, int bytes, bool quiet) {
    return RunJob(
        "resample", quiet,
        [&](CAudioImport&, CWnd* wnd, const std::atomic<bool>&) {
            if (wnd) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 0);
            CWaveResampler resampler;
            resampler.SetHostWindow(wnd);
            const int result = resampler.ResampleFile(CString(in), CString(out), rate, channels, bytes);
            if (wnd && result == 1) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 1000);
            return result;
        },
        false);
}

}  // namespace

int RunResample(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"resample takes IN.wav and OUT.wav"};
    if (!args.Has("rate")) throw UsageError{"--rate is required"};
    const long rate = args.Number("rate", 0, 1000, 1000000);
    const long bits = args.Number("bits", 0, 1, 64);
    if (args.Has("bits") && bits != 8 && bits != 16 && bits != 24)
        throw UsageError{"the converter writes 8, 16 or 24 bits, not " + std::to_string(bits)};
    const std::string& out = args.Positional()[1];
    const bool quiet = args.Has("quiet");
    const std::optional<std::string> plot = args.Value("plot");
    if (plot && (plot->size() < 5 || plot->substr(plot->size() - 4) != ".png"))
        throw UsageError{"--plot names a .png file"};

    StandardInput standardInput;
    std::string unread;
    const std::string in = standardInput.Resolve(args.Positional()[0], &unread);
    if (in.empty()) return Fail(unread);
    const std::string shown = ShownName(in);
    if (std::string missing = NotAFile(in); !missing.empty()) return Fail(missing);
    WaveFormat source;
    if (!ReadWaveFormat(in, source) || source.channels == 0)
        return Fail(shown +
                    " is not a WAV file; the converter reads PCM WAV files (`sonvey convert IN OUT.wav` "
                    "makes one)");
    if (source.tag != 1 && source.tag != 3)
        return Fail(shown + " is neither integer PCM nor float (format tag " + std::to_string(source.tag) +
                    "); the converter reads integer PCM of 8 to 32 bits and float of 32 or 64 bits (`sonvey save "
                    "IN OUT.wav` writes 16-bit)");
    if (source.tag == 3 && source.bits != 32 && source.bits != 64)
        return Fail(shown + " has " + std::to_string(source.bits) + "-bit float samples; the converter reads 32 or 64");
    if (source.tag == 1 && (source.bits < 8 || source.bits > 32 || source.bits % 8 != 0))
        return Fail(shown + " has " + std::to_string(source.bits) +
                    "-bit samples; the converter reads 8, 16, 24 or 32");
    if (source.rate != static_cast<unsigned long>(rate) && source.channels > CWaveResampler::kMaxRateChannels)
        return Fail(shown + " has " + std::to_string(source.channels) +
                    " channels; the converter changes the rate of " + std::to_string(CWaveResampler::kMaxRateChannels) +
                    " channels at most (each takes about 6 MB of filter buffers)");
    OutputFile output(out, args.Has("overwrite"), "wav");
    if (const std::string refused = output.Prepare(in); !refused.empty()) return Fail(refused);
    std::optional<OutputFile> picture;
    if (plot) {
        picture.emplace(*plot, args.Has("overwrite"));
        if (const std::string refused = picture->Prepare(); !refused.empty()) return Fail(refused);
    }
    // Said before the work starts: what width comes out.
    const unsigned outBits = bits ? static_cast<unsigned>(bits) : source.bits <= 16 ? 16u : 24u;
    if (!bits && source.bits >= 32)
        Note(quiet,
             shown + " has " + std::to_string(source.bits) + "-bit samples; the converter writes them with 24 bits");
    if (!bits && source.bits == 8) Note(quiet, shown + " has 8-bit samples; the converter writes them with 16 bits");

    // The converter takes the first chunk as the fmt chunk: other layouts go through a copy of the samples
    // behind a 44-byte header.
    std::optional<TempFolder> plain;
    std::string sourcePath = in;
    if (!source.plainHeader) {
        plain.emplace(std::nullopt, "resample");
        sourcePath = plain->Path() + "/plain.wav";
        if (plain->Path().empty() || !WritePlainCopy(in, source, sourcePath))
            return Fail("cannot copy the samples of " + shown + " behind a plain header for the converter");
    }
    const int result = ResampleWithProgress(sourcePath, output.Staging(), static_cast<int>(rate),
                                            static_cast<int>(source.channels), static_cast<int>(outBits / 8), quiet);
    if (CaughtSignal()) return Interrupted(out + " was not written");
    if (const std::string full = result != 1 ? NoSpaceLeft({output.Staging()}) : std::string(); !full.empty())
        return Fail("cannot resample " + shown + ": " + full);
    if (result != 1)
        return Fail("cannot resample " + shown + " from " + std::to_string(source.rate) + " Hz to " +
                    std::to_string(rate) +
                    " Hz: the converter refused the ratio of the two rates, or the file could "
                    "not be read or written (common rates "
                    "such as 8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000 and 192000 Hz convert)");
    // Read back before the commit: OUT may be a FIFO or a device, which cannot be read back.
    WaveFormat written;
    ReadWaveFormat(output.Staging(), written);
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    char text[200];
    std::snprintf(text, sizeof text, "wrote %s: %u Hz, %u channel(s), %u bits, %llu frames (from %u Hz, %u bits)",
                  out.c_str(), written.rate, written.channels, written.bits,
                  static_cast<unsigned long long>(written.blockAlign ? written.dataSize / written.blockAlign : 0),
                  source.rate, source.bits);
    Report(quiet, text);

    if (plot) {
        TempFolder scratch(std::nullopt, "response");
        if (scratch.Path().empty()) return Fail("cannot make a temporary folder");
        std::string error, summary;
        RunJob(
            "response", quiet,
            [&](CAudioImport&, CWnd*, const std::atomic<bool>&) {
                error = PlotResponse(static_cast<int>(source.rate), static_cast<int>(rate), scratch.Path(),
                                     picture->Staging(), &summary);
                return error.empty() ? 1 : 0;
            },
            false);
        if (CaughtSignal()) return Interrupted(*plot + " was not written");
        if (error.empty()) error = picture->Commit();
        if (!error.empty()) return Fail("cannot draw the response: " + error);
        Report(quiet, "wrote " + *plot + ": " + summary);
    }
    return kExitDone;
}

}  // namespace cli
