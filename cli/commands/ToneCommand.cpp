// sonvey tone OUT [--seconds S] [--rate HZ] [--channels N] [--hz F]: writes a sine tone as a 16-bit PCM WAV
// file, a default input for trying the other commands; an OUT of another written format gets the WAV tone
// encoded by the library (WaveConvert) into that format.
#include "cli/commands/ToneCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "cli/BitRate.h"
#include "cli/Commands.h"
#include "cli/Formats.h"
#include "cli/OutputFile.h"
#include "cli/TempFolder.h"
#include "cli/media/WaveFile.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"

namespace cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Encodes the WAV tone `wave` into `out` in `format` through the library; an empty text on success, else the
// failure.
std::string EncodeTone(const std::string& wave, const std::string& out, DWORD format, DWORD bitRate,
                       const std::string& scratch, bool quiet) {
    CSoundFileInfo target;
    target.dwAudioFormat = format;
    target.strFilePath = out;
    target.strTempFolder = scratch;
    // Encoding a WAV file takes the MP3 bit rate in bit/s.
    target.dwBitRate = format == AF_MP3 ? bitRate * 1000 : bitRate;
    const int encoded = RunJob("encode", quiet, [&](CAudioImport& facade, CWnd* wnd, const std::atomic<bool>& stop) {
        return stop ? 0 : facade.WaveConvert(CString(wave), &target, wnd, 0);
    });
    if (encoded == 1 || CaughtSignal()) return {};
    if (std::string full = NoSpaceLeft({out, scratch}); !full.empty()) return full;
    return "the " + FormatName(format) + " encoder did not take the tone";
}

}  // namespace

int RunTone(const Arguments& parsed) {
    if (parsed.Positional().size() != 1) throw UsageError{"tone takes one OUT"};
    const std::string& target = parsed.Positional()[0];
    // The format the name says; standard output takes the WAV tone.
    const DWORD format = target == "-" ? AF_WAV : CheckedOutputFormat(target, std::nullopt);
    const DWORD bitRate = BitRateOption(parsed, format);
    const double seconds = parsed.Seconds("seconds").value_or(3.0);
    const long rate = parsed.Number("rate", 44100, 1000, 384000);
    const long channels = parsed.Number("channels", 2, 1, 8);
    const long hz = parsed.Number("hz", 440, 1, rate / 2);
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    const std::uint64_t dataSize = frames * channels * 2;
    if (dataSize > 0xFFFFFFFFull - 36) throw UsageError{"--seconds is too long for a WAV file"};

    const std::string header = WaveHeader(1, static_cast<unsigned>(channels), static_cast<unsigned>(rate), 16,
                                          static_cast<std::uint32_t>(dataSize));

    OutputFile output(target, parsed.Has("overwrite"), TargetExtension(format));
    if (const std::string refused = output.Prepare(); !refused.empty()) return Fail(refused);
    std::optional<TempFolder> scratch;
    if (format != AF_WAV && scratch.emplace(std::nullopt, "tone").Path().empty())
        return Fail("cannot make a temporary folder");
    const std::string path = scratch ? scratch->Path() + "/tone.wav" : output.Staging();
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(path.c_str(), "wb"));
    if (!out) return Fail("cannot write " + target);
    bool ok = std::fwrite(header.data(), 1, header.size(), out.get()) == header.size();
    std::string block;
    const double w = 2.0 * M_PI * static_cast<double>(hz) / static_cast<double>(rate);
    for (std::uint64_t f = 0; ok && f < frames; ++f) {
        if (f % 65536 == 0 && CaughtSignal()) return Interrupted(target + " was not written");
        // A gentle fade in and out keeps the tone free of clicks.
        const double t = static_cast<double>(f) / rate;
        const double fade = std::min({1.0, t / 0.01, (seconds - t) / 0.01});
        const auto sample = static_cast<std::int16_t>(std::lround(0.5 * 32767.0 * fade * std::sin(w * f)));
        for (long c = 0; c < channels; ++c) PutLe(block, static_cast<std::uint16_t>(sample), 2);
        if (block.size() >= 65536 || f + 1 == frames) {
            ok = std::fwrite(block.data(), 1, block.size(), out.get()) == block.size();
            block.clear();
        }
    }
    if (std::fclose(out.release()) != 0) ok = false;
    if (!ok) return Fail("cannot write " + target);
    if (scratch) {
        const std::string failed =
            EncodeTone(path, output.Staging(), format, bitRate, scratch->Path(), parsed.Has("quiet"));
        if (CaughtSignal()) return Interrupted(target + " was not written");
        if (!failed.empty()) return Fail("cannot write " + target + ": " + failed);
    }
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    char text[200];
    if (scratch)
        std::snprintf(text, sizeof text, "wrote %s: %.2f s of %ld Hz, encoded as %s from %ld Hz, %ld channel(s)",
                      target.c_str(), seconds, hz, FormatName(format).c_str(), rate, channels);
    else
        std::snprintf(text, sizeof text, "wrote %s: %.2f s of %ld Hz at %ld Hz, %ld channel(s), 16 bits",
                      target.c_str(), seconds, hz, rate, channels);
    Report(parsed.Has("quiet"), text);
    return kExitDone;
}

}  // namespace cli
