// sonvey tone OUT.wav [--seconds S] [--rate HZ] [--channels N] [--hz F]: writes a sine tone as a 16-bit PCM
// WAV file, a default input for trying the other commands.
#include "cli/commands/ToneCommand.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "cli/Commands.h"
#include "cli/OutputFile.h"
#include "cli/media/WaveFile.h"
#include "cli/terminal/Signals.h"

namespace cli {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int RunTone(const Arguments& parsed) {
    if (parsed.Positional().size() != 1) throw UsageError{"tone takes one OUT.wav"};
    const double seconds = parsed.Seconds("seconds").value_or(3.0);
    const long rate = parsed.Number("rate", 44100, 1000, 384000);
    const long channels = parsed.Number("channels", 2, 1, 8);
    const long hz = parsed.Number("hz", 440, 1, rate / 2);
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    const std::uint64_t dataSize = frames * channels * 2;
    if (dataSize > 0xFFFFFFFFull - 36) throw UsageError{"--seconds is too long for a WAV file"};

    const std::string header = WaveHeader(1, static_cast<unsigned>(channels), static_cast<unsigned>(rate), 16,
                                          static_cast<std::uint32_t>(dataSize));

    const std::string& target = parsed.Positional()[0];
    OutputFile output(target, parsed.Has("overwrite"));
    if (const std::string refused = output.Prepare(); !refused.empty()) return Fail(refused);
    const std::string& path = output.Staging();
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
    if (const std::string failed = output.Commit(); !failed.empty()) return Fail(failed);
    char text[200];
    std::snprintf(text, sizeof text, "wrote %s: %.2f s of %ld Hz at %ld Hz, %ld channel(s), 16 bits", target.c_str(),
                  seconds, hz, rate, channels);
    Report(parsed.Has("quiet"), text);
    return kExitDone;
}

}  // namespace cli
