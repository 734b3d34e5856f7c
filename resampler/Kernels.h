// The inner loops of the converter that dominate its run time: the complex FFT behind RealFft with its real
// post-processing passes and spectral product, the permutation-free transforms and filter pass of the block
// convolution (CFftConvolver), the polyphase loops and the 16-bit quantiser. They are compiled once for the
// baseline instruction set and once for AVX2 with FMA; Kernels() picks the set the processor runs.
//
// How a kernel set is built. The loops are written once, in pieces by concern, each a file that is only
// ever included (KernelVectors.inc, the vector layer; FftStageKernels.inc, the complex FFT stages;
// ConvolutionKernels.inc, the transforms and filter pass of the block convolution; RealPassKernels.inc, the
// real-transform passes and the spectral product; PolyphaseKernels.inc, the polyphase loops;
// QuantiseKernels.inc, the 16-bit output rule).
// KernelSet.inc gathers them and defines the set's table. Each instruction set has a file of its own
// (KernelsGeneric.cpp, KernelsAvx2.cpp, KernelsAvx512.cpp) that only names the set and includes KernelSet.inc; the
// build gives that file the set's compiler flags. The contract between the pieces and those files:
//  - The file defines KERNEL_ISA, a plain identifier (generic, avx2, avx512), before it includes KernelSet.inc, and
//    includes nothing else. Every piece puts its code in namespace resampler::KERNEL_ISA, inside an
//    anonymous namespace, so the sets never share a symbol.
//  - The one symbol with external linkage is resampler::KERNEL_ISA::kKernelSet, the table below; only
//    Kernels.cpp refers to it.
//  - The pieces call no out-of-line function of a library header (std::min, std::vector and the like): the
//    linker keeps one copy of such an inline function for the whole program, and that copy could be the one
//    compiled for AVX2 and run on a processor without it. They use std::memcpy (a compiler built-in) for
//    unaligned loads and stores, the vector types of KernelVectors.inc and the constants declared here.
//  - Every set does the same arithmetic in the same order, so the sets agree to rounding: they differ
//    only where the AVX2 and AVX-512 sets fuse a multiply and an add. The pieces are compiled without
//    contraction and fuse only through MulAdd and MulSub, so every compiler gives the same bits.
//  - Each function meets the layout and size conditions given at its field of KernelSet; callers check
//    the sizes (RealFft falls back to its scalar code below them).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace resampler {

// One run of the polyphase stage: output n is Σ_j taps[phase[r]·stride + j]·y[b + j] over j < stride,
// summed in double precision and stored as a float at out[n·outStride]; then b += advance[r] and
// r = (r + 1) mod tableLength. The run goes on while n < most and b <= last.
struct PolyphaseRun {
    const double* taps;
    int stride;  // a multiple of 8
    int width;   // the taps of a row that may be non-zero, its first; the rest of its stride is zeros
    const int* phase;
    const int* advance;
    int tableLength;
    const double* y;
    float* out;
    double* outWide;  // when set, the outputs go here as doubles instead
    std::ptrdiff_t outStride;
    std::int64_t most;
    std::int64_t last;
};

// The polyphase stage eight outputs at a time, for up-conversion where eight consecutive outputs start
// within eight input frames of each other. Group g holds, for j < width, the eight outputs' taps for frame
// j from the group's first frame (8 doubles per j, each output's taps shifted to its own first frame, zeros
// around them), and the frames from the group's first frame to the next group's. count outputs (a multiple
// of 8) go to out.
struct PolyphaseGroupRun {
    const double* taps;
    const int* advance;
    int groups;
    int width;
    const double* y;
    float* out;
    double* outWide;  // when set, the outputs go here as doubles instead
    std::int64_t count;
};

// The most filters one call of filterPassesWide takes.
constexpr int kMostFilterPasses = 4;

