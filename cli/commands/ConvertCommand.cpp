// sonvey convert IN OUT, or sonvey convert IN... -d DIR --to FORMAT [-j N]: converts whole files through the
// facade, by the output's format: WAV through ConvertToWave, MP3 through ConvertToMP3, AAC, M4A and AMR
// through ConvertToAAC, every other written format by encoding a WAV file (the source itself, or the source converted
// to WAV first) with WaveConvert. A file of no format the facade opens (Opus, a video with sound, ...) goes
// through the generic converter, which plays whatever the platform plays. A batch runs N conversions at a time, each
// with its own facade and temporary folder; with -r the files under each input folder, their tree kept under the
// output folder, and with --name each output named from its input's tags (ConvertCommandNames). A batch may come
// from a manifest (whose lines may cut, as a single conversion's --from/--to does), run a shard of its jobs, skip the
// jobs a re-run finds complete (-n) and record each job in a results manifest (cli/batch).
#include "cli/commands/ConvertCommand.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "cli/BitRate.h"
#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Formats.h"
#include "cli/OutputFile.h"
#include "cli/TagOptions.h"
#include "cli/batch/Manifest.h"
#include "cli/batch/ResultsFile.h"
#include "cli/batch/Resume.h"
#include "cli/batch/Shard.h"
#include "cli/batch/WrittenFile.h"
#include "cli/commands/ConvertCommandNames.h"
#include "cli/commands/SaveCommand.h"
#include "cli/media/Describe.h"
#include "cli/media/FileContent.h"
#include "cli/media/ReadOnlyFile.h"
#include "cli/media/WaveFile.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace {

struct ConvertSettings {
    DWORD format = 0;
    DWORD bitRate = 128;            // the target record's dwBitRate
    DWORD rateMode = MP3_RATE_CBR;  // its dwReserved: how MP3 output spends the bits
    DWORD limit = 0;                // hundredths of a second, 0: all
    bool rate44k = false;
    long steps = 0;
    TagOptions tags;                 // what the output's tags are
    std::optional<double> from, to;  // the stretch kept, in seconds: a cut, made as `sonvey save` makes it
    bool Cuts() const { return from || to; }
};

// The stepped MP3 conversion and the resampler keep process-wide state, so in a batch those conversions
// take turns.
std::mutex g_sharedStateLock;

// The warning for an output that falls short of the input (see ShortfallWarning), the output measured as
// info measures files. Empty when it says nothing.
std::string ConversionShortfall(const std::string& in, const CSoundFileInfo& source, const WrittenFile& written,
                                const std::string& shownOut) {
    if (!written.described) return {};
    return ShortfallWarning(shownOut, written.seconds, ShownName(in), ReadFileLength(in, source).seconds);
}

// What a WAV or FLAC output of `in` holds where the source is wider: a FLAC file that the FLAC codec takes
// (named .flac) keeps its width, but FLAC samples in a file that goes to the generic converter (under another
// name) come out of it as 16-bit ones, so a 24-bit source there is said to be written as 16-bit.
// Empty when there is nothing to say (another format, a source the FLAC codec reads, one of 16 bits or fewer,
// or one whose width its first bytes do not tell; a pipe is not read ahead).
std::string WidthNote(const std::string& in, const std::string& shownOut, DWORD format) {
    std::error_code ec;
    if ((format != AF_WAV && format != AF_FLAC) || !std::filesystem::is_regular_file(in, ec) || ClaimedByCodec(in))
        return {};
    const unsigned bits = FlacSampleBits(FileHead(in, 22));
    if (bits <= 16) return {};
    const std::string width = std::to_string(bits) + "-bit";
    return ShownName(in) + " has " + width + " samples; the platform's converter gives 16-bit ones, so " + shownOut +
           " is written as 16-bit";
}

// How a conversion goes, by the output's format: the facade's call for it, or a WAV file encoded.
enum class Route { ToWave, ToMp3, ToCompressed, ThroughWave };

Route PlanRoute(DWORD format, bool generic) {
    switch (format) {
    case AF_WAV: return Route::ToWave;
    // The generic converter's MP3 route decodes to WAV first, which the MP3 encoder then takes.
    case AF_MP3: return generic ? Route::ThroughWave : Route::ToMp3;
    case AF_AAC:
    case AF_M4A:
    case AF_AMR: return Route::ToCompressed;
    default: return Route::ThroughWave;
    }
}

