/*
 * Checks the rate and compression options against the output format and turns them into the
 * numbers the target record takes. An option given for a format it does not apply to is refused
 * with a UsageError, not ignored. OpusRateRefusal returns its message instead of throwing; it
 * covers the limit per channel, which BitRateOption cannot check without a channel count.
 */
#include "cli/BitRate.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace cli {

namespace {

constexpr DWORD kAmrModeRates[] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

DWORD AmrRate(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && *end == '\0' && value > 0) {
        // Below 100 the rate is in kbit/s (12.2), above in bit/s (12200).
        const long rate = std::lround(value < 100 ? value * 1000 : value);
        // Rounding lets 12.2 * 1000 match 12200 even if the product falls slightly short; 12.3
        // becomes 12300, matches no mode and ends in the error below.
        for (const DWORD mode : kAmrModeRates)
            if (static_cast<long>(mode) == rate) return mode;
    }
    throw UsageError{
        "--bitrate for AMR output is one of the mode rates 4.75, 5.15, 5.9, 6.7, 7.4, 7.95, 10.2 "
        "and 12.2 kbit/s, not '" +
        text + "'"};
}

}  // namespace

DWORD BitRateOption(const Arguments& args, DWORD format) {
    switch (format) {
    case AF_MP3:
    case AF_AAC:
    case AF_M4A: return static_cast<DWORD>(args.Number("bitrate", 128, 8, 320));
    // 0 leaves the library's default, 64 kbit/s per channel; the library refuses a rate outside 6 to 256
    // kbit/s per channel.
    case AF_OPUS: return args.Has("bitrate") ? static_cast<DWORD>(args.Number("bitrate", 0, 6, 2048)) : 0u;
    case AF_AMR: {
        const std::optional<std::string> value = args.Value("bitrate");
        return value ? AmrRate(*value) : 12200u;
    }
    case AF_QCP: {
        // QCELP-13K varies its rate frame by frame; 14 kbit/s asks for every frame at full rate.
        const std::optional<std::string> value = args.Value("bitrate");
        if (!value) return 0;
        // The text itself is compared, so "14.0" is refused.
        if (*value == "14" || *value == "14000") return 14000u;
        throw UsageError{"--bitrate for QCP output is 14 (every frame at full rate), not '" + *value + "'"};
    }
    default:
        if (args.Has("bitrate")) throw UsageError{"--bitrate applies to .mp3, .aac, .m4a, .amr, .qcp and .opus output"};
        return 0;
    }
}

std::string OpusRateRefusal(DWORD format, DWORD kbps, unsigned channels) {
    // Stereo allows 12 to 512 kbit/s, so 600 passes BitRateOption's limit of 2048 and is refused
    // here. Without a channel count there is nothing to check.
    if (format != AF_OPUS || kbps == 0 || channels == 0 || (kbps >= 6 * channels && kbps <= 256 * channels)) return {};
    return "--bitrate for Opus output is 6 to 256 kbit/s per channel: " + std::to_string(6 * channels) + " to " +
           std::to_string(256 * channels) + " for " + std::to_string(channels) + " channel(s), not " +
           std::to_string(kbps);
}

// Only --abr writes *kbps; otherwise the caller's value stays as it was.
DWORD Mp3RateMode(const Arguments& args, DWORD format, DWORD* kbps) {
    const bool vbr = args.Has("vbr-quality"), abr = args.Has("abr");
    if (!vbr && !abr) return MP3_RATE_CBR;
    if (format != AF_MP3) throw UsageError{"-V/--vbr-quality and --abr apply to .mp3 output"};
    if (vbr && abr) throw UsageError{"-V/--vbr-quality and --abr are two rate modes: give one"};
    // Tested through Has, so even --bitrate 128, the same as the default, conflicts.
    if (args.Has("bitrate"))
        throw UsageError{
            std::string(vbr ? "-V/--vbr-quality chooses the bit rate by quality" : "--abr gives the average bit rate") +
            "; --bitrate gives a constant one: give one of them"};
    if (vbr) return MP3_RATE_VBR(args.Number("vbr-quality", 0, 0, 9));
    *kbps = static_cast<DWORD>(args.Number("abr", 128, 8, 320));
    return MP3_RATE_ABR;
}

DWORD CompressionOption(const Arguments& args, DWORD format) {
    if (!args.Has("compression")) return 0;
    if (format != AF_FLAC) throw UsageError{"-C/--compression applies to .flac output"};
    // The option is known to be present here, so the fallback 5 is not used.
    return FLAC_LEVEL(args.Number("compression", 5, 0, 8));
}

}  // namespace cli