struct KernelSet {
    const char* name;
    // In-place complex DFT with the positive exponent, sum over m of x[m]·e^(+2πi·mk/N), of N = 2^bits
    // points (bits >= 6), interleaved (re, im), natural order in and out. swapped trades the real and
    // imaginary parts on the way in and on the way out, which gives the negative exponent. tablePoints is
    // the N for which the twiddle table was built (at least N).
    void (*complexFft)(float* data, int bits, bool swapped, const float* twiddles, std::size_t tablePoints);
    // The real-transform passes over the N/2 - 1 pairs (k, N - k), 1 <= k < N/2, of the N-point complex
    // spectrum of a 2N-float real signal, with the table c of N/2 entries (stride 1). forward turns the
    // complex spectrum into the packed real one, the inverse pass does the mirror step. N >= 64.
    void (*realPass)(float* data, std::size_t points, const float* cosTable, bool forward);
    // x := x·h for two packed real spectra of n floats (n >= 16, a multiple of 16).
    void (*spectrumProduct)(float* x, const float* h, std::size_t n);
    // Runs the polyphase stage as described at PolyphaseRun, from phase index r and position b (both
    // advanced); returns the number of outputs made.
    std::int64_t (*polyphase)(const PolyphaseRun& run, int& r, std::int64_t& b);
    // Runs the grouped polyphase stage from group index g and frame m (both advanced).
    void (*polyphaseGroups)(const PolyphaseGroupRun& run, int& g, std::int64_t& m);

    // forwardToBitReversedWide: the forward transform of the convolution alone, in double precision, with
    // its spectrum in bit-reversed order split by eight (runs of 8 real parts, then 8 imaginary parts).
    // The double-precision twiddle table's runs go on down to M = 32.
    void (*forwardToBitReversedWide)(double* data, int bits, bool upperHalfZero, const double* twiddles,
                                     std::size_t tablePoints);
    // Whether the converter uses the double-precision convolution below (the AVX-512 set runs it at about
    // the speed of the single-precision one; the AVX2 set does so when chosen as Avx2Wide).
    bool wideIsFast;

    // The first count rounded down to a multiple of 8 of the doubles at in as 16-bit little-endian
    // samples at out, by the rule of QuantiseSamples; returns how many it did (0 where the processor
    // stores big-endian).
    std::size_t (*quantise16)(const double* in, std::size_t count, std::uint8_t* out);
    // The same for two channels at once, interleaved: frame i of left and right at out + 4·i; returns the
    // frames done, frames rounded down to a multiple of 8 (0 where the processor stores big-endian).
    std::size_t (*quantise16Pair)(const double* left, const double* right, std::size_t frames, std::uint8_t* out);

    // The block convolution without bit-reversal permutations (bits >= 6), in three parts, so that a filter
    // split into several can share one forward transform or sum its products before one inverse. Run in
    // turn on one buffer they give the circular convolution, times n/2:
    //  - convolutionForward: the complex transform with the positive exponent of the interleaved data, up
    //    to its last 8-point transforms, its spectrum left in bit-reversed order; upperHalfZero takes the
    //    second half of the input as zeros without reading it;
    //  - filterPass, from src to dst (which may be src), or added to what dst holds with accumulate: those
    //    8-point transforms, the filter Zy[p] = A[p]·Z[p] + B[p]·conj(Z[N - k]) at each place p (holding
    //    Z[k]) of the spectrum, and the inverse's first 8-point transforms. The coefficients come per tile
    //    of 64 places, 256 values each (A real, A imaginary, B real, B imaginary, by 8 places): for tile 0
    //    in runs of 32 per 8 consecutive places, for every other tile transposed, the 32 at 32·c for the
    //    places 8j + c of the tile, j = 0..7;
    //  - convolutionInverse: the rest of the complex transform with the negative exponent (unnormalised),
    //    back to interleaved natural order.
    void (*convolutionForward)(float* data, int bits, bool upperHalfZero, const float* twiddles,
                               std::size_t tablePoints);
    void (*filterPass)(const float* src, float* dst, int bits, const float* coefficients, bool accumulate);
    void (*convolutionInverse)(float* data, int bits, const float* twiddles, std::size_t tablePoints);
    // The same in double precision, with the double-precision twiddle table.
    void (*convolutionForwardWide)(double* data, int bits, bool upperHalfZero, const double* twiddles,
                                   std::size_t tablePoints);
    void (*filterPassWide)(const double* src, double* dst, int bits, const double* coefficients, bool accumulate);
    void (*convolutionInverseWide)(double* data, int bits, const double* twiddles, std::size_t tablePoints);
    // The filter passes of several filters (at most kMostFilterPasses) of one length at once, sharing the 8-point
    // transforms of their common side: with sources = 1, filter i takes srcs[0] into dsts[i]; with
    // targets = 1, filter i takes srcs[i] and the sum of the results goes to dsts[0] (inverse 8-point
    // transforms done once, on the sum). dsts[0] may be srcs[0]; no other destination may be a source.
    void (*filterPassesWide)(const double* const* srcs, int sources, double* const* dsts, int targets, int bits,
                             const double* const* coefficients);

