// WAV benchmark: 44.1 kHz stereo 16-bit WAV files of 1 and 10 minutes (and of 60 and 180 minutes with
// SONVEY_BENCH_LONG=1 in the environment: 0.6 and 1.9 GB, with as much again for the tracks and the output)
// are loaded into tracks and saved back as WAV through the facade (OpenFile + GetPCMData + SaveFile),
// against two plain copies of the same file made in the same run (read and write with a 128 KiB buffer).
// The best of three runs of each is taken, each run writing fresh outputs from clean page cache. Peak
// memory: the rise of the peak resident size during one job, in a fresh process. Every file is deleted once
// its length is measured.
// Targets: load + save within 1.6 times the two copies; the 180-minute load + save within 3.3 times the
// 60-minute one (linear cost); peak memory under 16 MB and independent of length. The naming of a run's
// track files is also timed alone, for 360 and 1080 files.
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

void RemoveTracks(const std::string& temp) {
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(temp, ec)) std::filesystem::remove(e.path(), ec);
}

// Open, decode into tracks in `temp`, save as WAV at `out`. The track files stay (the library never deletes
// them; the host does, later).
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
    return ok;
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
        const long before = std::max(bench::StatusKilobytes("VmHWM:"), bench::StatusKilobytes("VmRSS:"));
        const long baseline = bench::StatusKilobytes("VmRSS:");
        long rise = -1;
        if (LoadAndSave(in, out, temp)) rise = bench::StatusKilobytes("VmHWM:") - std::min(before, baseline);
        RemoveTracks(temp);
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

// The best wall time of `repeats` runs, each started from the same clean state: the files the run writes
// removed (by `clean`) and no dirty pages left by the run before it (sync), both outside the timing, so that
// every run and every length pays only for its own writes.
double BestSecondsFromClean(const std::function<void()>& clean, const std::function<bool()>& run, int repeats) {
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        clean();
        ::sync();
        const auto start = std::chrono::steady_clock::now();
        if (!run()) {
            std::fprintf(stderr, "wav_bench: a run failed\n");
            std::exit(1);
        }
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// Seconds to name and create `count` empty files in a run, as a load names its track files: the cost of the
// names alone, without the audio.
double NamingSeconds(const std::string& folder, int count) {
    std::filesystem::create_directory(folder);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string name = MakeUniqueFileName(CString(folder), u"wav", u"tmp").ToUtf8();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) return -1;
        ::close(fd);
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return took;
}

struct Row {
    int minutes = 0;
    double mb = 0, ours = 0, copies = 0;
    long peakKb = 0;
};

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
    const std::string out = (dir / "saved.wav").string();
    const std::string copy1 = (dir / "copy1.wav").string(), copy2 = (dir / "copy2.wav").string();
    const char* longRuns = std::getenv("SONVEY_BENCH_LONG");
    std::vector<int> lengths = {1, 10};
    if (longRuns && *longRuns && std::strcmp(longRuns, "0") != 0) lengths.insert(lengths.end(), {60, 180});

    std::vector<Row> rows;
    std::error_code ec;
    for (const int minutes : lengths) {
        const std::string in = (dir / ("input-" + std::to_string(minutes) + ".wav")).string();
        if (!bench::WriteSweepWave(in, minutes * 60)) {
            std::fprintf(stderr, "wav_bench: cannot write the %d-minute test file\n", minutes);
            std::filesystem::remove_all(dir, ec);
            return 1;
        }
        Row row;
        row.minutes = minutes;
        row.mb = static_cast<double>(std::filesystem::file_size(in)) / 1e6;
        const int repeats = 3;
        // One untimed pass of each warms the page cache alike.
        LoadAndSave(in, out, temp);
        PlainCopy(in, copy1);
        const auto cleanOurs = [&] {
            RemoveTracks(temp);
            std::filesystem::remove(out, ec);
        };
        const auto cleanCopies = [&] {
            std::filesystem::remove(copy1, ec);
            std::filesystem::remove(copy2, ec);
        };
        row.ours = BestSecondsFromClean(
            cleanOurs, [&] { return LoadAndSave(in, out, temp); }, repeats);
        row.copies = BestSecondsFromClean(
            cleanCopies, [&] { return PlainCopy(in, copy1) && PlainCopy(in, copy2); }, repeats);
        cleanOurs();
        row.peakKb = PeakRiseKb(in, out, temp);
        rows.push_back(row);
        for (const std::string& f : {in, out, copy1, copy2}) std::filesystem::remove(f, ec);
        std::printf(
            "wav: %3d-minute file (%7.1f MB): load + save %9.1f ms, two plain copies %9.1f ms, ratio %.2f"
            " (target <= 1.60), peak memory rise %.1f MB (target < 16 MB)\n",
            row.minutes, row.mb, row.ours * 1000, row.copies * 1000, row.ours / row.copies, row.peakKb / 1024.0);
        std::fflush(stdout);
    }
    const auto find = [&](int minutes) -> const Row* {
        for (const Row& r : rows)
            if (r.minutes == minutes) return &r;
        return nullptr;
    };
    if (const Row* hour = find(60), *three = find(180); hour && three)
        std::printf(
            "wav: 180-minute / 60-minute: load + save %.2f (target <= 3.30; 3.00 is linear),"
            " two plain copies %.2f, load + save against the copies' own growth %.2f\n",
            three->ours / hour->ours, three->copies / hour->copies,
            (three->ours / hour->ours) / (three->copies / hour->copies));
    else
        std::printf("wav: the 60- and 180-minute runs need SONVEY_BENCH_LONG=1\n");
    const Row *one = find(1), *ten = find(10);
    if (one && ten)
        std::printf("wav: 10-minute load + save / 1-minute load + save: %.2f (10.00 is linear)\n",
                    ten->ours / one->ours);

    // The names of a run alone: as many as a 60- and a 180-minute load makes (10-second tracks).
    const double names60 = NamingSeconds((dir / "names").string(), 360);
    const double names180 = NamingSeconds((dir / "names").string(), 1080);
    std::printf(
        "wav: naming and creating the track files of a run: 360 in %.1f ms, 1080 in %.1f ms, ratio %.2f"
        " (3.00 is linear)\n",
        names60 * 1000, names180 * 1000, names180 / names60);

    std::filesystem::remove_all(dir, ec);
    return 0;
}
