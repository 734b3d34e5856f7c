#include "resampler/RateConverter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win32/Processors.h"
#include "platform/win32/WorkerThreads.h"
#include "resampler/ChannelPool.h"
#include "resampler/ConverterFilters.h"
#include "resampler/Dither.h"
#include "resampler/HalvingStages.h"
#include "resampler/KaiserFilter.h"
#include "resampler/Kernels.h"
#include "resampler/LargeBuffer.h"
#include "resampler/PhaseSplitFilter.h"
#include "resampler/SampleCodec.h"
#include "resampler/WaveResampler.h"

namespace resampler {

namespace {

std::atomic<int> g_threads{0};

// Base-rate frames of the FFT stage's output ConvertDown puts into its line at a time: with osf = 3 the
// line of doubles takes 96 KB and stays in the second-level cache for the polyphase stage.
constexpr int kDownPieceFrames = 4096;

// Base-rate frames of polyphase output ConvertUp makes at a time (a multiple of 8, as blocks are): with
// osf = 3 a piece of doubles takes 24 KB.
constexpr int kPieceFrames = 1024;

std::int64_t ReadFrames(std::FILE* in, std::uint8_t* raw, std::int64_t want, int frameBytes) {
    if (want <= 0) return 0;
    const std::size_t bytes = std::fread(raw, 1, static_cast<std::size_t>(want) * frameBytes, in);
    return static_cast<std::int64_t>(bytes / static_cast<std::size_t>(frameBytes));
}

// The output of one block, a plane per channel, interleaved, quantised and written: frames [first, first +
// frames) of the planes. The threads of the pool each take a stretch of the frames, and interleave it in
// chunks that stay in the first-level cache on their way to the quantiser.
template <class T>
class CBlockWriter {
public:
    CBlockWriter(int channels, std::int64_t mostFrames, int outBytes, DitherKind dither)
        : m_channels(channels),
          m_outBytes(outBytes),
          m_bytes(static_cast<std::size_t>(mostFrames * channels * outBytes)),
          m_dither(dither, channels, outBytes) {}