// One conversion's source, opened: the facade opens the formats of its table; any other file goes to the
// generic converter by its format code, which plays whatever the platform plays.
struct ConvertSource {
    CSoundFileInfo info;
    bool generic = false;
    bool fromWave = false;  // opened as a WAV file
};

// Opens `in` into `source`; an empty text on success, else the reason.
std::string OpenSource(CAudioImport& facade, const std::string& in, const std::string& scratch, ConvertSource& source) {
    source.info.strFilePath = in;
    source.info.strTempFolder = scratch;
    source.info.dwAudioFormat = kNotOpened;
    source.generic = !ClaimedByCodec(in);
    if (source.generic)
        source.info.dwAudioFormat = AF_CONVERT;
    else if (!facade.OpenFile(in, &source.info))
        return OpenFailure(in, source.info);
    source.fromWave = source.info.dwAudioFormat == AF_WAV;
    return {};
}

// The MP3 route. The library's encode writes no tag; the source's tag, if it has one, is carried over here
// whole, unless the tags are not carried (the tag library reads no WAV tags, and would search a whole WAV file
// for MPEG frames). CarryTags then sets the common fields of every kind of source over it.
int ConvertToMp3(CAudioImport& facade, CWnd* wnd, ConvertSource& source, CSoundFileInfo& target, const std::string& in,
                 const std::string& out, bool carry) {
    const int result = facade.ConvertToMP3(&source.info, &target, wnd, 0);
    if (result == 1 && carry && !source.fromWave) {
        CTamID3Tag tag;
        tag.LoadMp3(CString(in));
        tag.SaveMp3(CString(out), 1);
    }
    return result;
}

// The route through a WAV file: the source itself, or the source converted to WAV in `scratch` first, encoded
// with WaveConvert. Sets `failed` when the decode to WAV failed.
int ConvertThroughWave(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& in,
                       ConvertSource& source, CSoundFileInfo& target, const ConvertSettings& s,
                       const std::string& scratch, std::string& failed) {
    std::string wave = in;
    if (!source.fromWave) {
        wave = scratch + "/source.wav";
        if (facade.ConvertToWave(&source.info, CString(wave), wnd, 0, 0, 0) != 1) {
            if (stop)
                failed = "stopped";
            else if (const std::string full = NoSpaceLeft({scratch}); !full.empty())
                failed = full;
            else
                failed = source.generic ? ConverterFailure(in, source.info)
                                        : "cannot decode it to WAV for the " + FormatName(s.format) + " encoder";
            return 0;
        }
        if (stop) {
            failed = "stopped";
            return 0;
        }
    }
    // Encoding a WAV file takes the bit rate in bit/s for MP3, in kbit/s for Opus.
    if (s.format == AF_MP3) target.dwBitRate = s.bitRate * 1000;
    if (s.format == AF_OPUS) target.dwBitRate = s.bitRate;
    return facade.WaveConvert(CString(wave), &target, wnd, 0);
}

// The WAV route at 44100 Hz: the source converted to WAV at its own rate, then, where that is not 44100 Hz,
// resampled to it with the library's converter at the decode's width (the codecs decode at the source's
// rate; a 24-bit FLAC file to 24 bits). 1 or 0; `failed` says why the second step failed (empty when the
// decode did).
int ConvertToWave44k(CAudioImport& facade, CWnd* wnd, ConvertSource& source, const std::string& out,
                     const ConvertSettings& s, const std::string& scratch, std::string& failed) {
    constexpr unsigned kRate = 44100;
    // A source whose record gives 44100 Hz (in full) is decoded into the output, with no second step.
    const DWORD recorded = source.info.wfx.nSamplesPerSec ? source.info.wfx.nSamplesPerSec : source.info.wSampleRate;
    std::string decoded = recorded == kRate ? out : scratch + "/at-source-rate.wav";
    if (facade.ConvertToWave(&source.info, CString(decoded), wnd, s.limit, 0, 0) != 1) return 0;
    WaveFormat format;
    if (!ReadWaveFormat(decoded, format) || format.tag != 1 || !format.plainHeader) {
        failed = "the decode gave no plain PCM WAV file for the rate converter";
        return 0;
    }
    // The decode stands where it does not belong when the record's rate was not the decode's.
    const std::string wanted = format.rate == kRate ? out : scratch + "/at-source-rate.wav";
    if (decoded != wanted) {
        std::error_code ec;
        std::filesystem::copy_file(decoded, wanted, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) {
            failed = "cannot copy the decode to " + wanted + ": " + ec.message();
            return 0;
        }
        decoded = wanted;
    }
    if (format.rate == kRate) return 1;
    CWaveResampler resampler;
    if (resampler.ResampleFile(CString(decoded), CString(out), static_cast<int>(kRate),
                               static_cast<int>(format.channels), -1) == 1)
        return 1;
    if (failed = NoSpaceLeft({out, scratch}); failed.empty())
        failed = "the rate converter did not take the decode from " + std::to_string(format.rate) + " Hz to 44100 Hz";
    return 0;
}

