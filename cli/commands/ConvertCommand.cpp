// sonvey convert IN OUT, or sonvey convert IN... -d DIR --to FORMAT [-j N]: converts whole files through the
// facade, by the output's format: WAV through ConvertToWave, MP3 through ConvertToMP3, AAC, M4A and AMR
// through ConvertToAAC, every other written format by encoding a WAV file (the source itself, or the source converted
// to WAV first) with WaveConvert. A file of no format the facade opens (FLAC, Opus, a video with sound, ...) goes
// through the generic converter, which plays whatever the platform plays. A batch runs N conversions at a time, each
// with its own facade and temporary folder.
#include "cli/commands/ConvertCommand.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>

#include "cli/BitRate.h"
#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Formats.h"
#include "cli/OutputFile.h"
#include "cli/media/Describe.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

struct ConvertSettings {
    DWORD format = 0;
    DWORD bitRate = 128;  // the target record's dwBitRate
    DWORD limit = 0;      // hundredths of a second, 0: all
    bool rate44k = false;
    long steps = 0;
};

// The stepped MP3 conversion and the resampler keep process-wide state, so in a batch those conversions
// take turns.
std::mutex g_sharedStateLock;

// The route of a conversion that decodes to a WAV file first and encodes that (no format code of its own).
constexpr DWORD kThroughWave = 0;

// Why the generic converter gave nothing: its probe leaves no format for a file without sound.
std::string GenericFailure(const std::string& path, const CSoundFileInfo& source) {
    if (source.dwAudioFormat == 0) return NoAudioReason(path);
    return "the platform cannot play it (it has no decoder for this file)";
}

// The warning for an output that falls short of the input (see ShortfallWarning): the output `out` is
// probed and measured as info measures files. Empty when it says nothing.
std::string ConversionShortfall(const std::string& in, const CSoundFileInfo& source, const std::string& out,
                                const std::string& shownOut) {
    CAudioImport probe;
    CSoundFileInfo written;
    written.strFilePath = out;
    if (probe.OpenFile(out, &written) != 1) return {};
    return ShortfallWarning(shownOut, ReadFileLength(out, written).seconds, ShownName(in),
                            ReadFileLength(in, source).seconds);
}

