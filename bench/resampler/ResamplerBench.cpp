// Sample-rate converter benchmark in-process (the converter called in this process; resampler_program_bench
// measures it through the program), all measured in this one run:
//  1. speed: a 60-second 16-bit stereo WAV file converted 44100 -> 48000 and 48000 -> 44100 Hz, file to
//     file, by CWaveResampler and by libsoxr at its very-high-quality setting (one thread, its default),
//     each reading and writing the same files (the output is deleted before every timed run). libsoxr
//     streams the file in blocks of 16384 frames, as sox runs it: on a whole file in one call it takes
//     about twice the processor time (its buffers then outgrow the caches), which is printed for
//     comparison with libsamplerate at its best quality. Measured twice: on one core (ours with one
//     converter thread), where the target is a processor time of at most 1.0 times libsoxr's, and on two
//     cores (ours with two threads, one per channel), where the target is a wall time of at most 0.7 times
//     libsoxr's. The process is not pinned: on a shared machine pinning to given cores would meet the
//     other loads there.
//  2. quality: (a) a stepped tone sweep (24-bit input and output) converted by both; for each tone, the
//     largest alias or image relative to the tone in a Kaiser-windowed spectrum (24-bit rounding of
//     tones periodic at the output rate puts a floor of about 150 dB on this figure, for any converter);
//     (b) a 120-second exponential sweep at half of full scale, 24-bit, from 20 Hz to 20 kHz or 45 % of the
//     lower rate, for 44100 <-> 48000, 44100 <-> 96000, 8000 -> 44100, 11025 -> 96000 and 22050 -> 192000:
//     the worst spur (any level outside the band the sweep passes within each analysis window) relative
//     to the sweep's level. Target for ours: at most -150 dB with the AVX2 and AVX-512 sets.
//  3. the transform: RealFft at n = 131072, forward plus inverse, against FFTW's single-precision real
//     transforms planned with FFTW_MEASURE. Target: at most 1.5 times FFTW's time.
//  4. length: 16-bit stereo 44100 -> 48000 Hz, file to file, on 1- and 10-minute files (and 60- and
//     180-minute ones with SONVEY_BENCH_LONG=1 in the environment: 0.6 and 1.9 GB, with as much again for
//     the output): ours with its default threads against libsoxr VHQ streaming in blocks of 16384 frames
//     (one thread), the wall and processor time ratios (best of two runs; one for the long files) and the
//     rise of each one's peak resident size, measured in a fresh process, over that of a fresh process
//     doing nothing. Every file is deleted once measured.
// The machine may be shared: every figure is the best of several runs, each program's turns alternating.
// Arguments: "quality" runs the quality part alone, "length" the length part alone; "kernels=generic",
// "kernels=avx2", "kernels=avx2-wide" (the AVX2 set with its double-precision convolution) or
// "kernels=avx512" measures that kernel set instead of the one the processor would be given
// ("kernels=auto", the default). scripts/bench.sh runs it once per set the processor runs.
#include <fftw3.h>
#include <samplerate.h>
#include <soxr.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "resampler/Kernels.h"
#include "resampler/RateConverter.h"
#include "resampler/RealFft.h"
#include "resampler/WaveResampler.h"
#include "support/BenchSupport.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Times {
    double wall = 1e30, cpu = 1e30;
};