// Converts `in` into `out` (a staging path) with the facade; an empty text on success, else the reason. A
// success whose output falls short of the input sets `warning` (naming the output `shownOut`); `written`, when
// given, takes what the output holds.
std::string ConvertFile(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& in,
                        const std::string& out, const ConvertSettings& s, const std::string& shownOut,
                        std::string* warning, WrittenFile* written = nullptr) {
    TempFolder scratch(std::nullopt, "convert");
    if (scratch.Path().empty()) return "cannot make a temporary folder";
    std::unique_lock<std::mutex> shared(g_sharedStateLock, std::defer_lock);
    if (s.steps || s.rate44k) shared.lock();

    ConvertSource source;
    if (std::string failed = OpenSource(facade, in, scratch.Path(), source); !failed.empty()) return failed;
    if (stop) return "stopped";
    if (std::string refused = OpusRateRefusal(s.format, s.bitRate, source.info.wChannels); !refused.empty())
        return refused;
    CSoundFileInfo target;
    target.dwAudioFormat = s.format;
    target.strFilePath = out;
    target.strTempFolder = scratch.Path();
    target.dwReserved = s.rateMode;
    int result = 0;
    switch (PlanRoute(s.format, source.generic)) {
    case Route::ToWave:
        if (source.fromWave)
            return "it is a WAV file already (`sonvey resample` changes its rate and width, `sonvey save` its "
                   "rate and channels)";
        if (s.rate44k) {
            std::string failed;
            result = ConvertToWave44k(facade, wnd, source, out, s, scratch.Path(), failed);
            if (!failed.empty()) return failed;
        } else {
            result = facade.ConvertToWave(&source.info, CString(out), wnd, s.limit, 0, static_cast<int>(s.steps));
        }
        break;
    case Route::ToMp3:
        target.dwBitRate = s.bitRate;
        result = ConvertToMp3(facade, wnd, source, target, in, out, s.tags.carry);
        break;
    case Route::ToCompressed:
        target.dwBitRate = s.bitRate;
        result = facade.ConvertToAAC(&source.info, &target, wnd, 0);
        break;
    case Route::ThroughWave: {
        std::string failed;
        result = ConvertThroughWave(facade, wnd, stop, in, source, target, s, scratch.Path(), failed);
        if (!failed.empty()) return failed;
        break;
    }
    }
    if (result == 1) {
        if (std::string failed = CarryTags(s.tags, in, out, s.format); !failed.empty()) return failed;
        const bool measure = !s.limit && warning;
        if (measure || written) {
            const WrittenFile file = DescribeWritten(out);
            if (measure) *warning = ConversionShortfall(in, source.info, file, shownOut);
            if (written) *written = file;
        }
        return {};
    }
    if (stop) return "stopped";
    // A write that failed for want of space says so, whichever step wrote.
    if (const std::string full = NoSpaceLeft({out, scratch.Path()}); !full.empty()) return full;
    if (source.generic && s.format != AF_MP3) return ConverterFailure(in, source.info);
    return "the " + FormatName(s.format) + " conversion failed";
}

