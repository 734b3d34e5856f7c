// sonvey save IN OUT [--temp DIR] [--rate HZ] [--channels N] [--from T --to T] [--bitrate RATE]: opens IN,
// decodes it into tracks, optionally keeps only the stretch from T to T (cut with the track list's own
// operations), and saves the tracks through the facade in the format of OUT's extension.
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/BitRate.h"
#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Describe.h"
#include "cli/Formats.h"
#include "cli/HostWindow.h"
#include "cli/OutputFile.h"
#include "cli/Signals.h"
#include "cli/StandardStreams.h"

namespace cli {

int RunSave(const Arguments& args) {
    if (args.Positional().size() != 2) throw UsageError{"save takes IN and OUT"};
    const std::string& out = args.Positional()[1];
    const bool quiet = args.Has("quiet");
    const DWORD format = CheckedOutputFormat(out, args.Value("type"));
    const long rate = args.Number("rate", 0, 1000, 65535);
    const long channels = args.Number("channels", 0, 1, 8);
    if (args.Has("bits")) {
        if (format != AF_WAV) throw UsageError{"--bits applies to .wav output"};
        if (args.Number("bits", 16, 1, 64) != 16)
            throw UsageError{
                "save writes 16-bit WAV files (the tracks hold 16-bit samples); "
                "`sonvey resample IN.wav OUT.wav --rate HZ --bits 8|16|24` writes other widths"};
    }
    const DWORD bitRate = BitRateOption(args, format);
    const std::optional<double> from = args.Seconds("from");
    const std::optional<double> to = args.Seconds("to");
    if (from && to && *from >= *to) throw UsageError{"--from must come before --to"};
    if (to && *to <= 0) throw UsageError{"--to must be after the start"};

    StandardInput standardInput;
    OutputFile output(out, args.Has("overwrite"), TargetExtension(format));
    std::string in;
    if (const std::string refused = PrepareInputAndOutput(args.Positional()[0], standardInput, output, &in);
        !refused.empty())
        return Fail(refused);
    {
        // Said before the work starts: the tracks are 16-bit, so a wider source loses its low bits.
        CAudioImport probe;
        CSoundFileInfo described;
        described.strFilePath = in;
        if (probe.OpenFile(in, &described) && described.dwAudioFormat == AF_WAV && described.wfx.wBitsPerSample > 16 &&
            format == AF_WAV)
            Note(quiet, ShownName(in) + " has " + std::to_string(described.wfx.wBitsPerSample) +
                            "-bit samples; save writes 16 bits (`sonvey resample --bits 24` keeps 24)");
    }

    const std::string stopped = out + " was not written";
    DecodedFile decoded;
    if (const int failed = DecodeFile(in, args.Value("temp"), "save", quiet, stopped, decoded)) return failed;
    CSoundFileInfo& info = decoded.info;
    const std::unique_ptr<CTrackList>& list = decoded.list;
    if (!list || list->GetCount() == 0) return Fail(ShownName(in) + " holds no audio to save");

    CSoundFileInfo target = info;
    target.pTrackList = list.get();
    // A range keeps the run of tracks that covers it, made of whole tracks by splitting at its two ends.
    std::unique_ptr<CTrackList> cut;
    if (from || to) {
        const double total = list->GetTotalTime();
        const double start = from.value_or(0.0);
        double end = to.value_or(total);
        // An end given as the sound's length may pass the sum of the track lengths by a rounding error.
        if (end > total && info.wSampleRate && end - total < 0.5 / info.wSampleRate) end = total;
        if (start >= total || end > total) {
            char text[160];
            std::snprintf(text, sizeof text, "the range %.3f s to %.3f s lies outside %s's %.3f s", start, end,
                          ShownName(in).c_str(), total);
            return Fail(text);
        }
        CTrack* first = nullptr;
        const int count = list->SplitTrack(start, end, &first);
        if (count <= 0 || !first) return Fail("cannot cut " + ShownName(in) + " to the range");
        CTrack* last = first;
        for (int i = 1; i < count && last->pNext; ++i) last = last->pNext;
        cut.reset(list->Copy(nullptr, first, last));
        if (!cut) return Fail("out of memory");
        target.pTrackList = cut.get();
        target.dwFrames = cut->GetTotalSampleSize();
        target.dwDuration = target.wSampleRate ? target.dwFrames / target.wSampleRate : 0;
    }
    target.dwAudioFormat = format;
    target.strFilePath = output.Staging();
    if (rate) {
        target.wSampleRate = static_cast<WORD>(rate);
        target.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    }
    if (channels) {
        target.wChannels = static_cast<WORD>(channels);
        target.wfx.nChannels = static_cast<WORD>(channels);
    }
    target.wfx.wBitsPerSample = 16;
    if (bitRate) target.dwBitRate = bitRate;

    const int saved = RunJob("save", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        return stop ? 0 : facade.SaveFile(&info, &target, wnd);
    });
    if (CaughtSignal()) return Interrupted(stopped);
    if (saved == 0) {
        if (const std::string full = NoSpaceLeft({output.Staging(), info.strTempFolder.ToUtf8()}); !full.empty())
            return Fail("cannot save " + ShownName(in) + " as " + out + ": " + full);
        const bool converts = target.wSampleRate != info.wSampleRate || target.wChannels != info.wChannels;
        const bool tooMany =
            target.wSampleRate != info.wSampleRate && info.wChannels > CWaveResampler::kMaxRateChannels;
        return Fail("cannot save " + ShownName(in) + " as " + out +
                    (converts ? " at " + std::to_string(target.wSampleRate) + " Hz, " +
                                    std::to_string(target.wChannels) + " channel(s)"
                              : std::string()) +
                    (tooMany ? ": the rate converter takes " + std::to_string(CWaveResampler::kMaxRateChannels) +
                                   " channels at most, the file has " + std::to_string(info.wChannels)
                             : std::string()));
    }
    // The report describes the file written, so its frames count at the output's rate.
    CAudioImport probe;
    CSoundFileInfo written;
    written.strFilePath = output.Staging();
    const bool described = probe.OpenFile(output.Staging(), &written) == 1;
    // The probe of a compressed file gives whole seconds; its length is read as info reads it.
    const FileLength length = described ? ReadFileLength(output.Staging(), written) : FileLength{};
    // A save of the whole input that falls short of it lost what the decode could not read.
    const std::string shortfall = described && !from && !to ? ShortfallWarning(out, length.seconds, ShownName(in),
                                                                               ReadFileLength(in, info).seconds)
                                                            : std::string();
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    if (!shortfall.empty()) Warn(shortfall);
    char text[256];
    if (described)
        std::snprintf(text, sizeof text, "wrote %s: %s, %u Hz, %u channel(s), %.3f s, %llu frames", out.c_str(),
                      FormatName(format).c_str(), SampleRate(written), written.wChannels, length.seconds,
                      length.frames);
    else
        std::snprintf(text, sizeof text, "wrote %s: %s, %.3f s", out.c_str(), FormatName(format).c_str(),
                      target.pTrackList->GetTotalTime());
    Report(quiet, text);
    return kExitDone;
}

}  // namespace cli
