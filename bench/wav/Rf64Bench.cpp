// RF64 benchmark: `sonvey save IN.wav OUT.wav` of a 7-hour 44.1 kHz stereo 16-bit WAV file (4.4 GB, so the
// output is RF64) on the direct route (decode into track files, then the kernel's copy of their bytes into
// the output), against two `cp` runs of the same file, the save's two passes over the data. Each run is a
// fresh process pinned with taskset to the first two CPUs of this process's affinity mask, the save and the
// pair of copies taking turns, each started once the system has written back what the one before left dirty
// (an unmeasured sync: otherwise a run pays for its predecessor's writes; the two copies follow each other
// as the save's two passes do); the median of 5. The save is also measured with --temp, which keeps its
// track files (removed after the measurement, as the copies are): the program's removal of 4.4 GB of track
// files waits for those of their pages the system is writing back. Peak memory: the save's peak
// resident size (as /usr/bin/time -v gives it) at 7 hours against 10 minutes, which should be the same. The input is
// made by ffmpeg (a sine tone, written as RF64) in TMPDIR, which also holds the track files; every file is removed at
// the end. Where TMPDIR's file system has no room for the input, the tracks and the output of 7 hours, the longest
// whole number of hours that fits is measured and the output says so.
// Target: the save within 1.1 times the two copies; the save's peak memory flat in the length.
//   rf64_bench [SONVEY]   (default: the program of this build)
#include <sched.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/BenchSupport.h"

namespace {

constexpr int kRuns = 5;
constexpr unsigned long long kBytesPerSecond = 44100ull * 4;

// "taskset -c A,B": the first two CPUs of this process's affinity mask.
std::vector<std::string> PinnedToTwoCpus() {
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    std::string cpus;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        if (taken++) cpus += ',';
        cpus += std::to_string(cpu);
    }
    return {"taskset", "-c", cpus};
}

unsigned long long FreeBytes(const std::string& folder) {
    struct statvfs fs {};
    if (::statvfs(folder.c_str(), &fs) != 0) return 0;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
}

void MakeInput(const std::string& path, int seconds) {
    if (!bench::Shell("ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:sample_rate=44100:duration=" +
                      std::to_string(seconds) + " -ac 2 -c:a pcm_s16le -rf64 auto '" + path + "'")) {
        std::fprintf(stderr, "rf64_bench: ffmpeg could not make the input\n");
        std::exit(1);
    }
}

// The first four bytes of the file: "RIFF" or "RF64".
std::string Container(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char id[4] = {};
    in.read(id, 4);
    return std::string(id, 4);
}

struct Measure {
    double save = 0, saveKeepingTracks = 0, copies = 0;
    long savePeak = 0, copyPeak = 0;
    std::string container;
    unsigned long long outBytes = 0;
};

Measure Run(const std::string& program, const std::string& dir, int seconds) {
    const std::string in = dir + "/in.wav", out = dir + "/out.wav", copy1 = dir + "/copy1.wav",
                      copy2 = dir + "/copy2.wav";
    MakeInput(in, seconds);
    const std::string tracks = dir + "/tracks";
    std::vector<double> saves, keeping, copies;
    Measure m;
    const std::vector<std::string> pin = PinnedToTwoCpus();
    const auto pinned = [&pin](std::vector<std::string> words) {
        words.insert(words.begin(), pin.begin(), pin.end());
        return words;
    };
    const auto settle = [] { bench::Shell("sync"); };
    for (int run = 0; run < kRuns; ++run) {
        settle();
        const bench::ProcessCost save =
            bench::RunProcess("rf64_bench", pinned({program, "save", "-q", "-y", in, out}), true);
        saves.push_back(save.wall);
        m.savePeak = std::max(m.savePeak, save.peakKilobytes);
        m.container = Container(out);
        m.outBytes = std::filesystem::file_size(out);
        std::filesystem::remove(out);
        settle();
        std::filesystem::create_directory(tracks);
        keeping.push_back(
            bench::RunProcess("rf64_bench", pinned({program, "save", "-q", "-y", "--temp", tracks, in, out}), true)
                .wall);
        std::filesystem::remove(out);
        std::filesystem::remove_all(tracks);
        settle();
        const bench::ProcessCost first = bench::RunProcess("rf64_bench", pinned({"cp", in, copy1}), true);
        const bench::ProcessCost second = bench::RunProcess("rf64_bench", pinned({"cp", in, copy2}), true);
        copies.push_back(first.wall + second.wall);
        m.copyPeak = std::max({m.copyPeak, first.peakKilobytes, second.peakKilobytes});
        std::filesystem::remove(copy1);
        std::filesystem::remove(copy2);
    }
    std::filesystem::remove(in);
    m.save = bench::Median(saves);
    m.saveKeepingTracks = bench::Median(keeping);
    m.copies = bench::Median(copies);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string program = argc > 1 ? argv[1] : SONVEY_PROGRAM;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-rf64-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    // The program's track files go into TMPDIR: this folder.
    ::setenv("TMPDIR", dir.c_str(), 1);

    // The input, the track files and the output at once, with 2 GB to spare for the other users of the disk.
    int hours = 7;
    while (hours > 1 && 3 * kBytesPerSecond * 3600 * hours + (2ull << 30) > FreeBytes(dir)) --hours;
    if (hours < 7)
        std::printf("rf64: only %d hour(s) fit in %s (%.1f GB free): measured at that length, not 7 hours\n", hours,
                    dir.c_str(), FreeBytes(dir) / 1e9);
    std::printf(
        "rf64: %s save of a 44.1 kHz stereo 16-bit WAV file against two cp runs, taskset on two CPUs, "
        "fresh processes, median of %d\n",
        program.c_str(), kRuns);
    std::printf("  %-8s %10s %8s %8s %8s | %10s %8s | %12s %10s\n", "length", "output", "2 x cp s", "save s", "ratio",
                "--temp s", "ratio", "save peak kB", "cp peak kB");
    for (const int seconds : {600, hours * 3600}) {
        const Measure m = Run(program, dir, seconds);
        std::printf("  %-8s %7.2f GB %8.2f %8.2f %8.3f | %10.2f %8.3f | %12ld %10ld   %s\n",
                    (std::to_string(seconds / 60) + " min").c_str(), m.outBytes / 1e9, m.copies, m.save,
                    m.save / m.copies, m.saveKeepingTracks, m.saveKeepingTracks / m.copies, m.savePeak, m.copyPeak,
                    m.container.c_str());
        std::fflush(stdout);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