// Converts `in` into `out` (a staging path) with the facade; an empty text on success, else the reason. A
// success whose output falls short of the input sets `warning` (naming the output `shownOut`).
std::string ConvertFile(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& in,
                        const std::string& out, const ConvertSettings& s, const std::string& shownOut,
                        std::string* warning) {
    TempFolder scratch(std::nullopt, "convert");
    if (scratch.Path().empty()) return "cannot make a temporary folder";
    std::unique_lock<std::mutex> shared(g_sharedStateLock, std::defer_lock);
    if (s.steps || s.rate44k) shared.lock();

    CSoundFileInfo source;
    source.strFilePath = in;
    source.strTempFolder = scratch.Path();
    source.dwAudioFormat = kNotOpened;
    // The facade opens the formats of its table; any other file goes to the generic converter by its format
    // code, which plays whatever the platform plays.
    const bool generic = !Opens(ExtensionOf(in));
    if (generic)
        source.dwAudioFormat = AF_CONVERT;
    else if (!facade.OpenFile(in, &source))
        return OpenFailure(in, source);
    if (stop) return "stopped";
    const bool fromWave = source.dwAudioFormat == AF_WAV;
    CSoundFileInfo target;
    target.dwAudioFormat = s.format;
    target.strFilePath = out;
    target.strTempFolder = scratch.Path();
    int result = 0;
    // The generic converter's MP3 route decodes to WAV first, which the MP3 encoder then takes.
    const DWORD route = generic && s.format == AF_MP3 ? kThroughWave : s.format;
    switch (route) {
    case AF_WAV:
        if (fromWave)
            return "it is a WAV file already (`sonvey resample` changes its rate and width, `sonvey save` its "
                   "rate and channels)";
        result =
            facade.ConvertToWave(&source, CString(out), wnd, s.limit, s.rate44k ? 1 : 0, static_cast<int>(s.steps));
        break;
    case AF_MP3:
        target.dwBitRate = s.bitRate;
        result = facade.ConvertToMP3(&source, &target, wnd, 0);
        if (result == 1 && !fromWave) {
            // The library's encode writes no tag; the source's tag, if it has one, is carried over here (the
            // tag library reads no WAV tags, and would search a whole WAV file for MPEG frames).
            CTamID3Tag tag;
            tag.LoadMp3(CString(in));
            tag.SaveMp3(CString(out), 1);
        }
        break;
    case AF_AAC:
    case AF_M4A:
    case AF_AMR:
        target.dwBitRate = s.bitRate;
        result = facade.ConvertToAAC(&source, &target, wnd, 0);
        break;
    default: {
        std::string wave = in;
        if (!fromWave) {
            wave = scratch.Path() + "/source.wav";
            if (facade.ConvertToWave(&source, CString(wave), wnd, 0, 0, 0) != 1) {
                if (stop) return "stopped";
                if (const std::string full = NoSpaceLeft({scratch.Path()}); !full.empty()) return full;
                return generic ? GenericFailure(in, source)
                               : "cannot decode it to WAV for the " + FormatName(s.format) + " encoder";
            }
            if (stop) return "stopped";
        }
        // Encoding a WAV file takes the bit rate in bit/s.
        if (s.format == AF_MP3) target.dwBitRate = s.bitRate * 1000;
        result = facade.WaveConvert(CString(wave), &target, wnd, 0);
        break;
    }
    }
    if (result != 1 && stop) return "stopped";
    // A write that failed for want of space says so, whichever step wrote.
    if (result != 1)
        if (const std::string full = NoSpaceLeft({out, scratch.Path()}); !full.empty()) return full;
    if (result != 1 && generic && route != kThroughWave) return GenericFailure(in, source);
    if (result != 1) return "the " + FormatName(s.format) + " conversion failed";
    if (!s.limit && warning) *warning = ConversionShortfall(in, source, out, shownOut);
    return {};
}

ConvertSettings ReadSettings(const Arguments& args, DWORD format) {
    ConvertSettings s;
    s.format = format;
    const bool toWave = format == AF_WAV;
    if (!toWave && (args.Has("limit") || args.Has("rate44k") || args.Has("steps")))
        throw UsageError{"--limit, --rate44k and --steps apply to WAV output"};
    if (args.Has("steps") && args.Has("rate44k")) throw UsageError{"--steps cannot be combined with --rate44k"};
    s.bitRate = BitRateOption(args, format);
    s.steps = args.Number("steps", 0, 1, 1000000);
    const std::optional<double> seconds = args.Seconds("limit");
    if (seconds && (*seconds <= 0 || *seconds > 42949672.0)) throw UsageError{"--limit must be a positive length"};
    s.limit = seconds ? static_cast<DWORD>(std::lround(*seconds * 100.0)) : 0u;
    s.rate44k = args.Has("rate44k");
    return s;
}

int ConvertOne(const Arguments& args) {
    if (args.Has("to")) throw UsageError{"--to is the format of a batch (-d DIR); standard output takes -t FORMAT"};
    const std::string& out = args.Positional()[1];
    const bool quiet = args.Has("quiet");
    const DWORD format = CheckedOutputFormat(out, args.Value("type"));
    const ConvertSettings settings = ReadSettings(args, format);
    StandardInput standardInput;
    OutputFile output(out, args.Has("overwrite"), TargetExtension(format));
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(args.Positional()[0], standardInput, output, &in, true);
        !refused.empty())
        return Fail(refused);

    std::string error, warning;
    RunJob("convert", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        error = ConvertFile(facade, wnd, stop, in, output.Staging(), settings, out, &warning);
        return error.empty() ? 1 : 0;
    });
    if (CaughtSignal()) return Interrupted(out + " was not written");
    if (!error.empty()) return Fail("cannot convert " + ShownName(in) + " to " + out + ": " + error);
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    if (!warning.empty()) Warn(warning);
    Report(quiet, "wrote " + out);
    return kExitDone;
}

