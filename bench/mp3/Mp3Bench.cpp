// MP3 benchmarks, each against peers measured in the same run on the same file:
//   decode: 1- and 10-minute 44.1 kHz stereo 128 kbit/s MP3 files (60 and 180 minutes as well when
//           SONVEY_BENCH_LONG is set) into tracks (OpenFile + GetPCMData) and into a WAV file (ConvertToWave),
//           on 1, 2 and 4 cores, against `ffmpeg -i IN -f wav OUT` and `mpg123 -w OUT IN` on the same cores,
//           with the peak resident size of each (ours in a fresh process), and a minimal libmad loop on one
//           core (output discarded) for libmad's own pace;
//   encode: 10 minutes saved as 128 kbit/s MP3 from the tracks (SaveFile), against `lame -b 128`.
// Prints the times and the ratios; the best of five rounds is taken (three for the long files), the four
// decoders taking turns within each round. The long files are made by repeating a one-minute stream and are
// deleted afterwards.
#include <mad.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <sonvey/sonvey.h>

#include "support/BenchSupport.h"

namespace {

constexpr int kRate = 44100;

// Music-like test audio: a few drifting partials and a little noise, different in each channel.
void WriteWave(const std::string& path, int seconds) {
    const std::uint32_t frames = static_cast<std::uint32_t>(seconds) * kRate;
    std::ofstream out(path, std::ios::binary);
    bench::WriteWaveHeader(out, kRate, 2, frames);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 0.02);
    std::vector<char> block;
    double phase[4] = {};
    for (std::uint32_t f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / kRate;
        const double base = 220.0 * std::pow(2.0, std::floor(std::fmod(t * 2.0, 12.0)) / 12.0);
        double s[2] = {};
        for (int k = 0; k < 4; ++k) {
            phase[k] += 2 * M_PI * base * (k + 1) * (1.0 + 0.002 * std::sin(t * 5.0)) / kRate;
            const double a = 0.25 / (k + 1);
            s[0] += a * std::sin(phase[k]);
            s[1] += a * std::sin(phase[k] + k * 0.7);
        }
        for (double v : s) {
            const auto x = static_cast<std::int16_t>(std::lround(std::clamp(v + noise(random), -1.0, 1.0) * 32000.0));
            block.push_back(static_cast<char>(x & 0xFF));
            block.push_back(static_cast<char>((x >> 8) & 0xFF));
        }
        if (block.size() >= 1 << 16) {
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
            block.clear();
        }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// The peer: libmad's synchronous decoder fed the whole file in 64 KiB blocks, samples rounded and dropped.
struct MinimalDecode {
    std::FILE* file = nullptr;
    std::vector<unsigned char> buffer = std::vector<unsigned char>(65536 + MAD_BUFFER_GUARD);
    bool done = false;
    unsigned long long sink = 0;

    static mad_flow Input(void* data, mad_stream* stream) {
        auto* self = static_cast<MinimalDecode*>(data);
        if (self->done) return MAD_FLOW_STOP;
        std::size_t keep = 0;
        if (stream->next_frame) {
            keep = static_cast<std::size_t>(stream->bufend - stream->next_frame);
            std::memmove(self->buffer.data(), stream->next_frame, keep);
        }
        std::size_t got = std::fread(self->buffer.data() + keep, 1, 65536 - keep, self->file);
        if (got == 0) {
            std::memset(self->buffer.data() + keep, 0, MAD_BUFFER_GUARD);
            got = MAD_BUFFER_GUARD;
            self->done = true;
        }
        mad_stream_buffer(stream, self->buffer.data(), keep + got);
        return MAD_FLOW_CONTINUE;
    }
    // The output is discarded; one sample per frame is kept so that nothing is optimised away.
    static mad_flow Output(void* data, const mad_header*, mad_pcm* pcm) {
        auto* self = static_cast<MinimalDecode*>(data);
        self->sink += static_cast<std::uint32_t>(pcm->samples[0][0]) + pcm->length;
        return MAD_FLOW_CONTINUE;
    }
    static mad_flow Error(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

    bool Run(const std::string& path) {
        file = std::fopen(path.c_str(), "rb");
        if (!file) return false;
        done = false;
        mad_decoder decoder;
        mad_decoder_init(&decoder, this, Input, nullptr, nullptr, Output, Error, nullptr);
        mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
        mad_decoder_finish(&decoder);
        std::fclose(file);
        return sink != 0;
    }
};

// Decodes path into tracks in folder; the tracks' files are removed afterwards.
bool DecodeIntoTracks(const std::string& path, const std::string& folder, CSoundFileInfo& info) {
    CAudioImport facade;
    info.strFilePath = path;
    info.strTempFolder = folder;
    return facade.OpenFile(path, &info) == 1 && facade.GetPCMData(&info, nullptr) == 1;
}

bool DecodeIntoWave(const std::string& path, const std::string& folder, const std::string& out) {
    CAudioImport facade;
    CSoundFileInfo info;
    info.strFilePath = path;
    info.strTempFolder = folder;
    return facade.OpenFile(path, &info) == 1 && facade.ConvertToWave(&info, CString(out), nullptr, 0, 0, 0) == 1;
}

void RemoveTrackFiles(const std::string& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("wav", 0) == 0) std::filesystem::remove(entry.path());
}

// Runs a program (inheriting this process's processors) and gives its wall time and peak resident size.
struct Measured {
    double seconds = 0;
    long peakKiB = 0;
};

// The peak is read through /usr/bin/time, whose child starts afresh: a child forked from this process would
// count this process's own pages as well.
Measured RunProgram(const std::vector<std::string>& programArgs, const std::string& peakFile) {
    std::vector<std::string> args = {"/usr/bin/time", "-f", "%M", "-o", peakFile};
    args.insert(args.end(), programArgs.begin(), programArgs.end());
    std::fflush(nullptr);  // nothing buffered here is written again by the child
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "mp3_bench: %s failed\n", programArgs[0].c_str());
        std::exit(1);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    long peak = 0;
    std::ifstream in(peakFile);
    in >> peak;
    return {took.count(), peak};
}

// The wall time of one run of `run`; `cleanup` (not timed) follows it. A failed run ends the benchmark.
double Seconds(const std::function<bool()>& run, const std::function<void()>& cleanup) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    cleanup();
    if (!ok) {
        std::fprintf(stderr, "mp3_bench: a run failed\n");
        std::exit(1);
    }
    return took.count();
}

