// sonvey save IN OUT [--temp DIR] [--rate HZ] [--channels N] [--from T --to T] [--bitrate RATE]: opens IN,
// decodes it into tracks, optionally keeps only the stretch from T to T (cut with the track list's own
// operations), and saves the tracks through the facade in the format of OUT's extension.
#include "cli/commands/SaveCommand.h"

#include <cstdio>
#include <memory>
#include <optional>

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

SaveOptions ParseOptions(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"save takes IN and OUT"};
    SaveOptions o;
    o.in = args.Positional()[0];
    o.out = args.Positional()[1];
    o.quiet = args.Has("quiet");
    o.overwrite = args.Has("overwrite");
    o.temp = args.Value("temp");
    o.format = CheckedOutputFormat(o.out, args.Value("type"));
    o.rate = args.Number("rate", 0, kLowestSaveRate, kHighestSaveRate);
    // Every Opus stream is coded at 48 kHz; the library converts other rates to it.
    if (o.format == AF_OPUS && o.rate && o.rate != 48000)
        throw UsageError{"Opus output is 48000 Hz: --rate does not apply"};
    o.channels = args.Number("channels", 0, 1, 8);
    if (args.Has("bits")) {
        if (o.format != AF_WAV) throw UsageError{"--bits applies to .wav output"};
        if (args.Number("bits", 16, 1, 64) != 16)
            throw UsageError{
                "save writes 16-bit WAV files (the tracks hold 16-bit samples); "
                "`sonvey resample IN.wav OUT.wav --rate HZ --bits 8|16|24` writes other widths"};
    }
    o.bitRate = BitRateOption(args, o.format);
    o.rateMode = Mp3RateMode(args, o.format, &o.bitRate);
    if (const DWORD level = CompressionOption(args, o.format)) o.rateMode = level;
    o.from = args.Seconds("from");
    o.to = args.Seconds("to");
    CheckCut(o.from, o.to);
    o.tags = ReadTagOptions(args, o.format);
    return o;
}

// Said before the work starts: the tracks are 16-bit, so a wider WAV or FLAC source loses its low bits in a
// WAV or FLAC output (a lossy one never had them to keep). A whole-file conversion keeps them.
void NoteNarrowing(const SaveOptions& o, const std::string& in) {
    if (o.format != AF_WAV && o.format != AF_FLAC) return;
    CAudioImport probe;
    CSoundFileInfo described;
    described.strFilePath = in;
    if (!probe.OpenFile(in, &described) || described.wfx.wBitsPerSample <= 16) return;
    const bool wave = described.dwAudioFormat == AF_WAV;
    if (!wave && described.dwAudioFormat != AF_FLAC) return;
    const std::string keeps = wave && o.format == AF_WAV ? "`sonvey resample --bits 24` keeps 24"
                                                         : "`sonvey convert` of the whole file keeps 24";
    Note(o.quiet, ShownName(in) + " has " + std::to_string(described.wfx.wBitsPerSample) +
                      "-bit samples; save writes 16 bits (the tracks hold 16-bit samples; " + keeps + ")");
}

// Empty when the save's channel step makes `to` channels of `from`, else why not: it copies mono into more
// channels and mixes more channels down to stereo or mono with the standard matrix (which knows how the
// speakers of each count stand); any other change has no standard way.
std::string ChannelChangeRefusal(unsigned from, long to) {
    if (from == 0 || static_cast<long>(from) == to || from == 1 || to <= 2) return {};
    return "cannot make " + std::to_string(to) + " channels of " + std::to_string(from) +
           ": a save copies mono into more channels, and mixes more channels down to stereo or mono (-c 2 or "
           "-c 1); no standard mix makes " +
           std::to_string(to) + " of " + std::to_string(from);
}

// What the facade is asked to save: the decoded record with the tracks to save (a range keeps the run of
// tracks that covers it, made of whole tracks by splitting at its two ends) and the output's format, rate,
// channels and bit rate.
struct SavePlan {
    std::unique_ptr<CTrackList> cut;
    CSoundFileInfo target;
};