int ConvertBatch(const Arguments& args) {
    if (!args.Has("dir") || !args.Has("to")) throw UsageError{"a batch takes both -d DIR and --to FORMAT"};
    const std::string dir = *args.Value("dir");
    std::string extension = *args.Value("to");
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    const DWORD format = TargetFormat("x." + extension);
    if (!format) throw UsageError{"cannot write '" + extension + "' files; written are " + WrittenExtensions()};
    const ConvertSettings settings = ReadSettings(args, format);
    const int parallel = static_cast<int>(args.Number("jobs", 1, 1, 64));
    const bool quiet = args.Has("quiet");
    std::error_code ec;
    if (!std::filesystem::is_directory(dir, ec)) return Fail("no such folder: " + dir + " (make it first)");

    const std::vector<std::string>& inputs = args.Positional();
    std::vector<std::unique_ptr<OutputFile>> outputs(inputs.size());
    std::vector<std::string> errors(inputs.size()), warnings(inputs.size());
    std::vector<std::size_t> runnable;
    int failed = 0;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string out = (std::filesystem::path(dir) / std::filesystem::path(inputs[i]).stem()).string() + "." +
                                TargetExtension(format);
        for (std::size_t k = 0; k < i && errors[i].empty(); ++k)
            if (outputs[k] && outputs[k]->Path() == out)
                errors[i] = "its output " + out + " is also " + inputs[k] + "'s";
        if (errors[i].empty()) errors[i] = CheckInput(inputs[i], true);
        outputs[i] = std::make_unique<OutputFile>(out, args.Has("overwrite"));
        if (errors[i].empty()) errors[i] = outputs[i]->Prepare(inputs[i]);
        if (errors[i].empty()) {
            runnable.push_back(i);
        } else {
            Fail("cannot convert " + inputs[i] + ": " + errors[i]);
            ++failed;
        }
    }

    std::vector<Job> jobs;
    for (const std::size_t i : runnable)
        jobs.push_back([&, i](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
            errors[i] = ConvertFile(facade, wnd, stop, inputs[i], outputs[i]->Staging(), settings, outputs[i]->Path(),
                                    &warnings[i]);
            return errors[i].empty() ? 1 : 0;
        });
    const auto started = std::chrono::steady_clock::now();
    JobSettings job;
    job.label = "convert";
    job.quiet = quiet;
    job.parallel = parallel;
    int done = 0;
    job.finished = [&](std::size_t index, int) {
        const std::size_t i = runnable[index];
        if (CaughtSignal()) return;
        if (errors[i].empty()) errors[i] = outputs[i]->Commit();
        if (errors[i].empty()) {
            ++done;
            Report(quiet, "converted " + inputs[i] + " -> " + outputs[i]->Path());
            if (!warnings[i].empty()) Warn(warnings[i]);
        } else {
            ++failed;
            Fail("cannot convert " + inputs[i] + ": " + errors[i]);
        }
    };
    RunJobs(jobs, job);
    if (CaughtSignal())
        return Interrupted(std::to_string(done) + " of " + std::to_string(inputs.size()) +
                           " files converted before the stop");
    char text[160];
    std::snprintf(text, sizeof text, "converted %d of %zu files (%d failed) in %.2f s", done, inputs.size(), failed,
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    Report(quiet, text);
    return failed ? kExitFailed : kExitDone;
}

}  // namespace

int RunConvert(const Arguments& args) {
    const bool batch = args.Has("dir") || args.Has("jobs");
    if (batch) {
        if (args.Has("type")) throw UsageError{"-t is for standard output, --to for a batch"};
        if (args.Positional().empty()) throw UsageError{"a batch takes at least one IN"};
        return ConvertBatch(args);
    }
    if (args.Positional().size() != 2) throw UsageError{"convert takes IN and OUT (or IN... -d DIR --to FORMAT)"};
    return ConvertOne(args);
}

}  // namespace cli