// The settings of a conversion to `format`, which keeps the stretch from `from` to `to` when either is given.
ConvertSettings ReadSettings(const Arguments& args, DWORD format, const std::optional<double>& from = std::nullopt,
                             const std::optional<double>& to = std::nullopt) {
    ConvertSettings s;
    s.format = format;
    if (from || to) {
        if (args.Has("limit") || args.Has("steps"))
            throw UsageError{"--limit and --steps convert whole files; --from/--to cut a stretch: give one of them"};
        if (args.Has("rate44k") && format != AF_WAV) throw UsageError{"--rate44k applies to WAV output"};
        CheckCut(from, to);
        s.from = from;
        s.to = to;
    }
    const bool toWave = format == AF_WAV;
    if (!toWave && (args.Has("limit") || args.Has("rate44k") || args.Has("steps")))
        throw UsageError{"--limit, --rate44k and --steps apply to WAV output"};
    if (args.Has("steps") && args.Has("rate44k")) throw UsageError{"--steps cannot be combined with --rate44k"};
    s.bitRate = BitRateOption(args, format);
    s.rateMode = Mp3RateMode(args, format, &s.bitRate);
    if (const DWORD level = CompressionOption(args, format)) s.rateMode = level;
    s.steps = args.Number("steps", 0, 1, 1000000);
    const std::optional<double> seconds = args.Seconds("limit");
    if (seconds && (*seconds <= 0 || *seconds > 42949672.0)) throw UsageError{"--limit must be a positive length"};
    s.limit = seconds ? static_cast<DWORD>(std::lround(*seconds * 100.0)) : 0u;
    s.rate44k = args.Has("rate44k");
    s.tags = ReadTagOptions(args, format);
    return s;
}

// The target format: -t/--type, or --to FORMAT, its old spelling in a batch (--to is otherwise the end of the
// cut, a time: a value with a letter in it is a format).
bool ToIsFormat(const Arguments& args) {
    const std::optional<std::string> to = args.Value("to");
    return to && to->find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string::npos;
}

std::optional<std::string> TypeOption(const Arguments& args) {
    if (!ToIsFormat(args)) return args.Value("type");
    if (args.Has("type")) throw UsageError{"--to FORMAT is the old spelling of -t/--type; give one of them"};
    return args.Value("to");
}

// True when a cut is asked for: --from, or --to as a time.
bool Cuts(const Arguments& args) { return args.Has("from") || (args.Has("to") && !ToIsFormat(args)); }

// What a save that makes the cut of `s` is asked to do (at 44100 Hz with --rate44k).
SaveOptions CutOptions(const ConvertSettings& s, const std::string& in, const std::string& out) {
    SaveOptions o;
    o.in = in;
    o.out = out;
    o.format = s.format;
    o.rate = s.rate44k ? 44100 : 0;
    o.bitRate = s.bitRate;
    o.rateMode = s.rateMode;
    o.from = s.from;
    o.to = s.to;
    o.tags = s.tags;
    return o;
}

// The cut of a single conversion, made as `sonvey save` makes it: decoded into tracks, cut, and saved in the
// output's format.
int ConvertCut(const Arguments& args, DWORD format) {
    SaveOptions o = CutOptions(ReadSettings(args, format, args.Seconds("from"), args.Seconds("to")),
                               args.Positional()[0], args.Positional()[1]);
    o.quiet = args.Has("quiet");
    o.overwrite = args.Has("overwrite");
    return SaveAs(o);
}

// The cut of a batch's job, on the worker's facade: saved as a single conversion's cut is, into `out` (a staging
// path, `shownOut` the output's name); `written`, when given, takes what the output holds. An empty text on
// success, else the reason.
std::string CutFile(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const std::string& in,
                    const std::string& out, const ConvertSettings& s, const std::string& shownOut,
                    WrittenFile* written) {
    std::unique_lock<std::mutex> shared(g_sharedStateLock, std::defer_lock);
    if (s.rate44k) shared.lock();
    std::string failed = SaveWith(facade, wnd, stop, CutOptions(s, in, shownOut), out);
    if (failed.empty() && written) *written = DescribeWritten(out);
    return failed;
}

int ConvertOne(const Arguments& args) {
    const std::string& out = args.Positional()[1];
    const bool quiet = args.Has("quiet");
    const DWORD format = CheckedOutputFormat(out, TypeOption(args));
    if (Cuts(args)) return ConvertCut(args, format);
    const ConvertSettings settings = ReadSettings(args, format);
    StandardInput standardInput;
    OutputFile output(out, args.Has("overwrite"), TargetExtension(format));
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(args.Positional()[0], standardInput, output, &in);
        !refused.empty())
        return Fail(refused);

    if (const std::string note = WidthNote(in, out, format); !note.empty()) Note(quiet, note);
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