    bool Write(std::FILE* out, const std::vector<LargeVector<T>>& planes, std::int64_t first, std::int64_t frames,
               CChannelPool& pool) {
        if (frames <= 0) return true;
        if (m_dither.Kind() != DitherKind::None) {
            WriteDithered(planes, first, frames, pool);
            const std::size_t size = static_cast<std::size_t>(frames * m_channels * m_outBytes);
            return std::fwrite(m_bytes.data(), 1, size, out) == size;
        }
        const int C = m_channels, parts = static_cast<int>(std::min<std::int64_t>(pool.Threads(), frames));
        // A chunk holds whole frames: at least one, however many channels there are.
        const std::int64_t step = std::max<std::int64_t>(1, kChunkSamples / C);
        m_chunks.resize(static_cast<std::size_t>(parts * step * C));
        pool.Run(parts, [&](int part) {
            const std::int64_t from = frames * part / parts, to = frames * (part + 1) / parts;
            std::uint8_t* bytes = m_bytes.data() + from * C * m_outBytes;
            if (C == 1) {
                QuantiseSamples(planes[0].data() + first + from, static_cast<std::size_t>(to - from), m_outBytes,
                                bytes);
                return;
            }
            std::int64_t f0 = from;
            if constexpr (sizeof(T) == sizeof(double)) {
                // Two channels at 16 bits are quantised and interleaved in one pass.
                if (C == 2 && m_outBytes == 2) {
                    const auto done = static_cast<std::int64_t>(
                        Kernels().quantise16Pair(planes[0].data() + first + from, planes[1].data() + first + from,
                                                 static_cast<std::size_t>(to - from), bytes));
                    f0 += done;
                    bytes += done * 4;
                }
            }
            T* chunk = m_chunks.data() + part * step * C;
            for (; f0 < to; f0 += step) {
                const std::int64_t n = std::min(step, to - f0);
                for (int c = 0; c < C; ++c) {
                    const T* src = planes[static_cast<std::size_t>(c)].data() + first + f0;
                    for (std::int64_t i = 0; i < n; ++i) chunk[i * C + c] = src[i];
                }
                QuantiseSamples(chunk, static_cast<std::size_t>(n * C), m_outBytes, bytes);
                bytes += n * C * m_outBytes;
            }
        });
        const std::size_t size = static_cast<std::size_t>(frames * C * m_outBytes);
        return std::fwrite(m_bytes.data(), 1, size, out) == size;
    }

private:
    // Dither takes each channel's samples in order, so the threads share the work by channels, not by
    // frames: each dithers a channel's frames a chunk at a time, quantises them and puts them in their
    // places among the interleaved frames.
    void WriteDithered(const std::vector<LargeVector<T>>& planes, std::int64_t first, std::int64_t frames,
                       CChannelPool& pool) {
        const int C = m_channels, parts = std::min(pool.Threads(), C);
        const std::size_t width = static_cast<std::size_t>(m_outBytes), stride = width * static_cast<std::size_t>(C);
        m_dithered.resize(static_cast<std::size_t>(parts * kChunkSamples));
        m_quantised.resize(static_cast<std::size_t>(parts * kChunkSamples) * width);
        pool.Run(parts, [&](int part) {
            double* chunk = m_dithered.data() + part * kChunkSamples;
            std::uint8_t* bytes = m_quantised.data() + static_cast<std::size_t>(part * kChunkSamples) * width;
            for (int c = part; c < C; c += parts) {
                const T* src = planes[static_cast<std::size_t>(c)].data() + first;
                for (std::int64_t f0 = 0; f0 < frames; f0 += kChunkSamples) {
                    const auto n = static_cast<std::size_t>(std::min(kChunkSamples, frames - f0));
                    for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<double>(src[f0 + i]);
                    m_dither.ApplyChannel(chunk, n, c);
                    QuantiseSamples(chunk, n, m_outBytes, bytes);
                    std::uint8_t* to = m_bytes.data() + static_cast<std::size_t>(f0) * stride + c * width;
                    for (std::size_t i = 0; i < n; ++i) std::memcpy(to + i * stride, bytes + i * width, width);
                }
            }
        });
    }

    static constexpr std::int64_t kChunkSamples = 1024;
    int m_channels, m_outBytes;
    LargeVector<std::uint8_t> m_bytes;
    std::vector<T> m_chunks;  // one chunk per part
    CDither m_dither;
    std::vector<double> m_dithered;         // one chunk per part, on its way through the dither
    std::vector<std::uint8_t> m_quantised;  // and quantised
};

bool Ended(std::FILE* in, std::int64_t framesRead, std::uint32_t frames) {
    return std::feof(in) || framesRead >= static_cast<std::int64_t>(frames);
}

double Fraction(std::int64_t framesRead, std::uint32_t frames) {
    return frames ? static_cast<double>(framesRead) / frames : 1.0;
}

// Progress goes out after every eighth block of the filter's own size fftB, with the frames a conversion
// in such blocks would have read by then, although the convolution runs in longer blocks: the reports keep
// their pace and values whatever the block size. readsOneBlock steps that conversion's read count by a
// block; the reports of the blocks of size fftB within a longer block go out after it.
class CProgressPace {
public:
    CProgressPace(int fftB, int B, std::uint32_t frames, std::function<std::int64_t()> readsOneBlock)
        : m_fftB(fftB), m_B(B), m_frames(frames), m_readsOneBlock(std::move(readsOneBlock)) {}

