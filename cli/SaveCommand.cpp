// sonvey save IN OUT [--temp DIR] [--rate HZ] [--channels N] [--bits N] [--from S --to S] [--bitrate KBPS]:
// opens IN, decodes it into tracks, optionally keeps only the stretch from S to S seconds (cut with the track
// list's own operations), and saves the tracks through the facade in the format of OUT's extension (MP3 at
// --bitrate kbit/s, 128 by default). Without --temp the track files go to a fresh folder that is removed when
// the command ends.
#include <cstdio>
#include <memory>
#include <optional>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/DecodeStep.h"
#include "cli/Describe.h"
#include "cli/HostWindow.h"

namespace cli {

int RunSave(const Args& args) {
    const Arguments parsed(args, {"temp", "rate", "channels", "bits", "from", "to", "bitrate"}, {});
    if (parsed.Positional().size() != 2) throw UsageError{"save takes IN and OUT"};
    const std::string& in = parsed.Positional()[0];
    const std::string& out = parsed.Positional()[1];
    const DWORD format = FormatForTarget(out);
    if (format == 0) throw UsageError{"OUT must end in .wav, .mp3, .aac, .m4a, .amr or .qcp"};
    const long rate = parsed.Number("rate", 0, 1000, 65535);
    const long channels = parsed.Number("channels", 0, 1, 8);
    const long bits = parsed.Number("bits", 0, 8, 32);
    if (bits != 0 && bits % 8 != 0) throw UsageError{"--bits must be 8, 16, 24 or 32"};
    if (parsed.Has("bitrate") && format != AF_MP3) throw UsageError{"--bitrate applies to .mp3 output"};
    const long kbps = parsed.Number("bitrate", 128, 8, 320);
    const std::optional<double> from = parsed.Seconds("from");
    const std::optional<double> to = parsed.Seconds("to");
    if (from && to && *from >= *to) throw UsageError{"--from must come before --to"};
    if (to && *to <= 0) throw UsageError{"--to must be after the start"};

    DecodedFile decoded;
    if (const int failed = DecodeFile(in, parsed.Value("temp"), "save", "stopped; " + out + " was not written",
                                      decoded))
        return failed;
    CSoundFileInfo& info = decoded.info;
    const std::unique_ptr<CTrackList>& list = decoded.list;
    if (!list || list->GetCount() == 0) return Fail(in + " holds no audio to save");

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
                          in.c_str(), total);
            return Fail(text);
        }
        CTrack* first = nullptr;
        const int count = list->SplitTrack(start, end, &first);
        if (count <= 0 || !first) return Fail("cannot cut " + in + " to the range");
        CTrack* last = first;
        for (int i = 1; i < count && last->pNext; ++i) last = last->pNext;
        cut.reset(list->Copy(nullptr, first, last));
        if (!cut) return Fail("out of memory");
        target.pTrackList = cut.get();
        target.dwFrames = cut->GetTotalSampleSize();
        target.dwDuration = target.wSampleRate ? target.dwFrames / target.wSampleRate : 0;
    }
    target.dwAudioFormat = format;
    target.strFilePath = out;
    if (rate) {
        target.wSampleRate = static_cast<WORD>(rate);
        target.wfx.nSamplesPerSec = static_cast<DWORD>(rate);
    }
    if (channels) {
        target.wChannels = static_cast<WORD>(channels);
        target.wfx.nChannels = static_cast<WORD>(channels);
    }
    if (bits) target.wfx.wBitsPerSample = static_cast<WORD>(bits);
    if (format == AF_MP3) target.dwBitRate = static_cast<DWORD>(kbps);

    bool interrupted = false;
    const int saved = RunJob(
        "save", true, [&](CAudioImport& facade, CWnd* wnd) { return facade.SaveFile(&info, &target, wnd); },
        &interrupted);
    if (saved == 0) {
        if (interrupted) return Fail("stopped; " + out + " was not written");
        const bool converts = target.wSampleRate != info.wSampleRate || target.wChannels != info.wChannels ||
                              target.wfx.wBitsPerSample != info.wfx.wBitsPerSample;
        return Fail("cannot save " + in + " as " + out +
                    (converts ? " (with another rate, channel count or bit depth)" : ""));
    }
    const double seconds = target.pTrackList->GetTotalTime();
    std::printf("wrote %s: %s, %.3f s, %u frames from %d track(s)\n", out.c_str(), FormatName(format).c_str(),
                seconds, target.pTrackList->GetTotalSampleSize(), target.pTrackList->GetCount());
    return 0;
}

}  // namespace cli