double Now(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// output, when given, is deleted before the clock starts: every run writes a fresh file, as a conversion
// into a new name does, and the time of truncating the last run's output (some milliseconds for a file
// just written) stays out of the figures.
void Measure(const std::function<bool()>& run, Times& best, const std::string& output = {}) {
    if (!output.empty()) std::remove(output.c_str());
    const double w0 = Now(CLOCK_MONOTONIC), c0 = Now(CLOCK_PROCESS_CPUTIME_ID);
    if (!run()) {
        std::fprintf(stderr, "resampler_bench: a run failed\n");
        std::exit(1);
    }
    best.wall = std::min(best.wall, Now(CLOCK_MONOTONIC) - w0);
    best.cpu = std::min(best.cpu, Now(CLOCK_PROCESS_CPUTIME_ID) - c0);
}

// The best of several runs of each, taken in turns so that a change of load on the machine meets both.
void BestOfBoth(const std::function<bool()>& a, Times& ta, const std::function<bool()>& b, Times& tb, int repeats,
                const std::string& output = {}) {
    for (int i = 0; i < repeats; ++i) {
        Measure(a, ta, output);
        Measure(b, tb, output);
    }
}

void Put(Bytes& out, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

Bytes Header(int rate, int channels, int bytes, std::uint32_t dataSize) {
    Bytes h = {'R', 'I', 'F', 'F'};
    Put(h, 36 + dataSize, 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(h, 16, 4);
    Put(h, 1, 2);
    Put(h, static_cast<std::uint32_t>(channels), 2);
    Put(h, static_cast<std::uint32_t>(rate), 4);
    Put(h, static_cast<std::uint32_t>(rate * channels * bytes), 4);
    Put(h, static_cast<std::uint32_t>(channels * bytes), 2);
    Put(h, static_cast<std::uint32_t>(bytes * 8), 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    Put(h, dataSize, 4);
    return h;
}

bool WriteFile(const std::string& path, const Bytes& a, const Bytes& b) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(a.data(), 1, a.size(), f) == a.size() && std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

bool ReadFile(const std::string& path, Bytes& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    std::uint8_t buffer[1 << 16];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.insert(out.end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

// 60 seconds of music-like stereo: a few tones with vibrato and a little noise.
void WriteMusic(const std::string& path, int rate, int seconds) {
    const std::size_t frames = static_cast<std::size_t>(rate) * seconds;
    Bytes data;
    data.reserve(frames * 4);
    std::uint32_t seed = 12345;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < 2; ++c) {
            seed = seed * 1664525u + 1013904223u;
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.02;
            const double v = 0.3 * std::sin(2 * M_PI * (220.0 + 3 * std::sin(5 * t)) * t + c) +
                             0.2 * std::sin(2 * M_PI * 1760.0 * t) + 0.1 * std::sin(2 * M_PI * 9000.0 * t + c) + noise;
            Put(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))), 2);
        }
    }
    if (!WriteFile(path, Header(rate, 2, 2, static_cast<std::uint32_t>(data.size())), data)) std::exit(1);
}

bool OursFile(const std::string& in, const std::string& out, int rate, int bytes) {
    CWaveResampler r;
    return r.ResampleFile(CString(in), CString(out), rate, 2, bytes) == 1;
}

// libsoxr from file to file: read the WAV file, convert the 16-bit samples, write the 16-bit result.
bool SoxrFile(const std::string& in, const std::string& out, int inRate, int outRate, unsigned threads = 1) {
    Bytes file;
    if (!ReadFile(in, file) || file.size() < 44) return false;
    const std::size_t frames = (file.size() - 44) / 4;
    const std::size_t outFrames = static_cast<std::size_t>(static_cast<double>(frames) * outRate / inRate) + 16;
    Bytes result(outFrames * 4);
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(threads);
    if (soxr_oneshot(inRate, outRate, 2, file.data() + 44, frames, nullptr, result.data(), outFrames, &done, &io,
                     &quality, &runtime))
        return false;
    result.resize(done * 4);
    return WriteFile(out, Header(outRate, 2, 2, static_cast<std::uint32_t>(result.size())), result);
}

bool SamplerateFile(const std::string& in, const std::string& out, int inRate, int outRate) {
    Bytes file;
    if (!ReadFile(in, file) || file.size() < 44) return false;
    const std::size_t frames = (file.size() - 44) / 4;
    std::vector<float> x(frames * 2);
    src_short_to_float_array(reinterpret_cast<const short*>(file.data() + 44), x.data(), static_cast<int>(x.size()));
    const std::size_t outFrames = static_cast<std::size_t>(static_cast<double>(frames) * outRate / inRate) + 16;
    std::vector<float> y(outFrames * 2);
    SRC_DATA d{};
    d.data_in = x.data();
    d.input_frames = static_cast<long>(frames);
    d.data_out = y.data();
    d.output_frames = static_cast<long>(outFrames);
    d.src_ratio = static_cast<double>(outRate) / inRate;
    if (src_simple(&d, SRC_SINC_BEST_QUALITY, 2)) return false;
    Bytes result(static_cast<std::size_t>(d.output_frames_gen) * 4);
    src_float_to_short_array(y.data(), reinterpret_cast<short*>(result.data()),
                             static_cast<int>(d.output_frames_gen * 2));
    return WriteFile(out, Header(outRate, 2, 2, static_cast<std::uint32_t>(result.size())), result);
}

// ---- quality ------------------------------------------------------------------------------------------

constexpr int kSegment = 32768;  // output frames analysed per tone
constexpr int kGuard = 24000;    // output frames around each analysed stretch

double BesselI0(double x) {
    double term = 1, sum = 1;
    for (int k = 1; k < 500 && term > sum * 1e-17; ++k) {
        term *= (x / 2) * (x / 2) / (static_cast<double>(k) * k);
        sum += term;
    }
    return sum;
}

// In-place radix-2 complex FFT in double precision (negative exponent), for the analysis only.
void Fft(std::vector<std::complex<double>>& a) {
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    std::vector<std::complex<double>> roots(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        roots[k] = std::polar(1.0, -2 * M_PI * static_cast<double>(k) / static_cast<double>(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t step = n / len;
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const auto u = a[i + k], v = a[i + k + len / 2] * roots[k * step];
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// The worst alias or image relative to the tone in one stretch: tone level minus the largest level more
// than 24 bins away from it, in dB.
double Rejection(const std::vector<double>& x, double toneHz, int rate) {
    const int n = static_cast<int>(x.size());
    const double beta = 28.0, i0 = BesselI0(beta);
    std::vector<std::complex<double>> a(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double r = 2.0 * i / (n - 1) - 1.0;
        a[static_cast<std::size_t>(i)] =
            x[static_cast<std::size_t>(i)] * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
    }
    Fft(a);
    const int toneBin = static_cast<int>(std::lround(toneHz * n / rate));
    double tone = 0, worst = 1e-300;
    for (int k = 0; k <= n / 2; ++k) {
        const double m = std::abs(a[static_cast<std::size_t>(k)]);
        if (std::abs(k - toneBin) <= 24)
            tone = std::max(tone, m);
        else
            worst = std::max(worst, m);
    }
    return 20 * std::log10(tone / worst);
}

struct Sweep {
    std::vector<double> tones;
    std::vector<double> input;  // 24-bit values as fractions of full scale, mono
};

Sweep MakeSweep(int inRate, int outRate) {
    Sweep s;
    const double top = 0.45 * std::min(inRate, outRate);
    for (double f = 50; f < top; f *= 1.35) s.tones.push_back(f);
    s.tones.push_back(top);
    const std::size_t segmentIn =
        static_cast<std::size_t>(static_cast<double>(kSegment + 2 * kGuard) * inRate / outRate);
    for (double f : s.tones) {
        for (std::size_t i = 0; i < segmentIn; ++i) {
            const double v = 0.5 * std::sin(2 * M_PI * f * static_cast<double>(i) / inRate);
            s.input.push_back(std::round(v * 8388607.0) / 8388607.0);
        }
    }
    return s;
}

double WorstRejection(const Sweep& s, const std::vector<double>& output, int inRate, int outRate) {
    double worst = 1e9;
    const double segmentOut = static_cast<double>(s.input.size()) / s.tones.size() * outRate / inRate;
    for (std::size_t t = 0; t < s.tones.size(); ++t) {
        const auto start = static_cast<std::size_t>(static_cast<double>(t) * segmentOut) + kGuard;
        if (start + kSegment > output.size()) break;
        std::vector<double> x(output.begin() + static_cast<std::ptrdiff_t>(start),
                              output.begin() + static_cast<std::ptrdiff_t>(start + kSegment));
        worst = std::min(worst, Rejection(x, s.tones[t], outRate));
    }
    return worst;
}

// The continuous sweep: phase 2π·f0·T/ln(f1/f0)·(e^(t·ln(f1/f0)/T) - 1), so the frequency at time t is
// f0·(f1/f0)^(t/T).
struct LongSweep {
    double f0 = 20, f1 = 20000, seconds = 120, level = 0.5;
    double FrequencyAt(double t) const { return f0 * std::pow(f1 / f0, t / seconds); }
};

std::vector<double> MakeLongSweep(const LongSweep& s, int rate) {
    const auto frames = static_cast<std::size_t>(s.seconds * rate);
    const double k = std::log(s.f1 / s.f0) / s.seconds;
    std::vector<double> x(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = s.level * std::sin(2 * M_PI * s.f0 / k * std::expm1(k * t));
        x[i] = std::round(v * 8388607.0) / 8388607.0;
    }
    return x;
}

// The worst spur of a converted sweep, in dB relative to the sweep's level: windows of 32768 frames, half
// overlapping, Kaiser β = 28 (side lobes far below anything measured here); in each, the largest level
// outside the band the sweep passes in the window (widened by 24 bins each side), read as the amplitude
// of a steady sine. The first and last two seconds are left out.
struct Spur {
    double db = -400, hz = 0, at = 0;
};

Spur WorstSpur(const LongSweep& s, const std::vector<double>& y, int rate) {
    const int n = 32768;
    const double beta = 28.0, i0 = BesselI0(beta);
    std::vector<double> window(n);
    double gain = 0;
    for (int i = 0; i < n; ++i) {
        const double r = 2.0 * i / (n - 1) - 1.0;
        window[static_cast<std::size_t>(i)] = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / i0;
        gain += window[static_cast<std::size_t>(i)];
    }
    Spur worst;
    std::vector<std::complex<double>> a(n);
    for (std::size_t start = 2 * static_cast<std::size_t>(rate);
         start + n + 2 * static_cast<std::size_t>(rate) <= y.size(); start += n / 2) {
        for (int i = 0; i < n; ++i)
            a[static_cast<std::size_t>(i)] =
                y[start + static_cast<std::size_t>(i)] * window[static_cast<std::size_t>(i)];
        Fft(a);
        const double t0 = static_cast<double>(start) / rate, t1 = static_cast<double>(start + n) / rate;
        const double lo = s.FrequencyAt(t0) * n / rate - 24, hi = s.FrequencyAt(t1) * n / rate + 24;
        for (int k = 0; k <= n / 2; ++k) {
            if (k >= lo && k <= hi) continue;
            const double amplitude = std::abs(a[static_cast<std::size_t>(k)]) / (gain / 2);
            const double db = 20 * std::log10(amplitude / s.level + 1e-300);
            if (db > worst.db) worst = {db, static_cast<double>(k) * rate / n, t0};
        }
    }
    return worst;
}

// A mono signal converted through 24-bit WAV files, as a host converts a file, read back as doubles.
std::vector<double> OursConvert(const std::vector<double>& x, int inRate, int outRate, const std::string& dir) {
    Bytes data;
    data.reserve(3 * x.size());
    for (double v : x) Put(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 8388607.0))), 3);
    const std::string in = dir + "/signal.wav", out = dir + "/signal-out.wav";
    if (!WriteFile(in, Header(inRate, 1, 3, static_cast<std::uint32_t>(data.size())), data)) std::exit(1);
    CWaveResampler r;
    if (r.ResampleFile(CString(in), CString(out), outRate, 1, 3) != 1) std::exit(1);
    Bytes file;
    ReadFile(out, file);
    std::vector<double> y;
    for (std::size_t i = 44; i + 3 <= file.size(); i += 3) {
        std::int32_t v = file[i] | (file[i + 1] << 8) | (file[i + 2] << 16);
        if (v & 0x800000) v -= 1 << 24;
        y.push_back(v / 8388607.0);
    }
    return y;
}

// The same signal converted by libsoxr in doubles, rounded to the same 24-bit output as ours.
std::vector<double> SoxrConvert(const std::vector<double>& x, int inRate, int outRate) {
    const std::size_t outFrames = static_cast<std::size_t>(static_cast<double>(x.size()) * outRate / inRate) + 16;
    std::vector<double> y(outFrames);
    std::size_t done = 0;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    if (soxr_oneshot(inRate, outRate, 1, x.data(), x.size(), nullptr, y.data(), outFrames, &done, &io, &quality,
                     nullptr))
        std::exit(1);
    y.resize(done);
    for (double& v : y) v = std::clamp(std::round(v * 8388607.0), -8388608.0, 8388607.0) / 8388607.0;
    return y;
}

// ---- the transform ----------------------------------------------------------------------------------

double RealFftPair(int n, int repeats) {
    std::vector<float> a(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) a[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(0.001 * i * i));
    std::vector<int> work(static_cast<std::size_t>(std::sqrt(n) + 2), 0);
    std::vector<float> table(static_cast<std::size_t>(n / 2));
    const float scale = 2.0f / static_cast<float>(n);
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = Now(CLOCK_MONOTONIC);
        for (int i = 0; i < 20; ++i) {
            resampler::RealFft(n, 1, a.data(), work.data(), table.data());
            resampler::RealFft(n, -1, a.data(), work.data(), table.data());
            a[0] *= scale;  // keep the values bounded without a full pass
        }
        best = std::min(best, (Now(CLOCK_MONOTONIC) - t0) / 20);
    }
    return best;
}

double FftwPair(int n, int repeats) {
    float* a = fftwf_alloc_real(static_cast<std::size_t>(n));
    fftwf_complex* c = fftwf_alloc_complex(static_cast<std::size_t>(n / 2 + 1));
    fftwf_plan forward = fftwf_plan_dft_r2c_1d(n, a, c, FFTW_MEASURE);
    fftwf_plan inverse = fftwf_plan_dft_c2r_1d(n, c, a, FFTW_MEASURE);
    for (int i = 0; i < n; ++i) a[i] = static_cast<float>(std::sin(0.001 * i * i));
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const double t0 = Now(CLOCK_MONOTONIC);
        for (int i = 0; i < 20; ++i) {
            fftwf_execute(forward);
            fftwf_execute(inverse);
            a[0] *= 2.0f / static_cast<float>(n);
        }
        best = std::min(best, (Now(CLOCK_MONOTONIC) - t0) / 20);
    }
    fftwf_destroy_plan(forward);
    fftwf_destroy_plan(inverse);
    fftwf_free(a);
    fftwf_free(c);
    return best;
}