    void After(long block, std::int64_t framesRead, const ConversionProgress& progress) {
        const std::int64_t covered = (std::int64_t{block} + 1) * m_B;
        for (; (m_next + 1) * m_fftB <= covered; ++m_next) {
            m_read = m_readsOneBlock();
            if (m_next % 8 == 7) progress.report(Fraction(std::min(m_read, framesRead), m_frames));
        }
    }

private:
    std::int64_t m_fftB, m_B;
    std::uint32_t m_frames;
    std::function<std::int64_t()> m_readsOneBlock;
    std::int64_t m_next = 0, m_read = 0;
};

// The doublings or halvings of a conversion around its two stages: their filters and the rate on the
// other side of them, the conversion's own input or output rate.
struct Halvings {
    std::vector<HalfbandFilter> filters;
    int rate = 0;
    int Factor() const { return 1 << static_cast<int>(filters.size()); }
};

// T is the precision of the FFT stage and of the samples between the stages. The FFT stage runs at the
// input rate, split into its osf phases (CPhaseSplitFilter); a block of B frames gives osf·B samples at the
// stage's rate for the polyphase stage. With halvings, the input at their rate is halved to the input rate of
// the two stages (dd.inRate) first, Factor() input frames to a frame of the FFT stage.
template <class T>
int RunDown(const ConversionStreams& s, const DownDesign& dd, const Halvings& halvings,
            const ConversionProgress& progress) {
    const int C = s.channels, osf = dd.osf;
    const bool halved = !halvings.filters.empty();
    const int F = halvings.Factor(), inRate = halved ? halvings.rate : dd.inRate;
    CChannelPool pool(ConverterThreads(C));
    const std::shared_ptr<const DownFilters<T>> filters = DownFiltersFor<T>(dd, pool);
    const PolyphaseFilter& poly = filters->poly;
    const CPhaseSplitFilter<T>& filter = filters->fft;
    const int M = poly.M;
    const KernelSet& kernels = Kernels();

    const int frames = filter.Block(), L = filter.Length(), B = osf * frames;
    const std::int64_t P = dd.P, S = dd.S;
    const int frameBytes = C * InputSampleBytes(s.inBytes);
    // Every P outputs advance the grid by S, and a block's outputs start at most B into it.
    const std::int64_t mostOut = (B / S + 1) * P + 1;
    // The input frames of a block's transform: the H frames before the block (its history), then its own.
    const int H = filter.History();
    // Halved, the raw input is a block's F·frames frames, and each channel keeps the halved ones at the
    // two stages' input rate with their history.
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(halved ? F * frames : H + frames) * frameBytes);
    CBlockWriter<T> writer(C, mostOut, s.outBytes, s.dither);
    // Per channel: the work buffers of the FFT stage (one per phase); the delay line Y: M + 1 history
    // samples, then the osf·kDownPieceFrames new ones of a piece at most, then room for the padded taps of
    // the last dot product; and the block's output. Y holds the filtered samples in double precision, as the
    // polyphase stage reads them. Each channel's buffers are made on a thread of the pool, so that their
    // pages are faulted in on every core at once.
    std::vector<LargeVector<T>> X(C), output(C);
    std::vector<LargeVector<double>> Y(C), wide(halved ? C : 0);
    std::vector<LargeVector<T>> halvedIn(halved ? C : 0);
    std::vector<CHalvingChain> chains;
    const int lead = halved ? HalvingLead(halvings.filters, inRate, dd.outRate) : 0;
    for (int c = 0; halved && c < C; ++c) chains.emplace_back(&halvings.filters, CHalvingChain::Use::Down, lead);
    pool.Run(C, [&](int c) {
        if (halved) {
            wide[c].assign(static_cast<std::size_t>(F) * frames, 0.0);
            halvedIn[c].assign(static_cast<std::size_t>(L), T(0));
        }
        X[c].assign(filter.WorkSize(), T(0));
        Y[c].assign(static_cast<std::size_t>(osf * std::min(frames, kDownPieceFrames) + M + 1 + poly.stride), 0.0);
        output[c].assign(static_cast<std::size_t>(mostOut), T(0));
    });
    // Where each channel's walk over the grid ends: the position, the history shift still to make, the
    // outputs and the phase.
    struct Walk {
        std::int64_t t = 0, shift = 0, count = 0;
        int r = 0;
    };
    std::vector<Walk> walks(C);

