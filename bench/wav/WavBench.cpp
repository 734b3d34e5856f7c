// WAV benchmark: a 10-minute 44.1 kHz stereo 16-bit WAV file is loaded into tracks and saved back as WAV
// through the facade (OpenFile + GetPCMData + SaveFile), against two plain copies of the same file made in
// the same run (read and write with a 128 KiB buffer). The best of three runs of each is taken.
// Peak memory: the rise of the peak resident size during the job, in a fresh process, for a 1-minute and
// the 10-minute file.
// Target: load + save within 2.5 times the two copies; peak memory under 16 MB and independent of length.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

#include "support/BenchSupport.h"

namespace {

constexpr int kRate = 44100;

// A stereo tone with a slow sweep, written a block at a time.
bool WriteWave(const std::string& path, int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * kRate;
    std::ofstream out(path, std::ios::binary);
    bench::WriteWaveHeader(out, kRate, 2, frames);
    std::vector<std::int16_t> block;
    double phase = 0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        phase += 2 * M_PI * (200.0 + 800.0 * f / frames) / kRate;
        const auto s = static_cast<std::int16_t>(12000 * std::sin(phase));
        block.push_back(s);
        block.push_back(static_cast<std::int16_t>(-s));
        if (block.size() >= 1 << 16 || f + 1 == frames) {
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 2));
            block.clear();
        }
    }
    return static_cast<bool>(out);
}

bool PlainCopy(const std::string& from, const std::string& to) {
    const int in = ::open(from.c_str(), O_RDONLY);
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = in >= 0 && out >= 0;
    std::vector<char> buf(128 * 1024);
    while (ok) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = ::write(out, buf.data(), static_cast<std::size_t>(n)) == n;
    }
    if (in >= 0) ::close(in);
    if (out >= 0 && ::close(out) != 0) ok = false;
    return ok;
}

// Open, decode into tracks in `temp`, save as WAV at `out`; the track files are removed afterwards.
bool LoadAndSave(const std::string& in, const std::string& out, const std::string& temp) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = in;
    info.strTempFolder = temp;
    bool ok = facade.OpenFile(CString(in), &info) == 1 && facade.GetPCMData(&info, nullptr) == 1;
    std::unique_ptr<CTrackList> list(info.pTrackList);
    if (ok) {
        CSoundFileInfo target = info;
        target.dwAudioFormat = AF_WAV;
        target.strFilePath = out;
        ok = facade.SaveFile(&info, &target, nullptr) != 0;
    }
    list.reset();
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(temp, ec)) std::filesystem::remove(e.path(), ec);
    return ok;
}

long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0) return std::atol(line.c_str() + n + 1);
    return -1;
}

// Rise of the peak resident size (kB) while one load and save runs, measured in a child process.
long PeakRiseKb(const std::string& in, const std::string& out, const std::string& temp) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        // Start the peak afresh where the kernel allows it, so only the job's own rise counts.
        std::ofstream("/proc/self/clear_refs") << "5";
        const long before = std::max(StatusKb("VmHWM:"), StatusKb("VmRSS:"));
        const long baseline = StatusKb("VmRSS:");
        long rise = -1;
        if (LoadAndSave(in, out, temp)) rise = StatusKb("VmHWM:") - std::min(before, baseline);
        if (::write(fds[1], &rise, sizeof rise) != sizeof rise) ::_exit(1);
        ::_exit(0);
    }
    ::close(fds[1]);
    long rise = -1;
    if (::read(fds[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return rise;
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-wav-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "wav_bench: cannot make a temporary folder\n");
        return 1;
    }
    const std::filesystem::path dir = pattern;
    const std::string temp = (dir / "tracks").string();
    std::filesystem::create_directory(temp);
    const std::string longFile = (dir / "ten-minutes.wav").string();
    const std::string shortFile = (dir / "one-minute.wav").string();
    const std::string out = (dir / "saved.wav").string();
    if (!WriteWave(longFile, 600) || !WriteWave(shortFile, 60)) {
        std::fprintf(stderr, "wav_bench: cannot write the test files\n");
        return 1;
    }
    const double mb = static_cast<double>(std::filesystem::file_size(longFile)) / 1e6;

    // One untimed pass of each warms the page cache alike.
    LoadAndSave(longFile, out, temp);
    PlainCopy(longFile, out);
    const double ours = bench::BestSeconds("wav_bench", [&] { return LoadAndSave(longFile, out, temp); });
    const double copies = bench::BestSeconds("wav_bench", [&] {
        return PlainCopy(longFile, (dir / "copy1.wav").string()) && PlainCopy(longFile, (dir / "copy2.wav").string());
    });
    const long peakShort = PeakRiseKb(shortFile, out, temp);
    const long peakLong = PeakRiseKb(longFile, out, temp);

    std::printf("wav: 10-minute 44.1 kHz stereo 16-bit WAV (%.1f MB)\n", mb);
    std::printf("  load + save (OpenFile, GetPCMData, SaveFile): %8.1f ms\n", ours * 1000);
    std::printf("  two plain copies of the file:                 %8.1f ms\n", copies * 1000);
    std::printf("  ratio load+save / two copies: %.2f (target <= 2.50)\n", ours / copies);
    std::printf("  peak memory rise of load + save: 1-minute file %.1f MB, 10-minute file %.1f MB (target < 16 MB)\n",
                peakShort / 1024.0, peakLong / 1024.0);

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
