// sonvey convert IN OUT [--bitrate KBPS] [--limit SECONDS] [--rate44k] [--steps N]: converts a whole file
// through the facade. OUT ending in .wav decodes IN into a PCM WAV file (ConvertToWave), OUT ending in .mp3
// encodes it as MP3 (ConvertToMP3).
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Describe.h"
#include "cli/HostWindow.h"
#include "cli/TempFolder.h"

namespace cli {

namespace {


// The existence test comes first because equivalent reports an error when a path is missing, and
// OUT often does not exist yet. Links count as the same file: an OUT that is a symbolic or hard
// link to IN gives true. With the error_code overloads a failed lookup gives false instead of
// throwing.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::exists(b, ec) && std::filesystem::equivalent(a, b, ec);
}

// The sample rate written in a canonical WAV header (0 when it cannot be read).
unsigned WaveRate(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char header[28] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    // The rate is the little-endian 32-bit field at bytes 24 to 27: 0x44 0xAC 0x00 0x00 gives 68 +
    // 172 * 256 = 44100. The last byte is widened to unsigned before the shift, since a value of
    // 128 or more would otherwise move into the sign bit of an int.
    return header[24] | (header[25] << 8) | (header[26] << 16) | (static_cast<unsigned>(header[27]) << 24);
}

}  // namespace

int RunConvert(const Args& args) {
    const Arguments parsed(args, {"bitrate", "limit", "steps"}, {"rate44k"});
    if (parsed.Positional().size() != 2) throw UsageError{"convert takes IN and OUT"};
    const std::string& in = parsed.Positional()[0];
    const std::string& out = parsed.Positional()[1];
    const std::string target = ExtensionOf(out);
    const bool toWave = target == "wav";
    const bool toMp3 = target == "mp3";
    if (!toWave && !toMp3)
        return Fail("cannot convert to '" + (target.empty() ? out : "." + target) +
                    "' files yet: OUT must end in .wav or .mp3");
    // An option that the chosen direction would not use is refused rather than dropped, so a user
    // never believes that a setting took effect.
    if (toMp3 && (parsed.Has("limit") || parsed.Has("rate44k") || parsed.Has("steps")))
        throw UsageError{"--limit, --rate44k and --steps apply to WAV output"};
    if (toWave && parsed.Has("bitrate")) throw UsageError{"--bitrate applies to MP3 output"};
    if (parsed.Has("steps") && parsed.Has("rate44k")) throw UsageError{"--steps cannot be combined with --rate44k"};
    const long kbps = parsed.Number("bitrate", 128, 8, 320);
    const long steps = parsed.Number("steps", 0, 1, 1000000);
    const std::optional<double> seconds = parsed.Seconds("limit");
    // The upper bound keeps the length in hundredths of a second within 32 bits: 42949672 s gives
    // 4294967200, just under 2^32.
    if (seconds && (*seconds <= 0 || *seconds > 42949672.0)) throw UsageError{"--limit must be a positive length"};
    // Hundredths of a second, so 2.5 s becomes 250; 0 stands for no --limit given.
    const auto limit = seconds ? static_cast<DWORD>(std::lround(*seconds * 100.0)) : 0u;
    const bool rate44k = parsed.Has("rate44k");

    std::error_code ec;
    if (!std::filesystem::is_regular_file(in, ec)) return Fail("no such file: " + in);
    // This must run before the job, which would otherwise write over the file it is still reading.
    if (SameFile(in, out)) return Fail("OUT is the same file as IN");
    TempFolder scratch(std::nullopt, "convert");
    if (scratch.Path().empty()) return Fail("cannot make a temporary folder");

    int sourceRate = 0;
    bool opened = true;
    bool interrupted = false;
    // The job yields 1 only for a finished conversion. A failed open and a failed conversion both
    // end as something else, so `opened` tells them apart afterwards.
    const int result = RunJob(
        "convert", true,
        [&](CAudioImport& facade, CWnd* wnd) {
            CSoundFileInfo source;
            source.strFilePath = in;
            source.strTempFolder = scratch.Path();
            if (!facade.OpenFile(in, &source)) {
                opened = false;
                return 0;
            }
            // The source record dies with the lambda, so the rate is copied out for the note
            // printed at the end.
            sourceRate = source.wSampleRate;
            if (toWave) return facade.ConvertToWave(&source, CString(out), wnd, limit, rate44k ? 1 : 0,
                                                    static_cast<int>(steps));
            CSoundFileInfo encoded;
            encoded.dwAudioFormat = AF_MP3;
            encoded.strFilePath = out;
            encoded.strTempFolder = scratch.Path();
            encoded.dwBitRate = static_cast<DWORD>(kbps);
            return facade.ConvertToMP3(&source, &encoded, wnd, 0);
        },
        &interrupted);

    if (!opened) return Fail("cannot open " + in + ": not a readable audio file of its kind");
    if (result != 1) {
        if (interrupted) return Fail("stopped; " + out + " was not written");
        return Fail("cannot convert " + in + " to " + out);
    }
    if (toMp3) {
        // The library's encode writes no tag; the source's tag (if it has one) is carried over here.
        CTamID3Tag tag;
        // The tag can only be written once the job has finished, because the encode creates the
        // file it goes into.
        tag.LoadMp3(CString(in));
        tag.SaveMp3(CString(out), 1);
    }
    std::printf("wrote %s\n", out.c_str());
    if (toWave && rate44k) {
        // The rate is read back from the finished file, so the note tells what was really written.
        // If the header cannot be read, WaveRate gives 0 and the source's rate is shown instead.
        // The exit code stays 0 either way.
        const unsigned rate = WaveRate(out);
        if (rate != 44100)
            std::fprintf(stderr, "sonvey: note: %s keeps the source's %u Hz; this source cannot be resampled yet\n",
                         out.c_str(), rate ? rate : static_cast<unsigned>(sourceRate));
    }
    return 0;
}

}  // namespace cli