    // The reads of blocks of the filter's size: the input frames at stride osf below each block's end.
    std::int64_t pacePos = 0, paceRead = 0;
    CProgressPace pace(dd.fft.B, B, s.frames, [&] {
        const std::int64_t full = DownBlockFrames(dd.fft.B, pacePos, osf);
        paceRead += std::min<std::int64_t>(full * F, s.frames - paceRead);
        pacePos += full * osf - dd.fft.B;
        return paceRead;
    });
    progress.reset();
    std::int64_t t = 0, framesRead = 0, pendingShift = 0, blockStart = 0;
    int r = 0;
    bool ending = false;
    // The halvings and their lead delay the input by whole output frames.
    COutputRule rule(dd.D + (HalvingDelay(halvings.filters, inRate) + lead) * dd.outRate / inRate);
    for (long block = 0;; ++block, blockStart += frames) {
        const std::int64_t want = ending ? 0 : std::min<std::int64_t>(std::int64_t{F} * frames, s.frames - framesRead);
        const std::int64_t got =
            ReadFrames(s.in, raw.data() + static_cast<std::size_t>(halved ? 0 : H) * frameBytes, want, frameBytes);
        if (std::ferror(s.in)) return 0;  // a failed read fails the conversion; it would never reach the end
        framesRead += got;
        ending = ending || Ended(s.in, framesRead, s.frames);
        // Frame i of raw is input frame blockStart - H + i; those before the input's first frame and from
        // its last read on are zeros.
        const auto from = static_cast<int>(std::max<std::int64_t>(0, H - blockStart));
        const auto to =
            static_cast<int>(std::max<std::int64_t>(from, std::min<std::int64_t>(L, framesRead - blockStart + H)));

        pool.Run(C, [&](int c) {
            // The channel's frames of the transform, decoded straight into its work buffer, zeros around.
            T* x = X[c].data();
            if (halved) {
                // The block's input frames, zeros from the last read on, halved after the history.
                double* w = wide[c].data();
                DecodeChannel(raw.data(), s.inBytes, C, c, static_cast<std::size_t>(got), w);
                std::fill(w + got, w + std::int64_t{F} * frames, 0.0);
                T* h = halvedIn[c].data();
                chains[c].Down(w, std::int64_t{F} * frames, h + H);
                std::copy(h, h + L, x);
                std::memmove(h, h + frames, static_cast<std::size_t>(H) * sizeof(T));
            } else {
                std::fill(x, x + from, T(0));
                DecodeChannel(raw.data() + static_cast<std::size_t>(from) * frameBytes, s.inBytes, C, c,
                              static_cast<std::size_t>(to - from), x + from);
                std::fill(x + to, x + L, T(0));
            }
            filter.DownFilter(x);
            // The line a piece at a time, each used by the polyphase stage while it is in the cache. Every
            // channel walks the grid alike; the first channel's walk is kept.
            double* yd = Y[c].data();
            std::int64_t tc = t, shift = pendingShift, count = 0;
            int rr = r;
            for (int at = 0; at < frames; at += kDownPieceFrames) {
                const int n = std::min(kDownPieceFrames, frames - at);
                // The last step: keep M + 1 samples of history from the grid position on.
                if (shift > 0) std::memmove(yd, yd + shift, static_cast<std::size_t>(M + 1) * sizeof(double));
                filter.PutTogether(x, at, n, yd + M + 1);
                const std::int64_t last = std::int64_t{osf} * n;
                PolyphaseRun run = {poly.taps.data(),    poly.stride, poly.M,  poly.phase.data(), poly.advance.data(),
                                    static_cast<int>(P), yd,          nullptr, nullptr,           1,
                                    mostOut - count,     last};
                if constexpr (sizeof(T) == sizeof(float))
                    run.out = output[c].data() + count;
                else
                    run.outWide = output[c].data() + count;
                std::int64_t b = (tc + P - 1) / P;
                const std::int64_t k = kernels.polyphase(run, rr, b);
                count += k;
                tc += S * k;
                shift = std::max<std::int64_t>(0, std::min<std::int64_t>((tc - 1) / P, last));
                tc -= shift * P;
            }
            walks[c] = {tc, shift, count, rr};
        });
        // The last H frames of this transform are the next one's history.
        if (!halved)
            std::memmove(raw.data(), raw.data() + static_cast<std::size_t>(frames) * frameBytes,
                         static_cast<std::size_t>(H) * frameBytes);
        const std::int64_t k = walks[0].count;
        r = walks[0].r;
        t = walks[0].t;
        pendingShift = walks[0].shift;

        std::int64_t first = 0, count = 0;
        const bool done = rule.Apply(k, ending, framesRead, inRate, dd.outRate, first, count);
        if (!writer.Write(s.out, output, first, count, pool)) return 0;
        if (done) break;
        pace.After(block, framesRead, progress);
    }
    progress.report(1.0);
    return 1;
}

// The FFT stage runs at the output rate, split into its osf phases (CPhaseSplitFilter): the polyphase stage
// makes osf·B samples at the stage's rate per block, and the filter keeps B of them. With halvings, those
// are doubled to their rate, Factor() output frames to a kept one.
template <class T>
int RunUp(const ConversionStreams& s, const UpDesign& ud, const Halvings& halvings,
          const ConversionProgress& progress) {
    const int C = s.channels, osf = ud.osf;
    const bool doubled = !halvings.filters.empty();
    const int F = halvings.Factor(), outRate = doubled ? halvings.rate : ud.outRate;
    CChannelPool pool(ConverterThreads(C));
    const std::shared_ptr<const UpFilters<T>> filters = UpFiltersFor<T>(ud, pool);
    if (!filters->grouped) return 0;
    const PolyphaseGroups& groups = filters->groups;
    const CPhaseSplitFilter<T>& filter = filters->fft;
    const int M = filters->poly.M;
    const KernelSet& kernels = Kernels();

    const int kept = filter.Block(), B = osf * kept;
    const std::int64_t P = ud.P, S = ud.S;
    const int frameBytes = C * InputSampleBytes(s.inBytes);
    // The line holds at most B·inRate/fs2 + M + 2 frames after a block's read (see UpBlockFrames), and has
    // room beyond them for the shifted taps of the last group.
    const std::int64_t lineFrames = std::int64_t{B} * ud.inRate / ud.fs2 + M + 3;
    const std::int64_t capacity = lineFrames + groups.width + 1;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(lineFrames * frameBytes));
    CBlockWriter<T> writer(C, std::int64_t{kept} * F, s.outBytes, s.dither);
    // Per channel: a piece of the polyphase output Z, the FFT stage's work buffers (one per phase) and its
    // overlap, the block's output, and the input line, whose decoded samples are kept in double precision
    // for the dot products; each channel's are made on a thread of the pool.
    std::vector<LargeVector<T>> Z(C), work(C), overlap(C), output(C);
    std::vector<LargeVector<double>> line(C);
    std::vector<LargeVector<T>> doubledOut(doubled ? C : 0);
    std::vector<CHalvingChain> chains;
    for (int c = 0; doubled && c < C; ++c) chains.emplace_back(&halvings.filters, CHalvingChain::Use::Up);
    pool.Run(C, [&](int c) {
        if (doubled) doubledOut[c].assign(static_cast<std::size_t>(kept) * F, T(0));
        Z[c].assign(static_cast<std::size_t>(kPieceFrames) * osf, T(0));
        work[c].assign(filter.WorkSize(), T(0));
        overlap[c].assign(static_cast<std::size_t>(filter.Tail()), T(0));
        output[c].assign(static_cast<std::size_t>(kept), T(0));
        line[c].assign(static_cast<std::size_t>(capacity), 0.0);
    });
    std::vector<int> phases(C);

