// sonvey resample IN.wav OUT.wav --rate HZ [--bits 8|16|24]: converts a PCM WAV file to another sample rate
// (and sample width) with the library's FFT-based converter, keeping its channel count. The converter is
// not a codec of the facade, so the job makes its own CWaveResampler on the worker thread and hands it the
// program's window for the progress bar.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/HostWindow.h"
#include "platform/win32/Files.h"
#include "resampler/WaveResampler.h"

namespace cli {

namespace {

struct WaveFormat {
    unsigned channels = 0, rate = 0, bits = 0;
};

unsigned Le(const unsigned char* p, int bytes) {
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<unsigned>(p[i]) << (8 * i);
    return v;
}

// The channel count, rate and width of a RIFF WAVE file, from its fmt chunk (found by scanning the chunks).
bool ReadFormat(const std::string& path, WaveFormat& format) {
    std::ifstream in(path, std::ios::binary);
    unsigned char riff[12];
    if (!in.read(reinterpret_cast<char*>(riff), sizeof riff) || std::string(riff, riff + 4) != "RIFF" ||
        std::string(riff + 8, riff + 12) != "WAVE")
        return false;
    unsigned char chunk[8];
    while (in.read(reinterpret_cast<char*>(chunk), sizeof chunk)) {
        const unsigned length = Le(chunk + 4, 4);
        if (std::string(chunk, chunk + 4) == "fmt ") {
            unsigned char fmt[16];
            if (length < 16 || !in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return false;
            format.channels = Le(fmt + 2, 2);
            format.rate = Le(fmt + 4, 4);
            format.bits = Le(fmt + 14, 2);
            return true;
        }
        in.seekg(static_cast<std::streamoff>(length) + (length & 1), std::ios::cur);
    }
    return false;
}

// Runs a job with the program's window as the converter's host: the bar starts at 0 and ends at 1000 as
// the WAV codec frames a resampling, the converter's own messages fill it in between.
int ResampleWithProgress(const std::string& in, const std::string& out, int rate, int channels, int bytes) {
    return RunJob("resample", true, [&](CAudioImport&, CWnd* wnd) {
        if (wnd) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 0);
        CWaveResampler resampler;
        resampler.SetHostWindow(wnd);
        const int result = resampler.ResampleFile(CString(in), CString(out), rate, channels, bytes);
        if (wnd && result == 1) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 1000, 1000);
        return result;
    });
}

}  // namespace

int RunResample(const Args& args) {
    const Arguments parsed(args, {"rate", "bits"}, {});
    if (parsed.Positional().size() != 2) throw UsageError{"resample takes IN.wav and OUT.wav"};
    if (!parsed.Has("rate")) throw UsageError{"--rate is required"};
    const long rate = parsed.Number("rate", 0, 1, 0x7FFFFFFF);
    const long bits = parsed.Number("bits", 0, 8, 24);
    if (parsed.Has("bits") && bits != 8 && bits != 16 && bits != 24) throw UsageError{"--bits must be 8, 16 or 24"};
    const std::string& in = parsed.Positional()[0];
    const std::string& out = parsed.Positional()[1];

    std::error_code ec;
    if (!std::filesystem::is_regular_file(in, ec)) return Fail("no such file: " + in);
    if (std::filesystem::exists(out, ec) && std::filesystem::equivalent(in, out, ec))
        return Fail("OUT is the same file as IN");
    WaveFormat source;
    if (!ReadFormat(in, source) || source.channels == 0) return Fail(in + " is not a WAV file");

    // A target that is not a regular file is written into (a character device, a FIFO with a reader) and
    // never replaced; a folder or any other kind cannot take the output.
    struct stat target {};
    const bool exists = ::stat(out.c_str(), &target) == 0;
    if (exists && !S_ISREG(target.st_mode) && !S_ISCHR(target.st_mode) && !S_ISFIFO(target.st_mode))
        return Fail("cannot write " + out + ": it is neither a file, a character device nor a FIFO");

    // Convert into a temporary file beside OUT and move it over OUT only when the conversion succeeded,
    // so that a failure leaves an existing OUT as it was. The hidden name is short, so it fits wherever
    // OUT's own name does.
    const auto slash = out.rfind('/');
    std::string temporary = (slash == std::string::npos ? std::string() : out.substr(0, slash + 1)) + ".sonvey-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return Fail("cannot write " + out);
    ::close(fd);
    // mkstemp makes the file private; give it the mode a new file would get.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    const int result = ResampleWithProgress(in, temporary, static_cast<int>(rate), static_cast<int>(source.channels),
                                            bits ? static_cast<int>(bits / 8) : -1);
    if (result != 1) {
        std::filesystem::remove(temporary, ec);
        return Fail("cannot resample " + in + " to " + std::to_string(rate) +
                    " Hz (it must be 8- to 32-bit PCM, and the ratio of the two rates must reduce to a form"
                    " the converter handles)");
    }
    WaveFormat written;
    ReadFormat(temporary, written);
    if (!MoveFileExW(CString(temporary), CString(out), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        std::filesystem::remove(temporary, ec);
        return Fail("cannot write " + out + (exists && S_ISFIFO(target.st_mode) ? ": the FIFO has no reader" : ""));
    }
    std::printf("wrote %s: %u Hz, %u channel(s), %u bits (from %u Hz, %u bits)\n", out.c_str(), written.rate,
                written.channels, written.bits, source.rate, source.bits);
    return 0;
}

}  // namespace cli