// Fills `plan` for the decoded file; an empty text on success, else the failure (a file of no audio among them).
std::string PlanSave(const SaveOptions& o, const std::string& in, const std::string& staging, DecodedFile& decoded,
                     SavePlan& plan) {
    if (!decoded.list || decoded.list->GetCount() == 0) return ShownName(in) + " holds no audio to save";
    const CSoundFileInfo& info = decoded.info;
    CTrackList& list = *decoded.list;
    CSoundFileInfo& target = plan.target;
    target = info;
    target.pTrackList = &list;
    if (o.Cuts()) {
        const double total = list.GetTotalTime();
        const double start = o.from.value_or(0.0);
        if (std::string refused = StartPastEnd(start, total, in); !refused.empty()) return refused;
        const double end = o.to ? CutEnd(*o.to, total, SampleRate(info), in) : total;
        CTrack* first = nullptr;
        const int count = list.SplitTrack(start, end, &first);
        if (count <= 0 || !first) return "cannot cut " + ShownName(in) + " to the range";
        CTrack* last = first;
        for (int i = 1; i < count && last->pNext; ++i) last = last->pNext;
        plan.cut.reset(list.Copy(nullptr, first, last));
        if (!plan.cut) return "out of memory";
        target.pTrackList = plan.cut.get();
        target.dwFrames = plan.cut->GetTotalSampleSize();
        target.dwDuration = target.wSampleRate ? target.dwFrames / target.wSampleRate : 0;
    }
    if (o.channels) {
        if (std::string refused = ChannelChangeRefusal(info.wChannels, o.channels); !refused.empty()) return refused;
    }
    if (std::string refused = OpusRateRefusal(o.format, o.bitRate, o.channels ? o.channels : info.wChannels);
        !refused.empty())
        return refused;
    target.dwAudioFormat = o.format;
    target.strFilePath = staging;
    if (o.rate) {
        target.wSampleRate = static_cast<WORD>(o.rate);
        target.wfx.nSamplesPerSec = static_cast<DWORD>(o.rate);
    }
    if (o.channels) {
        target.wChannels = static_cast<WORD>(o.channels);
        target.wfx.nChannels = static_cast<WORD>(o.channels);
    }
    target.wfx.wBitsPerSample = 16;
    // An Opus target's 0 is the encoder's default rather than the source's rate.
    if (o.bitRate || o.format == AF_OPUS) target.dwBitRate = o.bitRate;
    target.dwReserved = o.rateMode;
    return {};
}

// Why the facade did not save the plan.
std::string SaveFailure(const SaveOptions& o, const std::string& in, const std::string& staging,
                        const DecodedFile& decoded, const SavePlan& plan) {
    const CSoundFileInfo& info = decoded.info;
    const CSoundFileInfo& target = plan.target;
    if (const std::string full = NoSpaceLeft({staging, info.strTempFolder.ToUtf8()}); !full.empty())
        return "cannot save " + ShownName(in) + " as " + o.out + ": " + full;
    const bool converts = target.wSampleRate != info.wSampleRate || target.wChannels != info.wChannels;
    const bool tooMany = target.wSampleRate != info.wSampleRate && info.wChannels > CWaveResampler::kMaxRateChannels;
    return "cannot save " + ShownName(in) + " as " + o.out +
           (converts ? " at " + std::to_string(target.wSampleRate) + " Hz, " + std::to_string(target.wChannels) +
                           " channel(s)"
                     : std::string()) +
           (tooMany ? ": the rate converter takes " + std::to_string(CWaveResampler::kMaxRateChannels) +
                          " channels at most, the file has " + std::to_string(info.wChannels)
                    : std::string());
}

// The step of a save after its plan, on the job's facade: saves the plan as `staging` and carries the tags. An
// empty text on success, else the failure ("stopped" after a stop request).
std::string SavePlanned(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const SaveOptions& o,
                        const std::string& in, const std::string& staging, DecodedFile& decoded, SavePlan& plan) {
    if (stop) return "stopped";
    if (facade.SaveFile(&decoded.info, &plan.target, wnd) == 0)
        return stop ? "stopped" : SaveFailure(o, in, staging, decoded, plan);
    if (const std::string untagged = CarryTags(o.tags, in, staging, o.format); !untagged.empty())
        return "cannot save " + ShownName(in) + " as " + o.out + ": " + untagged;
    return {};
}