    // The reads of blocks of the filter's size, as the block loop below does them with B = fft.B.
    std::int64_t paceFill = ud.F0, paceT = 0, paceRead = 0;
    CProgressPace pace(ud.fft.B, B, s.frames, [&] {
        std::int64_t want = UpBlockFrames(ud.fft.B, ud.inRate, ud.fs2, M, paceFill);
        want = std::max<std::int64_t>(0, std::min<std::int64_t>(want, s.frames - paceRead));
        paceRead += want;
        paceFill += want;
        paceT += std::int64_t{ud.fft.B} * S;
        const std::int64_t consumed = (paceT - 1) / P;
        paceFill = std::max<std::int64_t>(0, paceFill - consumed);
        paceT -= consumed * P;
        return paceRead;
    });
    progress.reset();
    // The phase index r of the outputs walks the phase table; it is kept as the index of its group of eight.
    std::int64_t t = 0, fill = ud.F0, framesRead = 0;
    int group = 0;
    bool ending = false;
    // Each doubling delays the signal by whole frames of its rate.
    COutputRule rule(ud.D * F + HalvingDelay(halvings.filters, outRate));
    for (long block = 0;; ++block) {
        std::int64_t want = UpBlockFrames(B, ud.inRate, ud.fs2, M, fill);
        want = ending ? 0 : std::max<std::int64_t>(0, std::min<std::int64_t>(want, s.frames - framesRead));
        want = std::min(want, lineFrames - fill);
        const std::int64_t got = ReadFrames(s.in, raw.data(), want, frameBytes);
        if (std::ferror(s.in)) return 0;  // a failed read fails the conversion; it would never reach the end
        const std::int64_t filled = fill;
        fill += want;
        framesRead += got;
        ending = ending || Ended(s.in, framesRead, s.frames);

        const std::int64_t f = ((t - 1) * ud.inRate + ud.fs1) / ud.fs1;
        t += B * S;
        // After the block, the input frames the grid has passed are dropped. Past the end of the input the
        // line holds only zeros, so consuming more than it holds leaves it empty.
        const std::int64_t consumed = (t - 1) / P;
        const std::int64_t keep = std::max<std::int64_t>(0, fill - consumed);
        pool.Run(C, [&](int c) {
            // The channel's new frames into its line; the line beyond its fill count holds zeros, so
            // frames not read stay zero.
            double* l = line[c].data();
            DecodeChannel(raw.data(), s.inBytes, C, c, static_cast<std::size_t>(got), l + filled);
            // The polyphase stage a piece at a time, each piece taken apart into the phases while it is in
            // the first-level cache.
            T* z = Z[c].data();
            PolyphaseGroupRun run = {
                groups.taps.data(), groups.advance.data(), groups.groups, groups.width, l, nullptr, nullptr, 0};
            if constexpr (sizeof(T) == sizeof(float))
                run.out = z;
            else
                run.outWide = z;
            int g = group;
            std::int64_t m = f;
            for (int at = 0; at < kept; at += kPieceFrames) {
                const int n = std::min(kPieceFrames, kept - at);
                run.count = std::int64_t{n} * osf;
                kernels.polyphaseGroups(run, g, m);
                filter.Gather(z, at, n, work[c].data());
            }
            filter.Up(work[c].data(), overlap[c].data(), output[c].data());
            if (doubled) chains[c].Up(output[c].data(), kept, doubledOut[c].data());
            phases[c] = g;
            if (keep > 0) std::memmove(l, l + consumed, static_cast<std::size_t>(keep) * sizeof(double));
            std::fill(l + keep, l + std::max(keep, fill), 0.0);
        });
        group = phases[0];
        fill = keep;
        t -= consumed * P;

        std::int64_t first = 0, count = 0;
        const bool done = rule.Apply(std::int64_t{kept} * F, ending, framesRead, ud.inRate, outRate, first, count);
        if (!writer.Write(s.out, doubled ? doubledOut : output, first, count, pool)) return 0;
        if (done) break;
        pace.After(block, framesRead, progress);
    }
    progress.report(1.0);
    return 1;
}