struct BatchOptions {
    std::vector<std::string> inputs;
    std::optional<std::string> manifest;  // --manifest FILE, or - for standard input
    std::string dir;                      // -d DIR (a manifest's lines may name their outputs without it)
    std::optional<std::string> type;      // -t FORMAT (a manifest's lines may name theirs)
    ConvertSettings settings;             // every input's; a manifest's jobs have their own
    int parallel = 1;
    bool quiet = false, overwrite = false;
    bool resume = false;                 // -n: a job whose output is complete is not run again
    bool recursive = false;              // the files under each input folder, their tree kept under DIR
    std::optional<NameTemplate> naming;  // --name: outputs named from the tags
    Shard shard;                         // the jobs this worker runs
    std::optional<std::string> results;  // --results FILE
};

// The format of a batch's -t FORMAT; throws UsageError when the library writes no such files.
DWORD BatchFormat(std::string extension) {
    if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);
    const DWORD format = TargetFormat("x." + extension);
    if (!format) throw UsageError{"cannot write '" + extension + "' files; written are " + WrittenExtensions()};
    return format;
}

BatchOptions ParseBatchOptions(const Arguments& args) {
    BatchOptions o;
    o.type = TypeOption(args);
    o.manifest = args.Value("manifest");
    if (o.manifest) {
        if (!args.Positional().empty())
            throw UsageError{"a batch of --manifest takes no IN: its lines name the inputs"};
        if (args.Has("recursive")) throw UsageError{"-r walks the folders given as IN; a manifest names its inputs"};
    } else if (!args.Has("dir") || !o.type) {
        throw UsageError{"a batch takes both -d DIR and -t FORMAT"};
    }
    if (Cuts(args))
        throw UsageError{
            "a batch cuts by its manifest's lines (\"from\", \"to_time\"); else cut one file at a time "
            "(convert IN OUT --from T --to T)"};
    o.inputs = args.Positional();
    o.dir = args.Value("dir").value_or("");
    // A manifest's lines take the command line's settings: those that do not fit its format are refused here,
    // before any line.
    if (o.type) o.settings = ReadSettings(args, BatchFormat(*o.type));
    o.parallel = static_cast<int>(args.Number("jobs", 1, 1, 64));
    o.quiet = args.Has("quiet");
    o.overwrite = args.Has("overwrite");
    o.resume = args.Has("no-overwrite");
    o.recursive = args.Has("recursive");
    if (const std::optional<std::string> name = args.Value("name")) o.naming.emplace(*name);
    if (const std::optional<std::string> shard = args.Value("shard"))
        o.shard = ReadShard(*shard, [](const char* name) -> const char* { return std::getenv(name); });
    o.results = args.Value("results");
    return o;
}

// One conversion of a batch and what became of it.
struct BatchJob {
    std::string in, out;
    ConvertSettings settings;
    std::size_t line = 0;  // the manifest's line; 0 for an input of the command line
    Json id;               // the manifest line's "id"
    bool invalid = false;  // a manifest line that is no job (`error` says why)
    std::string error, warning;
    std::unique_ptr<OutputFile> output;
    WrittenFile written;  // what the output holds, for the results manifest
    Json recorded;        // the earlier results line of an output found complete
    double seconds = 0;   // the conversion's wall time
};

// What a results line says of its job: "ok" (the output is complete: converted now, or found complete with
// no "ok" line before, "found": true), "skipped" (an earlier "ok" line says it is complete), "failed" (with
// its "reason"), "invalid" (a manifest line that is no job).
enum class JobStatus { Ok, Found, Skipped, Failed, Invalid };

// The settings that make an output what it is, as the results lines record them and a re-run compares them.
// A new setting of ConvertSettings joins them, so that an output made with another value is made again.
Json SettingsJson(const ConvertSettings& s) {
    Json tags = Json::array();
    for (const auto& [key, value] : s.tags.set) tags.push_back(key + "=" + value);
    Json settings = {
        {"format", FormatName(s.format)}, {"bitrate", s.bitRate}, {"rate_mode", s.rateMode},    {"limit", s.limit},
        {"rate44k", s.rate44k},           {"steps", s.steps},     {"carry_tags", s.tags.carry}, {"tags", tags}};
    // Only a cut records its stretch, so that the settings of whole files stay those earlier runs recorded.
    if (s.from) settings["from"] = *s.from;
    if (s.to) settings["to_time"] = *s.to;
    return settings;
}

struct BatchPlan {
    std::vector<BatchJob> jobs;         // those of this worker's shard
    std::vector<std::size_t> runnable;  // the jobs whose conversion runs
    int done = 0, failed = 0, skipped = 0;
    Shard shard;
    ResultsFile results;
    bool resultsFailed = false;  // a results line could not be written
};