// Moves the saved file into place and reports it, described as written: its frames count at the output's
// rate, and a compressed file's length is read as info reads it.
int ReportSaved(const SaveOptions& o, const std::string& in, OutputFile& output, const DecodedFile& decoded,
                const SavePlan& plan) {
    CAudioImport probe;
    CSoundFileInfo written;
    written.strFilePath = output.Staging();
    const bool described = probe.OpenFile(output.Staging(), &written) == 1;
    const FileLength length = described ? ReadFileLength(output.Staging(), written) : FileLength{};
    // A save of the whole input that falls short of it lost what the decode could not read.
    const std::string shortfall = described && !o.Cuts() ? ShortfallWarning(o.out, length.seconds, ShownName(in),
                                                                            ReadFileLength(in, decoded.info).seconds)
                                                         : std::string();
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    if (!shortfall.empty()) Warn(shortfall);
    // An encoder writes the rates of its format only (MP3 up to 48000 Hz, AMR at 8000 Hz).
    if (described && o.rate && SampleRate(written) != static_cast<DWORD>(o.rate))
        Warn(o.out + " is at " + std::to_string(SampleRate(written)) + " Hz: " + FormatName(o.format) + " takes no " +
             std::to_string(o.rate) + " Hz");
    char text[256];
    if (described)
        std::snprintf(text, sizeof text, "wrote %s: %s, %u Hz, %u channel(s), %.3f s, %llu frames", o.out.c_str(),
                      FormatName(o.format).c_str(), SampleRate(written), written.wChannels, length.seconds,
                      length.frames);
    else
        std::snprintf(text, sizeof text, "wrote %s: %s, %.3f s", o.out.c_str(), FormatName(o.format).c_str(),
                      plan.target.pTrackList->GetTotalTime());
    Report(o.quiet, text);
    return kExitDone;
}

}  // namespace

void CheckCut(const std::optional<double>& from, const std::optional<double>& to) {
    if (from && to && *from >= *to) throw UsageError{"--from must come before --to"};
    if (to && *to <= 0) throw UsageError{"--to must be after the start"};
}

int RunSave(const Arguments& args) { return SaveAs(ParseOptions(args)); }

std::string SaveWith(CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop, const SaveOptions& o,
                     const std::string& staging) {
    DecodedFile decoded;
    if (std::string failed = PrepareDecode(o.in, o.temp, "save", decoded); !failed.empty()) return failed;
    if (std::string failed = DecodeWith(facade, wnd, stop, o.in, decoded); !failed.empty()) return failed;
    SavePlan plan;
    if (std::string failed = PlanSave(o, o.in, staging, decoded, plan); !failed.empty()) return failed;
    return SavePlanned(facade, wnd, stop, o, o.in, staging, decoded, plan);
}

int SaveAs(const SaveOptions& options) {
    StandardInput standardInput;
    OutputFile output(options.out, options.overwrite, TargetExtension(options.format));
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(options.in, standardInput, output, &in); !refused.empty())
        return Fail(refused);
    NoteNarrowing(options, in);

    const std::string stopped = options.out + " was not written";
    DecodedFile decoded;
    if (const int failed = DecodeFile(in, options.temp, "save", options.quiet, stopped, decoded)) return failed;
    SavePlan plan;
    std::string failed = PlanSave(options, in, output.Staging(), decoded, plan);
    if (!failed.empty()) return Fail(failed);
    RunJob("save", options.quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        failed = SavePlanned(facade, wnd, stop, options, in, output.Staging(), decoded, plan);
        return failed.empty() ? 1 : 0;
    });
    if (CaughtSignal()) return Interrupted(stopped);
    if (!failed.empty()) return Fail(failed);
    return ReportSaved(options, in, output, decoded, plan);
}

}  // namespace cli