bool ValidStreams(const ConversionStreams& s) {
    return s.in && s.out && s.channels > 0 && s.channels <= CWaveResampler::kMaxRateChannels &&
           ValidInputWidth(s.inBytes) && s.outBytes >= 1 && s.outBytes <= 3;
}

}  // namespace

std::int64_t DownBlockFrames(int B, std::int64_t pos, int osf) { return (B - pos - 1) / osf + 1; }

std::int64_t UpBlockFrames(int B, int inRate, std::int64_t fs2, int M, std::int64_t fill) {
    // The block's last output starts at most floor(B·inRate/fs2) + 2 frames into the line (its grid
    // position is below one frame when the block starts) and reads M frames from there.
    return std::int64_t{B} * inRate / fs2 + M + 2 - fill;
}

bool COutputRule::Apply(std::int64_t k, bool ending, std::int64_t framesRead, int inRate, int outRate,
                        std::int64_t& first, std::int64_t& count) {
    first = 0;
    std::int64_t available = k;
    if (m_firstOutput) {
        if (k < m_delayLeft) {
            m_delayLeft -= k;
            available = 0;
        } else {
            first = m_delayLeft;
            available = k - m_delayLeft;
            m_firstOutput = false;
        }
    }
    if (ending) {
        const double x = static_cast<double>(framesRead) * outRate / inRate;
        if (static_cast<double>(m_written + available) >= x + 2.0) {
            count = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(x)) + 2 - m_written);
            m_written += count;
            return true;
        }
    }
    count = available;
    m_written += count;
    return false;
}