// Restricts this process (and what it starts) to the first `count` of the processors it was given.
bool UseProcessors(const cpu_set_t& all, int count) {
    cpu_set_t set;
    CPU_ZERO(&set);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &set);
            ++taken;
        }
    }
    return taken == count && sched_setaffinity(0, sizeof set, &set) == 0;
}

// A stream of `minutes` copies of a one-minute stream without an Info frame (frames simply follow).
void Repeat(const std::string& one, int minutes, const std::string& out) {
    std::ifstream in(one, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream o(out, std::ios::binary);
    for (int i = 0; i < minutes; ++i) o.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--decode-only") {
        CSoundFileInfo info;
        const bool ok = DecodeIntoTracks(argv[2], argv[3], info);
        delete info.pTrackList;
        RemoveTrackFiles(argv[3]);
        return ok ? 0 : 1;
    }
    if (argc == 5 && std::string(argv[1]) == "--wave-only") return DecodeIntoWave(argv[2], argv[3], argv[4]) ? 0 : 1;

    char pattern[] = "/tmp/sonvey-mp3-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string oneWav = dir + "/one.wav", oneMp3 = dir + "/one.mp3", tracks = dir + "/tracks";
    const std::string ourWav = dir + "/ours.wav", peerWav = dir + "/peer.wav", peakFile = dir + "/peak.txt";
    std::filesystem::create_directory(tracks);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();

    std::printf("making a 1-minute 44.1 kHz stereo test signal and its 128 kbit/s MP3 ...\n");
    WriteWave(oneWav, 60);
    if (!bench::Shell("lame --quiet -t -b 128 '" + oneWav + "' '" + oneMp3 + "'")) {
        std::fprintf(stderr, "mp3_bench: the lame program is needed (scripts/setup.sh installs it)\n");
        return 1;
    }
    if (!bench::Shell("mpg123 --version") || !bench::Shell("ffmpeg -version")) {
        std::fprintf(stderr, "mp3_bench: ffmpeg and mpg123 are needed (scripts/setup.sh installs them)\n");
        return 1;
    }

    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    const int available = CPU_COUNT(&all);
    std::vector<int> lengths = {1, 10};
    if (std::getenv("SONVEY_BENCH_LONG")) lengths.insert(lengths.end(), {60, 180});

    std::printf("%-7s %5s  %12s %12s  %9s %9s  %12s %12s  %12s %12s  %s\n", "minutes", "cores", "tracks s", "wav s",
                "ffmpeg s", "mpg123 s", "tracks/ffm", "wav/ffm", "tracks/mpg", "wav/mpg",
                "peak KiB: tracks, wav, ffmpeg, mpg123");
    for (const int minutes : lengths) {
        const std::string mp3 = dir + "/stream.mp3";
        Repeat(oneMp3, minutes, mp3);
        const int repeats = minutes >= 60 ? 3 : 5;
        for (const int cores : {1, 2, 4}) {
            if (cores > available || !UseProcessors(all, cores)) continue;
            // The four take turns, round after round, so that a change in the machine's pace during the
            // measurement reaches all of them alike; each keeps its best round.
            const auto intoTracks = [&] {
                CSoundFileInfo info;
                const bool ok = DecodeIntoTracks(mp3, tracks, info);
                delete info.pTrackList;
                return ok;
            };
            const auto intoWave = [&] { return DecodeIntoWave(mp3, tracks, ourWav); };
            double tracksSeconds = 1e30, wavSeconds = 1e30;
            Measured ffmpeg{1e30, 0}, mpg123{1e30, 0};
            for (int round = 0; round < repeats; ++round) {
                tracksSeconds = std::min(tracksSeconds, Seconds(intoTracks, [&] { RemoveTrackFiles(tracks); }));
                wavSeconds = std::min(wavSeconds, Seconds(intoWave, [&] { std::filesystem::remove(ourWav); }));
                const Measured f =
                    RunProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", mp3, "-f", "wav", "-y", peerWav}, peakFile);
                std::filesystem::remove(peerWav);
                const Measured m = RunProgram({"mpg123", "-q", "-w", peerWav, mp3}, peakFile);
                std::filesystem::remove(peerWav);
                ffmpeg = {std::min(ffmpeg.seconds, f.seconds), std::max(ffmpeg.peakKiB, f.peakKiB)};
                mpg123 = {std::min(mpg123.seconds, m.seconds), std::max(mpg123.peakKiB, m.peakKiB)};
            }
            const Measured tracksPeak = RunProgram({self, "--decode-only", mp3, tracks}, peakFile);
            const Measured wavPeak = RunProgram({self, "--wave-only", mp3, tracks, ourWav}, peakFile);
            std::filesystem::remove(ourWav);
            std::printf("%-7d %5d  %12.3f %12.3f  %9.3f %9.3f  %12.3f %12.3f  %12.3f %12.3f  %ld, %ld, %ld, %ld\n",
                        minutes, cores, tracksSeconds, wavSeconds, ffmpeg.seconds, mpg123.seconds,
                        tracksSeconds / ffmpeg.seconds, wavSeconds / ffmpeg.seconds, tracksSeconds / mpg123.seconds,
                        wavSeconds / mpg123.seconds, tracksPeak.peakKiB, wavPeak.peakKiB, ffmpeg.peakKiB,
                        mpg123.peakKiB);
            std::fflush(stdout);
        }
        if (minutes == 10 && UseProcessors(all, 1)) {
            MinimalDecode peer;
            const double loop = bench::BestSeconds("mp3_bench", [&] { return peer.Run(mp3); });
            std::printf("minimal libmad loop, 10 minutes on one core (output discarded): %.3f s\n", loop);
        }
        std::filesystem::remove(mp3);
    }
    sched_setaffinity(0, sizeof all, &all);
    std::printf("targets: tracks and wav at most 1.0 x ffmpeg on 2 cores, below 1.0 on 4\n");

    // Encoding from decoded tracks.
    const std::string wav = dir + "/ten.wav", mp3 = dir + "/ten.mp3", peerOut = dir + "/peer.mp3",
                      ourOut = dir + "/ours.mp3";
    WriteWave(wav, 600);
    if (!bench::Shell("lame --quiet -b 128 '" + wav + "' '" + mp3 + "'")) return 1;
    CSoundFileInfo decoded;
    if (!DecodeIntoTracks(mp3, tracks, decoded)) return 1;
    const double peerEncode = bench::BestSeconds(
        "mp3_bench", [&] { return bench::Shell("lame --quiet -b 128 '" + wav + "' '" + peerOut + "'"); });
    const double ourEncode = bench::BestSeconds("mp3_bench", [&] {
        CAudioImport facade;
        CSoundFileInfo target;
        target.dwAudioFormat = AF_MP3;
        target.strFilePath = ourOut;
        target.wChannels = 2;
        target.wSampleRate = kRate;
        target.dwBitRate = 128;
        target.dwFrames = decoded.dwFrames;
        target.pTrackList = decoded.pTrackList;
        return facade.SaveFile(&decoded, &target, nullptr) == 1;
    });
    std::printf(
        "encode 10 min from tracks at 128 kbit/s: %.3f s; lame -b 128 on the WAV file %.3f s "
        "(ratio %.3f, target <= 1.1)\n",
        ourEncode, peerEncode, ourEncode / peerEncode);
    delete decoded.pTrackList;
    decoded.pTrackList = nullptr;

    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    return 0;
}