// Selects the kernel set an argument "kernels=..." names; false for any other argument or a set the
// processor cannot run.
bool ChooseKernels(const std::string& arg) {
    const std::string prefix = "kernels=";
    const std::string set = arg.compare(0, prefix.size(), prefix) == 0 ? arg.substr(prefix.size()) : "";
    if (set == "auto") return resampler::SelectKernels(resampler::KernelChoice::Automatic);
    std::string refusal;
    const resampler::KernelChoice choice =
        resampler::KernelChoiceFromEnvironment(set.c_str(), resampler::CanRunKernels, refusal);
    return refusal.empty() && choice != resampler::KernelChoice::Automatic && resampler::SelectKernels(choice);
}

// ---- length ------------------------------------------------------------------------------------------

// libsoxr from file to file in blocks, so that its memory does not grow with the file: 16-bit stereo in,
// 16-bit stereo out, the header patched at the end.
bool SoxrStream(const std::string& in, const std::string& out, int inRate, int outRate) {
    std::FILE* f = std::fopen(in.c_str(), "rb");
    if (!f) return false;
    std::FILE* g = std::fopen(out.c_str(), "wb");
    if (!g) {
        std::fclose(f);
        return false;
    }
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_t soxr = soxr_create(inRate, outRate, 2, &error, &io, &quality, &runtime);
    const std::size_t block = 16384;
    const std::size_t room = block * static_cast<std::size_t>(outRate) / static_cast<std::size_t>(inRate) + 64;
    std::vector<std::int16_t> x(2 * block), y(2 * room);
    std::uint8_t header[44];
    bool ok = !error && std::fread(header, 1, 44, f) == 44;
    const Bytes placeholder = Header(outRate, 2, 2, 0);
    ok = ok && std::fwrite(placeholder.data(), 1, placeholder.size(), g) == placeholder.size();
    std::uint64_t written = 0;
    bool ending = false;
    while (ok) {
        const std::size_t got = ending ? 0 : std::fread(x.data(), 4, block, f);
        ending = ending || got < block;
        std::size_t done = 0;
        // A null input when the file has ended asks libsoxr to drain.
        error = soxr_process(soxr, ending && got == 0 ? nullptr : x.data(), got, nullptr, y.data(), room, &done);
        ok = !error && std::fwrite(y.data(), 4, done, g) == done;
        written += done;
        if (ending && got == 0 && done == 0) break;
    }
    soxr_delete(soxr);
    std::fclose(f);
    if (ok) {
        const Bytes h = Header(outRate, 2, 2, static_cast<std::uint32_t>(4 * written));
        ok = std::fseek(g, 0, SEEK_SET) == 0 && std::fwrite(h.data(), 1, h.size(), g) == h.size();
    }
    return std::fclose(g) == 0 && ok;
}