// Appends the job's results line when the batch keeps a results manifest.
void RecordResult(BatchPlan& plan, const BatchJob& job, JobStatus status) {
    if (!plan.results.IsOpen()) return;
    static const char* const kNames[] = {"ok", "ok", "skipped", "failed", "invalid"};
    Json record = Json::object();
    if (job.line) record["line"] = job.line;
    if (!job.id.is_null()) record["id"] = job.id;
    record["in"] = job.in.empty() ? Json() : Json(job.in);
    record["out"] = job.out.empty() ? Json() : Json(job.out);
    record["status"] = kNames[static_cast<int>(status)];
    if (status == JobStatus::Found) record["found"] = true;
    if (!job.error.empty()) record["reason"] = job.error;
    if (status == JobStatus::Ok || status == JobStatus::Found) AddWrittenFile(record, job.written);
    if (status == JobStatus::Skipped)
        for (const char* field : {"format", "sample_rate", "channels", "frames", "duration", "bytes"})
            if (job.recorded.contains(field)) record[field] = job.recorded[field];
    if (!job.invalid) {
        record["seconds"] = JsonNumber(job.seconds);
        record["settings"] = SettingsJson(job.settings);
    }
    record["shard"] = plan.shard.Text();
    if (const std::string failed = plan.results.Append(record); !failed.empty()) {
        Fail(failed + " (the line of " + job.in + ")");
        plan.resultsFailed = true;
    }
}

// The output of `input` in the folder `dir`: its own name, or the name template's, in the input's folder
// relative to the walked one.
std::string BatchOutputName(const std::string& dir, const std::optional<NameTemplate>& naming, DWORD format,
                            const BatchInput& input) {
    namespace fs = std::filesystem;
    const std::string extension = TargetExtension(format);
    const fs::path name = naming ? naming->Expand(input.path, ReadTags(ReadOnlyFile(input.path)), extension)
                                 : fs::path(input.path).stem();
    return (fs::path(dir) / input.folder / name).string() + "." + extension;
}

// The jobs of the inputs given (with -r, the files under the folders among them) that this worker's shard takes.
std::vector<BatchJob> ListedJobs(const BatchOptions& o) {
    std::vector<std::string> skipped;
    const std::vector<BatchInput> inputs = ListBatchInputs(o.inputs, o.recursive, skipped);
    for (const std::string& path : skipped)
        Note(o.quiet, "skipped " + path + ": neither its name nor its first bytes say it is audio");
    std::vector<BatchJob> jobs;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (!o.shard.Takes(i)) continue;
        BatchJob& job = jobs.emplace_back();
        job.in = inputs[i].path;
        job.settings = o.settings;
        std::error_code ec;
        if (std::filesystem::is_directory(job.in, ec))
            job.error = job.in + " is a folder; give -r to convert the files under it";
        else
            job.out = BatchOutputName(o.dir, o.naming, o.settings.format, inputs[i]);
    }
    return jobs;
}

const std::vector<OptionSpec>& ConvertOptions() {
    for (const Command& command : AllCommands())
        if (std::string(command.name) == "convert") return command.options;
    throw std::logic_error("no convert command");
}

// A manifest line's job: its options given after the command line's, its output named by "out" (under the
// line's "dir" or -d DIR when relative and one is given) or as a batch names its outputs. Throws UsageError
// for a line whose options do not make a job.
void ResolveManifestJob(const Arguments& args, const BatchOptions& o, const ManifestJob& line, BatchJob& job) {
    namespace fs = std::filesystem;
    const Arguments own(line.words, ConvertOptions());
    const Arguments given = args.Then(own);
    // The line's format: its own "to", else its "out"'s extension, else the command line's -t.
    const std::optional<std::string> type =
        own.Has("type") || line.out.empty() || !TargetFormat(line.out) ? TypeOption(given) : std::nullopt;
    const std::string dir = line.dir.empty() ? o.dir : line.dir;
    DWORD format = 0;
    if (!line.out.empty()) {
        format = CheckedOutputFormat(line.out, type);
        job.out = dir.empty() || fs::path(line.out).is_absolute() ? line.out : (fs::path(dir) / line.out).string();
    } else {
        if (!type) throw UsageError{"no \"out\", and no format to name it by (\"to\", or -t FORMAT)"};
        if (dir.empty()) throw UsageError{"no \"out\", and no folder to put it in (\"dir\", or -d DIR)"};
        format = BatchFormat(*type);
        std::optional<NameTemplate> naming;
        if (const std::optional<std::string> name = given.Value("name")) naming.emplace(*name);
        job.out = BatchOutputName(dir, naming, format, {line.in, {}});
    }
    job.settings = ReadSettings(given, format, line.from, line.to);
}

