/*
 * Rebuilds 160 samples from one frame's parameters: the LSPs become four subframe filters, a
 * codebook or a noise generator scaled by gains becomes the excitation, and the filters turn that
 * into samples. After construction only Decode changes the state. The const methods compute from
 * what the previous frame left, so candidates for one frame can be tried in turn before one is
 * committed. Decode must therefore call them before it overwrites the fields they read, and frames
 * must arrive in order.
 */
#include "platform/qcelp/LocalDecoder.h"

#include <algorithm>
#include <cstring>

#include "platform/qcelp/QcelpTables.h"

namespace qcelp {

namespace {

constexpr double kSpread = 0.02;
// The rest, 3/32, leaks towards Base, so old predictions fade. A bit that stays the same draws its
// LSP towards an offset of 0.02 / (3/32) = 0.213 from Base.
constexpr double kPrediction = 29.0 / 32.0;
constexpr double kNoiseScale = 1.373681186 / 32768.0;
constexpr int kNegativeIndexOffset = 89;

double Base(int i) { return (i + 1) / 11.0; }

void Interpolate(const double cur[kOrder], const double prev[kOrder], double t, double out[kOrder]) {
    for (int i = 0; i < kOrder; ++i) out[i] = t * cur[i] + (1.0 - t) * prev[i];
}

// The full- and half-rate gain codes of a frame, with the prediction of the full rate's subframes 3, 7, 11, 15.
int GainCodes(const FrameParams& p, int g1[16]) {
    // Ascending order matters at full rate: each fourth code is predicted from the three just
    // computed.
    const int n = p.rate == Rate::Full ? 16 : p.rate == Rate::Half ? 4 : 5;
    for (int i = 0; i < n; ++i) {
        g1[i] = 4 * p.cbGain[i];
        if (p.rate == Rate::Full && i % 4 == 3) g1[i] += PredictedGainOffset(g1[i - 1], g1[i - 2], g1[i - 3]);
    }
    return n;
}

}  // namespace

double GainOfCode(int g1) { return kGainX8192[std::clamp(g1, 0, 60)] / 8192.0; }

// Codes 20, 24 and 28 average 24 and give 18; an average of 6 or less gives 0.
int PredictedGainOffset(int a, int b, int c) { return std::clamp((a + b + c) / 3 - 6, 0, 32); }

double PitchLagged(const double* y, int lag, bool half) {
    if (!half) return y[-lag];
    // A half lag means lag + 0.5: the eight samples y[-lag-4] to y[-lag+3] lie evenly around that
    // point, so lag may be at most 139 to stay within the pitch memory.
    const double* base = y - lag - 4;
    double sum = 0.0;
    for (int j = 0; j < 4; ++j) sum += kHalfLagInterpolator[j] * (base[j] + base[7 - j]);
    return sum;
}

void NoiseSequence(unsigned seed, double r[kFrameSamples]) {
    for (int n = 0; n < kFrameSamples; ++n) {
        // The state is the unsigned 16-bit value and the output is the same bits read as signed.
        // Seed 0 gives 259, then 4126.
        seed = (521u * seed + 259u) & 0xFFFFu;
        r[n] = seed >= 32768u ? static_cast<double>(seed) - 65536.0 : static_cast<double>(seed);
    }
}

unsigned QuarterSeed(const FrameParams& p) {
    return ((static_cast<unsigned>(p.lspIndex[4]) & 3u) << 14) | ((static_cast<unsigned>(p.lspIndex[3]) & 63u) << 8) |
           ((static_cast<unsigned>(p.lspIndex[2]) & 0x60u) << 1) | ((static_cast<unsigned>(p.lspIndex[1]) & 7u) << 3) |
           ((static_cast<unsigned>(p.lspIndex[0]) & 0x38u) >> 3);
}

void QuarterGains(const double g[5], double out[8]) {
    out[0] = g[0];
    out[1] = 0.6 * g[0] + 0.4 * g[1];
    out[2] = g[1];
    out[3] = 0.2 * g[1] + 0.8 * g[2];
    out[4] = 0.8 * g[2] + 0.2 * g[3];
    out[5] = g[3];
    out[6] = 0.4 * g[3] + 0.6 * g[4];
    out[7] = g[4];
}

CLocalDecoder::CLocalDecoder() {
    // Evenly spaced LSPs are those of A(z) = 1, so the first frame interpolates from a filter that
    // changes nothing.
    for (int i = 0; i < kOrder; ++i) m_prevLsp[i] = Base(i);
}

const double* CLocalDecoder::EighthPredictor() const { return m_prevRate == Rate::Eighth ? m_predictor : m_prevLsp; }

void CLocalDecoder::FrameLsp(const FrameParams& p, double w[kOrder]) const {
    if (p.rate != Rate::Eighth) {
        // The codebooks hold increments, so each LSP is the running sum of all before it.
        double sum = 0.0;
        for (int k = 0; k < 5; ++k) {
            const LspPair& pair = kLspCodebooks[k][p.lspIndex[k]];
            sum += pair.first / 10000.0;
            w[2 * k] = sum;
            sum += pair.second / 10000.0;
            w[2 * k + 1] = sum;
        }
        return;
    }
    const double* pred = EighthPredictor();
    double u[kOrder];
    for (int i = 0; i < kOrder; ++i)
        u[i] = (p.lspBit[i] ? kSpread : -kSpread) + kPrediction * pred[i] + (1.0 - kPrediction) * Base(i);
    // The upward pass enforces the lowest value and the spacing; capping the top can break the
    // spacing again, so the downward pass restores it.
    u[0] = std::max(u[0], kSpread);
    for (int i = 1; i < kOrder; ++i) u[i] = std::max(u[i], u[i - 1] + kSpread);
    u[9] = std::min(u[9], 1.0 - kSpread);
    for (int i = 9; i > 0; --i) u[i - 1] = std::min(u[i - 1], u[i] - kSpread);
    // The count excludes this frame: the first nine eighth-rate frames in a row move quickly to
    // the new LSPs, and from the tenth on they move by a tenth.
    const double s = m_nEighthCount + 1 < 10 ? 0.875 : 0.1;
    for (int i = 0; i < kOrder; ++i) w[i] = s * u[i] + (1.0 - s) * m_prevLsp[i];
}

void CLocalDecoder::SubframeFilters(Rate rate, const double w[kOrder], double a[4][kOrder]) const {
    double mix[kOrder];
    if (rate == Rate::Eighth) {
        Interpolate(w, m_prevLsp, 0.625, mix);
        LspToLpc(mix, a[0], true);
        for (int k = 1; k < 4; ++k) std::memcpy(a[k], a[0], sizeof a[0]);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        // The weights of the new LSPs are 0.25, 0.5, 0.75 and 1, so the last subframe uses them
        // alone.
        Interpolate(w, m_prevLsp, 0.25 * (k + 1), mix);
        LspToLpc(mix, a[k], true);
    }
}

void CLocalDecoder::EighthGains(int cbGain, double g[8], int* g1) const {
    *g1 = 2 * cbGain + std::clamp((m_gainHistory[0] + m_gainHistory[1]) / 2 - 5, 0, 54);
    // The ramp covers half the distance to the new gain: from 1 towards 3, it ends at 2.
    const double step = 0.5 * (GainOfCode(*g1) - m_dLastGain) / 8.0;
    for (int k = 0; k < 8; ++k) g[k] = m_dLastGain + step * (k + 1);
}

void CLocalDecoder::QuarterNoise(const FrameParams& p, double y[kFrameSamples]) const {
    double full[20 + kFrameSamples];
    std::memcpy(full, m_noiseMemory, sizeof m_noiseMemory);
    NoiseSequence(QuarterSeed(p), full + 20);
    for (int n = 0; n < kFrameSamples; ++n) {
        // Symmetric taps h[0..20] on full[n+20-m].
        double sum = kQuarterNoiseFirHalf[10] * full[n + 10];
        for (int m = 0; m < 10; ++m) sum += kQuarterNoiseFirHalf[m] * (full[n + 20 - m] + full[n + m]);
        y[n] = kNoiseScale * sum;
    }
}

void CLocalDecoder::NoiseExcitation(const FrameParams& p, double e[kFrameSamples]) const {
    double r[kFrameSamples], g[8];
    if (p.rate == Rate::Quarter) {
        QuarterNoise(p, r);
        double gains[5];
        int g1[16];
        GainCodes(p, g1);
        for (int i = 0; i < 5; ++i) gains[i] = GainOfCode(g1[i]);
        QuarterGains(gains, g);
        for (int n = 0; n < kFrameSamples; ++n) e[n] = g[n / 20] * r[n];
        return;
    }
    std::uint8_t payload[kMaxPayloadBytes];
    // The seed is the first two bytes of the packed frame, so it depends on the bit layout Pack
    // writes.
    Pack(p, payload);
    NoiseSequence((static_cast<unsigned>(payload[0]) << 8) | payload[1], r);
    int g1 = 0;
    EighthGains(p.cbGain[0], g, &g1);
    for (int n = 0; n < kFrameSamples; ++n) e[n] = g[n / 20] * kNoiseScale * r[n];
}

void CLocalDecoder::Decode(const FrameParams& p, double out[kFrameSamples]) {
    double w[kOrder], a[4][kOrder], e[kFrameSamples];
    FrameLsp(p, w);
    SubframeFilters(p.rate, w, a);
    if (p.rate == Rate::Full || p.rate == Rate::Half) {
        int g1[16];
        const int n = GainCodes(p, g1);
        const int len = kFrameSamples / n;
        for (int i = 0; i < n; ++i) {
            double g = GainOfCode(g1[i]);
            int index = p.cbIndex[i];
            if (p.cbSign[i]) {
                g = -g;
                // Negative gains use a shifted index: 10 becomes 49 and 100 becomes 11. Adding 128
                // keeps the remainder from going negative.
                index = (index - kNegativeIndexOffset + 128) % 128;
            }
            for (int k = 0; k < len; ++k) {
                const int j = (k - index + 128) % 128;
                e[i * len + k] = p.rate == Rate::Full ? g * kFullCodebookX100[j] / 100.0 : g * kHalfCodebookX2[j] / 2.0;
            }
        }
        m_gainHistory[0] = g1[n - 2];
        m_gainHistory[1] = g1[n - 1];
        m_dLastGain = GainOfCode(g1[n - 1]);
        // The pitch filter, recursive on its own output.
        double v[kPitchMemory + kFrameSamples];
        std::memcpy(v, m_pitchMemory, sizeof m_pitchMemory);
        for (int k = 0; k < 4; ++k) {
            // A lag field of 0 switches the filter off, whatever the gain field says. Otherwise
            // field 1 means a lag of 17, shorter than a subframe, so samples must be made one at a
            // time.
            const bool on = p.pitchLag[k] != 0;
            const double b = (p.pitchGain[k] + 1) * 0.25;
            const int lag = p.pitchLag[k] + 16;
            for (int i = 40 * k; i < 40 * k + 40; ++i) {
                double* y = v + kPitchMemory + i;
                *y = e[i] + (on ? b * PitchLagged(y, lag, p.pitchFrac[k] != 0) : 0.0);
            }
        }
        std::memcpy(e, v + kPitchMemory, sizeof e);
        std::memcpy(m_pitchMemory, v + kFrameSamples, sizeof m_pitchMemory);
    } else {
        NoiseExcitation(p, e);
        if (p.rate == Rate::Quarter) {
            int g1[16];
            GainCodes(p, g1);
            m_gainHistory[0] = g1[3];
            m_gainHistory[1] = g1[4];
            m_dLastGain = GainOfCode(g1[4]);
            double r[kFrameSamples];
            NoiseSequence(QuarterSeed(p), r);
            std::memcpy(m_noiseMemory, r + kFrameSamples - 20, sizeof m_noiseMemory);
        } else {
            double g[8];
            int g1 = 0;
            // Repeats the gains NoiseExcitation used, which holds only while the gain history and
            // last gain are still unchanged.
            EighthGains(p.cbGain[0], g, &g1);
            m_dLastGain = g[7];
            m_gainHistory[0] = m_gainHistory[1];
            m_gainHistory[1] = g1;
        }
        // No pitch filter runs at these rates, so the last 143 excitation samples (160 - 143 = 17)
        // stand in for its output.
        std::memcpy(m_pitchMemory, e + 17, sizeof m_pitchMemory);
    }
    if (p.rate == Rate::Eighth) {
        // The unsmoothed vector is the next predictor.
        const double* pred = EighthPredictor();
        double u[kOrder];
        for (int i = 0; i < kOrder; ++i)
            u[i] = (p.lspBit[i] ? kSpread : -kSpread) + kPrediction * pred[i] + (1.0 - kPrediction) * Base(i);
        // Stored without the spacing limits FrameLsp applies, and before m_prevRate changes, since
        // EighthPredictor chooses by it.
        std::memcpy(m_predictor, u, sizeof u);
        ++m_nEighthCount;
    } else {
        m_nEighthCount = 0;
    }
    for (int k = 0; k < 4; ++k) SynthesisFilter(a[k], e + 40 * k, out + 40 * k, 40, m_synthesisMemory);
    // Last, because the filters and the prediction above needed the previous frame's LSPs.
    std::memcpy(m_prevLsp, w, sizeof w);
    m_prevRate = p.rate;
}

}  // namespace qcelp