// The work of the length part's child processes: "ours", "soxr" or "idle" (a process that only starts, for
// the baseline); the parent learns each one's peak resident size from the child's own resource usage.
int LengthChild(const std::string& what, const std::string& in, const std::string& out) {
    bool ok = what == "idle";
    if (what == "ours") ok = OursFile(in, out, 48000, 2);
    if (what == "soxr") ok = SoxrStream(in, out, 44100, 48000);
    return ok ? 0 : 1;
}

// The length part: see the top of this file. kernelsArg is passed on to the child processes.
void LengthSection(const std::string& dir, const std::string& kernelsArg) {
    std::vector<int> lengths = {1, 10};
    const char* longRuns = std::getenv("SONVEY_BENCH_LONG");
    if (longRuns && *longRuns && std::strcmp(longRuns, "0") != 0) lengths.insert(lengths.end(), {60, 180});
    std::printf(
        "length: 16-bit stereo 44100 -> 48000, file to file, ours (default threads) against libsoxr VHQ "
        "(streaming, one thread)\n");
    const std::string out = dir + "/length-out.wav";
    const auto child = [&](const char* what, const std::string& in) {
        return bench::PeakKilobytesOfSelf({"--length-child", what, in, out, kernelsArg});
    };
    const long idleKb = child("idle", "");
    for (const int minutes : lengths) {
        const std::string in = dir + "/length-" + std::to_string(minutes) + ".wav";
        if (!bench::WriteSweepWave(in, minutes * 60)) {
            std::fprintf(stderr, "resampler_bench: cannot write the %d-minute file\n", minutes);
            std::exit(1);
        }
        Times ours, soxr;
        resampler::SetConverterThreads(0);
        BestOfBoth([&] { return OursFile(in, out, 48000, 2); }, ours, [&] { return SoxrStream(in, out, 44100, 48000); },
                   soxr, minutes >= 60 ? 1 : 2, out);
        const long oursKb = child("ours", in), soxrKb = child("soxr", in);
        std::filesystem::remove(in);
        std::filesystem::remove(out);
        if (idleKb < 0 || oursKb < 0 || soxrKb < 0) {
            std::fprintf(stderr, "resampler_bench: a length run in a child process failed\n");
            std::exit(1);
        }
        std::printf(
            "  %3d min: ours wall %.2f s cpu %.2f s, libsoxr VHQ wall %.2f s cpu %.2f s; wall ratio %.2f, cpu "
            "ratio %.2f; peak memory rise ours %.1f MB, libsoxr %.1f MB\n",
            minutes, ours.wall, ours.cpu, soxr.wall, soxr.cpu, ours.wall / soxr.wall, ours.cpu / soxr.cpu,
            static_cast<double>(oursKb - idleKb) / 1024, static_cast<double>(soxrKb - idleKb) / 1024);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--length-child") {
        if (argc >= 6 && !ChooseKernels(argv[5])) return 2;
        return LengthChild(argv[2], argv[3], argv[4]);
    }
    bool qualityOnly = false, lengthOnly = false;
    std::string kernelsArg = "kernels=auto";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "quality" || arg == "length") {
            (arg == "quality" ? qualityOnly : lengthOnly) = true;
            continue;
        }
        if (!ChooseKernels(arg)) {
            std::fprintf(
                stderr,
                "resampler_bench: cannot use \"%s\" (quality, length, kernels=auto|generic|avx2|avx2-wide|avx512)\n",
                arg.c_str());
            return 2;
        }
        kernelsArg = arg;
    }
    std::printf("kernel set: %s\n", resampler::Kernels().name);
    // In TMPDIR where it is set: the long files of the length part take about 4 GB.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonvey-resampler-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return 1;
    const std::string dir = pattern;
    const int repeats = 7;

    bool speedOk = true;
    if (lengthOnly) {
        LengthSection(dir, kernelsArg);
        std::filesystem::remove_all(dir);
        return 0;
    }
    if (!qualityOnly) {
        std::printf(
            "speed, in-process (CWaveResampler called in this process; resampler_program_bench measures the "
            "program): 60 s of 16-bit stereo, file to file, best of %d\n",
            repeats);
        for (const auto& rates : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
            // Plain copies: the lambdas below capture them (clang 14 cannot capture structured bindings).
            const int inRate = rates.first, outRate = rates.second;
            const std::string in = dir + "/in" + std::to_string(inRate) + ".wav";
            WriteMusic(in, inRate, 60);
            const std::string out = dir + "/out.wav";
            std::printf("  %d -> %d\n", inRate, outRate);

            Times ours1, soxr1;
            resampler::SetConverterThreads(1);
            BestOfBoth([&] { return OursFile(in, out, outRate, 2); }, ours1,
                       [&] { return SoxrStream(in, out, inRate, outRate); }, soxr1, repeats, out);
            resampler::SetConverterThreads(0);
            const double cpu1 = ours1.cpu / soxr1.cpu;
            std::printf(
                "    one core: ours wall %.1f ms cpu %.1f ms, libsoxr VHQ wall %.1f ms cpu %.1f ms; cpu ratio "
                "%.2f (target <= 1.0)\n",
                ours1.wall * 1e3, ours1.cpu * 1e3, soxr1.wall * 1e3, soxr1.cpu * 1e3, cpu1);

            Times ours2, soxr2, soxrThreads, lsr;
            resampler::SetConverterThreads(2);
            BestOfBoth([&] { return OursFile(in, out, outRate, 2); }, ours2,
                       [&] { return SoxrStream(in, out, inRate, outRate); }, soxr2, repeats, out);
            Times soxrWhole;
            for (int i = 0; i < 3; ++i) Measure([&] { return SoxrFile(in, out, inRate, outRate); }, soxrWhole, out);
            for (int i = 0; i < 3; ++i)
                Measure([&] { return SoxrFile(in, out, inRate, outRate, 2); }, soxrThreads, out);
            Measure([&] { return SamplerateFile(in, out, inRate, outRate); }, lsr, out);
            resampler::SetConverterThreads(0);
            const double wall2 = ours2.wall / soxr2.wall;
            std::printf(
                "    two cores: ours wall %.1f ms cpu %.1f ms, libsoxr VHQ wall %.1f ms cpu %.1f ms; wall ratio "
                "%.2f (target <= 0.7)\n",
                ours2.wall * 1e3, ours2.cpu * 1e3, soxr2.wall * 1e3, soxr2.cpu * 1e3, wall2);
            std::printf(
                "    for comparison: libsoxr VHQ on the whole file in one call cpu %.1f ms, the same with two"
                " threads wall %.1f ms; libsamplerate best wall %.1f ms\n",
                soxrWhole.cpu * 1e3, soxrThreads.wall * 1e3, lsr.wall * 1e3);
            speedOk = speedOk && cpu1 <= 1.0 && wall2 <= 0.7;
        }
    }

    std::printf("quality: stepped tone sweep, 24-bit, worst alias or image relative to the tone\n");
    for (const auto& [inRate, outRate] : {std::pair{44100, 48000}, std::pair{48000, 44100}}) {
        const Sweep sweep = MakeSweep(inRate, outRate);
        const double ours = WorstRejection(sweep, OursConvert(sweep.input, inRate, outRate, dir), inRate, outRate);
        const double soxr = WorstRejection(sweep, SoxrConvert(sweep.input, inRate, outRate), inRate, outRate);
        std::printf("  %6d -> %-8d ours %.1f dB, libsoxr %.1f dB\n", inRate, outRate, ours, soxr);
    }
    std::printf(
        "quality: 120-second sweep from 20 Hz to 20 kHz or 45 %% of the lower rate at -6 dBFS, 24-bit, worst spur "
        "relative to the sweep\n");
    bool qualityOk = true;
    for (const auto& [inRate, outRate] :
         {std::pair{44100, 48000}, std::pair{48000, 44100}, std::pair{44100, 96000}, std::pair{96000, 44100},
          std::pair{8000, 44100}, std::pair{11025, 96000}, std::pair{22050, 192000}}) {
        LongSweep longSweep;
        longSweep.f1 = std::min(20000.0, 0.45 * std::min(inRate, outRate));
        const std::vector<double> x = MakeLongSweep(longSweep, inRate);
        const Spur ours = WorstSpur(longSweep, OursConvert(x, inRate, outRate, dir), outRate);
        const Spur soxr = WorstSpur(longSweep, SoxrConvert(x, inRate, outRate), outRate);
        std::printf(
            "  %6d -> %-8d ours %.1f dB (%.0f Hz at %.1f s; target <= -150), libsoxr %.1f dB (%.0f Hz at %.1f s)\n",
            inRate, outRate, ours.db, ours.hz, ours.at, soxr.db, soxr.hz, soxr.at);
        qualityOk = qualityOk && ours.db <= -150.0;
    }

    bool fftOk = true;
    if (!qualityOnly) {
        const int n = 131072;
        double ours = 1e30, fftw = 1e30;
        for (int i = 0; i < 10; ++i) {
            ours = std::min(ours, RealFftPair(n, 5));
            fftw = std::min(fftw, FftwPair(n, 5));
        }
        std::printf(
            "transform: n = %d, forward + inverse: RealFft %.1f us, FFTW (FFTW_MEASURE) %.1f us, ratio %.2f "
            "(target <= 1.5)\n",
            n, ours * 1e6, fftw * 1e6, ours / fftw);
        fftOk = ours / fftw <= 1.5;
    }

    if (!qualityOnly) LengthSection(dir, kernelsArg);

    std::filesystem::remove_all(dir);
    std::printf("targets: speed %s, quality %s, transform %s\n",
                qualityOnly ? "not measured"
                : speedOk   ? "met"
                            : "MISSED",
                qualityOk ? "met" : "MISSED",
                qualityOnly ? "not measured"
                : fftOk     ? "met"
                            : "MISSED");
    return 0;
}