    // The phases of the split FFT filter (osf of them, 1 to 3) and its signal at the full rate, in double
    // precision. interleavePhases: line[osf·l + p] = phases[p·stride + l] for l < count.
    // deinterleavePhases: phases[p·stride + l] = z[osf·l + p] for l < count.
    void (*interleavePhases)(const double* phases, std::size_t stride, int osf, std::size_t count, double* line);
    void (*deinterleavePhases)(const double* z, int osf, std::size_t count, double* phases, std::size_t stride);
};

// Avx2Wide is the AVX2 set with the double-precision convolution: about -155 dB worst spur instead of
// about -140 dB, at about 1.3 times the single-precision set's time; it is what the automatic choice gives
// where the processor has AVX2 and not AVX-512, and Avx2 (single precision) is had only by asking for it.
// Avx512 is what the automatic choice gives where the processor has AVX-512, named so that it can be asked
// for by itself.
enum class KernelChoice { Automatic, Generic, Avx2, Avx2Wide, Avx512 };

// The kernel set in use: the one SONVEY_KERNELS names where the processor can run it (see below), else
// AVX-512 when the processor has it, AVX2 with FMA and the double-precision convolution when it has them,
// the generic set otherwise.
const KernelSet& Kernels();
// Forces a set (tests compare them) or returns to the automatic choice. False, with nothing changed, when
// the processor cannot run the set asked for.
bool SelectKernels(KernelChoice choice);

// The set a value of the environment variable SONVEY_KERNELS asks for, which the automatic choice takes
// (read once per process, at the first conversion): "generic", "avx2", "avx2-wide" or "avx512". Unset or
// empty leaves the choice to the processor. A name of no set, or of a set that canRun says the processor
// cannot run, gives Automatic and the words of the refusal in `refusal` (empty otherwise), which the
// process writes to standard error.
KernelChoice KernelChoiceFromEnvironment(const char* value, bool (*canRun)(KernelChoice), std::string& refusal);
// Whether this processor runs the set (Automatic and Generic everywhere).
bool CanRunKernels(KernelChoice choice);

// The twiddle table of the complex FFT holds, for every power of two M from the table's size P down to
// 128 (down to 32 in the double-precision table), the Q + 1 values cos(2πk/M), k = 0..Q, Q = M/4, largest
// M first. This is where the run for M starts.
constexpr std::size_t TwiddleOffset(std::size_t tablePoints, std::size_t M) {
    std::size_t offset = 0;
    for (std::size_t m = tablePoints; m > M; m /= 2) offset += m / 4 + 1;
    return offset;
}

// cos(2πk/M) for k = 0..M/4, for the two stage sizes below the table's smallest.
extern const float kCos32[9];
extern const float kCos64[17];

}  // namespace resampler