// The name of the manifest in messages.
std::string ManifestName(const BatchOptions& o) { return *o.manifest == "-" ? "standard input" : *o.manifest; }

// The jobs of the manifest's lines that this worker's shard takes, a line that is no job among them. Sets
// `unreadable` when the manifest cannot be read.
std::vector<BatchJob> ManifestJobs(const Arguments& args, const BatchOptions& o, std::string& unreadable) {
    std::vector<ManifestJob> lines;
    if (*o.manifest == "-") {
        lines = ReadManifest(std::cin);
    } else {
        std::error_code ec;
        if (std::filesystem::is_directory(*o.manifest, ec)) {
            unreadable = "the manifest " + *o.manifest + " is a folder";
            return {};
        }
        std::ifstream in(*o.manifest);
        if (!in) {
            unreadable = "cannot read the manifest " + *o.manifest + ": " + std::strerror(errno);
            return {};
        }
        lines = ReadManifest(in);
    }
    std::vector<BatchJob> jobs;
    for (const ManifestJob& line : lines) {
        if (!o.shard.Takes(line.index)) continue;
        BatchJob& job = jobs.emplace_back();
        job.line = line.line;
        job.id = line.id;
        job.in = line.in;
        job.error = line.error;
        if (job.error.empty()) {
            try {
                ResolveManifestJob(args, o, line, job);
            } catch (const UsageError& e) {
                job.error = e.message;
            }
        }
        job.invalid = !job.error.empty();
    }
    return jobs;
}

// What a re-run with -n finds at the job's output; `error` is set for an output that is there but not
// complete. True when the job is done already (and recorded so).
bool FoundComplete(const BatchOptions& o, BatchPlan& plan, BatchJob& job, const RecordedResults& recorded) {
    const ConvertSettings& s = job.settings;
    const double end = s.limit ? s.limit / 100.0 : s.to.value_or(0.0);
    const ResumeCheck check =
        CheckResume({job.in, job.out, s.format, SettingsJson(s), s.from.value_or(0.0), end}, recorded);
    if (check.completion == Completion::Missing) return false;
    if (check.completion == Completion::Unfinished) {
        job.error =
            job.out + " is there but is not this job's complete output (" + check.why + "); give -y to replace it";
        return false;
    }
    job.written = check.written;
    job.recorded = check.record;
    ++plan.skipped;
    Report(o.quiet, "skipped " + job.in + ": " + job.out + " is complete");
    RecordResult(plan, job, check.completion == Completion::Recorded ? JobStatus::Skipped : JobStatus::Found);
    return true;
}

// Checks every job's input and output, making the output's folders as needed; a job refused here, or found
// complete by a re-run with -n, is reported (and recorded) and does not run.
void PrepareJobs(const BatchOptions& o, BatchPlan& plan, const RecordedResults& recorded) {
    std::unordered_map<std::string, std::size_t> owners;  // each output's first job
    for (std::size_t i = 0; i < plan.jobs.size(); ++i) {
        BatchJob& job = plan.jobs[i];
        std::string& error = job.error;
        if (job.invalid) {
            Fail(ManifestName(o) + ":" + std::to_string(job.line) + ": " + error + "; the line is skipped");
            ++plan.failed;
            RecordResult(plan, job, JobStatus::Invalid);
            continue;
        }
        if (const auto [owner, first] = owners.try_emplace(job.out, i); !first && error.empty() && !job.out.empty())
            error = "its output " + job.out + " is also " + plan.jobs[owner->second].in + "'s";
        if (error.empty()) error = CheckInput(job.in);
        std::error_code ec;
        if (const auto folder = std::filesystem::path(job.out).parent_path(); error.empty() && !folder.empty()) {
            std::filesystem::create_directories(folder, ec);
            if (ec) error = "cannot make the folder " + folder.string() + ": " + ec.message();
        }
        if (error.empty() && o.resume && FoundComplete(o, plan, job, recorded)) continue;
        job.output = std::make_unique<OutputFile>(job.out, o.overwrite, TargetExtension(job.settings.format));
        if (error.empty()) error = job.output->Prepare(job.in);
        if (error.empty()) {
            plan.runnable.push_back(i);
            if (const std::string note = WidthNote(job.in, job.out, job.settings.format); !note.empty())
                Note(o.quiet, note);
        } else {
            Fail("cannot convert " + job.in + ": " + error);
            ++plan.failed;
            RecordResult(plan, job, JobStatus::Failed);
        }
    }
}

