/*
 * Transforms n real samples in place by treating them as n/2 complex numbers, even samples as real
 * and odd samples as imaginary parts. Both entry points first bring the caller's tables up to
 * date. The forward path then runs the complex transform, the pass that separates the spectra of
 * even and odd samples, and the combination of entries 0 and 1; the inverse undoes these steps in
 * reverse order. Complex transforms below 64 points are computed here, longer ones by the kernel
 * set. The tables live in the caller's arrays, and only a build counter is shared by the process.
 */
#include "resampler/RealFft.h"

#include <atomic>
#include <cmath>
#include <utility>

#include "resampler/Kernels.h"

namespace resampler {

namespace {

std::atomic<long> g_tableBuilds{0};

bool IsPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

int Log2(std::size_t v) {
    int bits = 0;
    while (v > 1) {
        v >>= 1;
        ++bits;
    }
    return bits;
}

// Twiddles of the complex transform for tables of `floats` entries: for every power of two M from the
// table's point count 2·floats down to 128, the values cos(2πk/M) for k = 0..M/4 (upper half of each run
// through the sine, so that the quarter point is exactly 0).
void BuildTwiddles(float* w, std::size_t floats) {
    const std::size_t points = 2 * floats;
    for (std::size_t M = points; M >= 128; M /= 2) {
        float* run = w + TwiddleOffset(points, M);
        const std::size_t Q = M / 4;
        // Each angle is computed in double from k itself, so rounding errors do not add up along
        // the run.
        const double step = 2.0 * M_PI / static_cast<double>(M);
        for (std::size_t k = 0; k <= Q; ++k)
            run[k] = static_cast<float>(2 * k <= Q ? std::cos(step * static_cast<double>(k))
                                                   : std::sin(step * static_cast<double>(Q - k)));
    }
}

// The real-transform table of U entries: c[j] = cos(jδ)/2 and c[U-j] = sin(jδ)/2 for 1 <= j < U/2,
// c[U/2] = cos(π/4)/2 and c[0] = cos(π/4), with δ = π/(2U).
void BuildRealTable(float* c, std::size_t U) {
    if (U <= 1) return;
    const std::size_t h = U / 2;
    const double delta = (M_PI / 4.0) / static_cast<double>(h);
    c[0] = static_cast<float>(std::cos(delta * static_cast<double>(h)));
    c[h] = 0.5f * c[0];
    for (std::size_t j = 1; j < h; ++j) {
        c[j] = static_cast<float>(0.5 * std::cos(static_cast<double>(j) * delta));
        c[U - j] = static_cast<float>(0.5 * std::sin(static_cast<double>(j) * delta));
    }
}

// The two tables lie one behind the other: work[0] floats of twiddles, then work[1] floats for the
// real pass. For n = 1024 both sizes become 256, and a smaller n later goes on using these larger
// tables.
void PrepareTables(int n, int* work, float* table) {
    if (n > 4 * work[0]) {
        BuildTwiddles(table, static_cast<std::size_t>(n / 4));
        work[0] = n / 4;
        // A larger twiddle table moves the start of the real table and overwrites its old place.
        // Size 1 makes the next test rebuild it for n from 8 up; with n = 4 no real pass runs.
        work[1] = 1;
        ++g_tableBuilds;
    }
    if (n > 4 * work[1]) {
        BuildRealTable(table + work[0], static_cast<std::size_t>(n / 4));
        work[1] = n / 4;
        ++g_tableBuilds;
    }
}

// e^(2πia/64) for 0 <= a < 32, from the constant run cos(2πk/64), k = 0..16.
std::pair<float, float> Root64(std::size_t a) {
    if (a <= 16) return {kCos64[a], kCos64[16 - a]};
    return {-kCos64[32 - a], kCos64[a - 16]};
}

// Complex transforms of at most 32 points: radix-2 decimation in frequency, then the bit reversal.
void SmallComplexFft(float* a, std::size_t N, bool swapped) {
    // Swapping real and imaginary parts before and after the transform reverses the sign of the
    // exponent, so one butterfly loop serves both directions.
    if (swapped)
        for (std::size_t i = 0; i < N; ++i) std::swap(a[2 * i], a[2 * i + 1]);
    for (std::size_t M = N; M >= 2; M /= 2) {
        const std::size_t half = M / 2;
        for (std::size_t b = 0; b < N; b += M) {
            for (std::size_t k = 0; k < half; ++k) {
                float* x = a + 2 * (b + k);
                float* y = x + 2 * half;
                const float dr = x[0] - y[0], di = x[1] - y[1];
                x[0] += y[0];
                x[1] += y[1];
                // M divides 64, so 64/M maps k onto the 64-point circle, and k < M/2 keeps the
                // index below 32 as Root64 requires. M = 8 and k = 3 give 24.
                const auto [wr, wi] = Root64(k * (64 / M));
                y[0] = dr * wr - di * wi;
                y[1] = dr * wi + di * wr;
            }
        }
    }
    const int bits = Log2(N);
    // r is i with its bits reversed: among 8 points, index 1 trades places with 4. The test r > i
    // swaps each pair once; a second swap would undo the first.
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t r = 0;
        for (int b = 0; b < bits; ++b) r |= ((i >> b) & 1) << (bits - 1 - b);
        if (r > i) {
            std::swap(a[2 * i], a[2 * r]);
            std::swap(a[2 * i + 1], a[2 * r + 1]);
        }
    }
    if (swapped)
        for (std::size_t i = 0; i < N; ++i) std::swap(a[2 * i], a[2 * i + 1]);
}

void ComplexFft(float* a, std::size_t N, bool swapped, const int* work, const float* table) {
    if (N < 64) {
        SmallComplexFft(a, N, swapped);
        return;
    }
    Kernels().complexFft(a, Log2(N), swapped, table, 2 * static_cast<std::size_t>(work[0]));
}

// The real post-processing (forward) or its mirror (inverse) on the pairs j = 2, 4, ... below n/2.
void RealPass(int n, float* a, const int* work, const float* table, bool forward) {
    const std::size_t U = static_cast<std::size_t>(work[1]);
    const float* c = table + work[0];
    const std::size_t N = static_cast<std::size_t>(n) / 2;
    // The step through a table built for a larger n: with U = 256 from n = 1024, a call with n =
    // 256 reads every fourth entry.
    const std::size_t stride = 4 * U / static_cast<std::size_t>(n);
    // The kernel is given no stride, so it can serve only when the table was built for exactly
    // this n.
    if (stride == 1 && N >= 64) {
        Kernels().realPass(a, N, c, forward);
        return;
    }
    std::size_t t = 0;
    // Each round corrects bin j/2 together with its mirror n/2 - j/2. The middle bin, j = N, is
    // left out because alpha and beta would both be 0 there.
    for (std::size_t j = 2; j < N; j += 2) {
        const std::size_t k = static_cast<std::size_t>(n) - j;
        t += stride;
        const float alpha = 0.5f - c[U - t], beta = c[t];
        const float p = a[j] - a[k], q = a[j + 1] + a[k + 1];
        const float u = forward ? alpha * p - beta * q : alpha * p + beta * q;
        const float v = forward ? alpha * q + beta * p : alpha * q - beta * p;
        a[j] -= u;
        a[j + 1] -= v;
        a[k] += u;
        a[k + 1] -= v;
    }
}

void Forward(int n, float* a, const int* work, const float* table) {
    ComplexFft(a, static_cast<std::size_t>(n) / 2, false, work, table);
    if (n > 4) RealPass(n, a, work, table, true);
    const float sum = a[0] + a[1];
    a[1] = a[0] - a[1];
    a[0] = sum;
}

void Inverse(int n, float* a, const int* work, const float* table) {
    // Undoes the last step of Forward: the packed pair 10 and 4 gives a[1] = 3, then a[0] = 7. The
    // order matters, as the next line subtracts the new a[1].
    a[1] = 0.5f * (a[0] - a[1]);
    a[0] -= a[1];
    if (n > 4) RealPass(n, a, work, table, false);
    ComplexFft(a, static_cast<std::size_t>(n) / 2, true, work, table);
}

}  // namespace

void RealFft(int n, int sign, float* data, int* work, float* table) {
    if (n < 4 || !IsPowerOfTwo(n)) return;
    PrepareTables(n, work, table);
    if (sign >= 0)
        Forward(n, data, work, table);
    else
        Inverse(n, data, work, table);
}

void RealFftConvolve(int n, float* x, const float* h, int* work, float* table) {
    if (n < 4 || !IsPowerOfTwo(n)) return;
    PrepareTables(n, work, table);
    Forward(n, x, work, table);
    // A power of two from 16 up passes this test, so the scalar product below serves only n = 4
    // and n = 8.
    if (n >= 16 && n % 16 == 0) {
        Kernels().spectrumProduct(x, h, static_cast<std::size_t>(n));
    } else {
        x[0] *= h[0];
        x[1] *= h[1];
        for (int k = 2; k < n; k += 2) {
            const float re = x[k] * h[k] - x[k + 1] * h[k + 1];
            const float im = x[k] * h[k + 1] + x[k + 1] * h[k];
            x[k] = re;
            x[k + 1] = im;
        }
    }
    Inverse(n, x, work, table);
}

long RealFftTableBuilds() { return g_tableBuilds.load(); }

}  // namespace resampler