bool RateRatioSupported(int inRate, int outRate) {
    if (inRate > outRate) {
        DownDesign dd;
        return DesignDown(inRate, outRate, dd);
    }
    UpDesign ud;
    return inRate < outRate && DesignUp(inRate, outRate, ud);
}

void SetConverterThreads(int threads) { g_threads = threads; }

int ConverterThreads(int channels) {
    int threads = g_threads.load(std::memory_order_relaxed);
    if (threads <= 0) threads = static_cast<int>(std::min<unsigned>(win32::ProcessorsAvailable(), 0xFFFF));
    return std::max(1, std::min(static_cast<int>(CapWorkerThreads(static_cast<unsigned>(threads))), channels));
}

int ConvertDown(const ConversionStreams& streams, int inRate, int outRate, const ConversionProgress& progress) {
    DownDesign dd;
    if (!ValidStreams(streams) || !DesignDown(inRate, outRate, dd)) return 0;
    try {
        Halvings h;
        if (const int k = HalvingsDown(inRate, outRate); k > 0) {
            h.filters = HalvingFilters(inRate, outRate, k);
            h.rate = inRate;
            if (!DesignDown(inRate >> k, outRate, dd)) return 0;
        }
        return Kernels().wideIsFast ? RunDown<double>(streams, dd, h, progress)
                                    : RunDown<float>(streams, dd, h, progress);
    } catch (const std::exception&) {
        return 0;
    }
}

int ConvertUp(const ConversionStreams& streams, int inRate, int outRate, const ConversionProgress& progress) {
    UpDesign ud;
    if (!ValidStreams(streams) || !DesignUp(inRate, outRate, ud)) return 0;
    try {
        Halvings h;
        if (const int k = HalvingsUp(inRate, outRate); k > 0) {
            h.filters = HalvingFilters(inRate, outRate, k);
            h.rate = outRate;
            if (!DesignUp(inRate, outRate >> k, ud)) return 0;
        }
        return Kernels().wideIsFast ? RunUp<double>(streams, ud, h, progress) : RunUp<float>(streams, ud, h, progress);
    } catch (const std::exception&) {
        return 0;
    }
}

}  // namespace resampler