// Runs the conversions of the plan, `parallel` at a time, committing, reporting and recording each as it ends.
void RunBatch(const BatchOptions& o, BatchPlan& plan) {
    std::vector<Job> jobs;
    const bool describe = plan.results.IsOpen();
    for (const std::size_t i : plan.runnable)
        jobs.push_back([&, i](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
            BatchJob& job = plan.jobs[i];
            const auto started = std::chrono::steady_clock::now();
            WrittenFile* written = describe ? &job.written : nullptr;
            job.error = job.settings.Cuts()
                            ? CutFile(facade, wnd, stop, job.in, job.output->Staging(), job.settings, job.out, written)
                            : ConvertFile(facade, wnd, stop, job.in, job.output->Staging(), job.settings, job.out,
                                          &job.warning, written);
            job.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            return job.error.empty() ? 1 : 0;
        });
    JobSettings settings;
    settings.label = "convert";
    settings.quiet = o.quiet;
    settings.parallel = o.parallel;
    settings.finished = [&](std::size_t index, int) {
        BatchJob& job = plan.jobs[plan.runnable[index]];
        if (CaughtSignal()) return;
        if (job.error.empty()) job.error = job.output->Commit();
        if (job.error.empty()) {
            ++plan.done;
            Report(o.quiet, "converted " + job.in + " -> " + job.out);
            if (!job.warning.empty()) Warn(job.warning);
            RecordResult(plan, job, JobStatus::Ok);
        } else {
            ++plan.failed;
            Fail("cannot convert " + job.in + ": " + job.error);
            RecordResult(plan, job, JobStatus::Failed);
        }
    };
    RunJobs(jobs, settings);
}

int ConvertBatch(const Arguments& args) {
    const BatchOptions options = ParseBatchOptions(args);
    std::error_code ec;
    if (!options.dir.empty() && !std::filesystem::is_directory(options.dir, ec))
        return Fail("no such folder: " + options.dir + " (make it first)");
    BatchPlan plan;
    plan.shard = options.shard;
    RecordedResults recorded;
    if (options.results) {
        if (const std::string failed = plan.results.Open(*options.results); !failed.empty()) return Fail(failed);
        if (options.resume) recorded = RecordedResults(ReadResults(*options.results));
    }
    std::string unreadable;
    plan.jobs = options.manifest ? ManifestJobs(args, options, unreadable) : ListedJobs(options);
    if (!unreadable.empty()) return Fail(unreadable);
    PrepareJobs(options, plan, recorded);
    const auto started = std::chrono::steady_clock::now();
    RunBatch(options, plan);
    const std::size_t total = plan.jobs.size();
    // A signal that came after the last file was done stopped nothing: the batch reports as it ended.
    if (CaughtSignal() && static_cast<std::size_t>(plan.done + plan.failed + plan.skipped) < total)
        return Interrupted(std::to_string(plan.done) + " of " + std::to_string(total) +
                           " files converted before the stop");
    char text[200];
    const std::string skipped = plan.skipped ? ", " + std::to_string(plan.skipped) + " complete already" : "";
    std::snprintf(text, sizeof text, "converted %d of %zu files (%d failed%s) in %.2f s", plan.done, total, plan.failed,
                  skipped.c_str(), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    Report(options.quiet, text);
    return plan.failed || plan.resultsFailed ? kExitFailed : kExitDone;
}

}  // namespace

int RunConvert(const Arguments& args) {
    const bool batch = args.Has("dir") || args.Has("jobs") || args.Has("recursive") || args.Has("name") ||
                       args.Has("manifest") || args.Has("shard") || args.Has("results");
    if (batch) {
        if (args.Positional().empty() && !args.Has("manifest"))
            throw UsageError{"a batch takes at least one IN (or --manifest FILE)"};
        return ConvertBatch(args);
    }
    if (args.Positional().size() != 2) throw UsageError{"convert takes IN and OUT (or IN... -d DIR -t FORMAT)"};
    return ConvertOne(args);
}

}  // namespace cli
