#include "platform/qcelp/QcelpEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/qcelp/QcelpTables.h"

namespace qcelp {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWindow = 240;
constexpr int kWindowStart = 30;  // within the frame: the window ends 110 samples into the look-ahead
// The perceptual weighting A(z/0.9) / A(z/0.45) of the error.
constexpr double kGamma1 = 0.9;
constexpr double kGamma2 = 0.45;
// The decoder's post filter, A(z/0.625) / A(z/0.775) followed by 1 - 0.3/z, which the target is made for.
constexpr double kPostZeros = 0.625;
constexpr double kPostPoles = 0.775;
constexpr double kPostTilt = 0.3;
// The rate decision, by how far (dB) a frame lies below the level of speech lately: eighth rate from 40 dB
// below, half rate (voiced frames) and quarter rate (noise-like ones) from 27 dB below. A frame is voiced when
// its first normalised autocorrelation passes 0.5.
constexpr double kEighthBelow = 40.0;
constexpr double kLowerRateBelow = 27.0;
constexpr double kVoicedTilt = 0.5;
constexpr int kMinLag = 17;  // lag code 0 is "off"
constexpr int kMaxLag = 143;
constexpr int kMaxHalfLag = 139;      // a half-sample lag needs a lag code of at most 123
constexpr int kMaxPitchGainCode = 5;  // gains up to 1.5
constexpr int kNegativeIndexOffset = 89;
constexpr int kCandidates = 3;

// The circular codebooks as values.
struct Codebooks {
    double full[128];
    double half[128];
    Codebooks() {
        for (int i = 0; i < 128; ++i) {
            full[i] = kFullCodebookX100[i] / 100.0;
            half[i] = kHalfCodebookX2[i] / 2.0;
        }
    }
};
// This and the window are made on first use rather than when the library loads: a process that never
// encodes QCELP-13K does not compute them.
const Codebooks& TheCodebooks() {
    static const Codebooks codebooks;
    return codebooks;
}

struct Window {
    double w[kWindow];
    Window() {
        for (int i = 0; i < kWindow; ++i) w[i] = 0.54 - 0.46 * std::cos(2.0 * kPi * i / (kWindow - 1));
    }
};
const Window& TheHamming() {
    static const Window hamming;
    return hamming;
}

// Four running sums, so that the loop vectorises (n is a multiple of 10).
double Dot(const double* a, const double* b, int n) {
    double s[4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int k = 0; k < 4; ++k) s[k] += a[i + k] * b[i + k];
    for (; i < n; ++i) s[0] += a[i] * b[i];
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// y = h * u over n samples (zero state).
void Convolve(const double* h, const double* u, double* y, int n) {
    for (int i = 0; i < n; ++i) {
        double sum = 0.0;
        for (int j = 0; j <= i; ++j) sum += h[i - j] * u[j];
        y[i] = sum;
    }
}

struct Candidate {
    double score = -1.0;  // (t.y)^2 / y.y with t.y > 0 for pitch
    double ty = 0.0;
    double yy = 0.0;
    int lag = 0;
    bool half = false;
};

void KeepBest(Candidate* best, int count, const Candidate& c) {
    if (c.score <= best[count - 1].score) return;
    int i = count - 1;
    while (i > 0 && best[i - 1].score < c.score) {
        best[i] = best[i - 1];
        --i;
    }
    best[i] = c;
}

struct PitchChoice {
    bool on = false;
    int lag = 0;
    bool half = false;
    int gainCode = 0;
};

// The closed-loop pitch search of one 40-sample subframe: v points at the subframe's first sample of the pitch
// filter's output (the 143 before it are the past), h is the weighted synthesis filter's impulse response and
// t the target. A lag shorter than the subframe repeats the lagged signal, as the filter with no codebook does.
PitchChoice SearchPitch(const double* v, const double* h, const double* t) {
    double ext[kPitchMemory + 40];
    std::memcpy(ext, v - kPitchMemory, sizeof(double) * kPitchMemory);
    double u[40], y[40];
    auto measure = [&](int lag, bool half) {
        for (int n = 0; n < 40; ++n) ext[kPitchMemory + n] = PitchLagged(ext + kPitchMemory + n, lag, half);
        Convolve(h, ext + kPitchMemory, y, 40);
        Candidate c;
        c.lag = lag;
        c.half = half;
        c.ty = Dot(t, y, 40);
        c.yy = Dot(y, y, 40);
        c.score = c.ty > 0.0 && c.yy > 0.0 ? c.ty * c.ty / c.yy : -1.0;
        return c;
    };
    Candidate best[3];
    // q_L, the lagged signal's first L samples (all past) with zeros after them: each lag's response is the
    // previous one's, delayed, plus one new sample's. A lag shorter than the subframe repeats those samples,
    // whose response is the same one delayed by the lag.
    for (int n = 0; n < 40; ++n) u[n] = n < kMinLag ? v[n - kMinLag] : 0.0;
    double responses[2][41] = {};
    double* z = responses[0] + 1;
    Convolve(h, u, z, 40);
    for (int lag = kMinLag; lag <= kMaxLag; ++lag) {
        if (lag > kMinLag) {
            const double x0 = v[-lag];
            double* next = (z == responses[0] + 1 ? responses[1] : responses[0]) + 1;
            for (int n = 0; n < 40; ++n) next[n] = z[n - 1] + x0 * h[n];
            z = next;
        }
        const double* response = z;
        if (lag < 40) {
            for (int n = 0; n < 40; ++n) y[n] = z[n];
            for (int shift = lag; shift < 40; shift += lag)
                for (int n = shift; n < 40; ++n) y[n] += z[n - shift];
            response = y;
        }
        Candidate c;
        c.lag = lag;
        c.ty = Dot(t, response, 40);
        c.yy = Dot(response, response, 40);
        c.score = c.ty > 0.0 && c.yy > 0.0 ? c.ty * c.ty / c.yy : -1.0;
        KeepBest(best, 3, c);
    }
    Candidate chosen = best[0];
    for (const Candidate& c : best) {
        if (c.score < 0.0) continue;
        for (int lag : {c.lag - 1, c.lag}) {
            if (lag < kMinLag || lag > kMaxHalfLag) continue;
            const Candidate f = measure(lag, true);
            if (f.score > chosen.score) chosen = f;
        }
    }
    PitchChoice choice;
    if (chosen.score <= 0.0) return choice;
    double bestError = 0.0;
    for (int q = 0; q <= kMaxPitchGainCode; ++q) {
        const double b = (q + 1) * 0.25;
        const double error = b * b * chosen.yy - 2.0 * b * chosen.ty;
        if (error < bestError) {
            bestError = error;
            choice.on = true;
            choice.gainCode = q;
        }
    }
    choice.lag = chosen.lag;
    choice.half = chosen.half;
    return choice;
}

// The gain code of the set first + 4c (c < count) that, with the sign of t.y, leaves the least error.
int QuantiseGain(double ty, double yy, int first, int count, double* gain) {
    const double sign = ty < 0.0 ? -1.0 : 1.0;
    int best = first;
    double bestError = 0.0;
    for (int c = 0; c < count; ++c) {
        const double g = sign * GainOfCode(first + 4 * c);
        const double error = g * g * yy - 2.0 * g * ty;
        if (c == 0 || error < bestError) {
            bestError = error;
            best = first + 4 * c;
        }
    }
    *gain = sign * GainOfCode(best);
    return best;
}

}  // namespace

CQcelpEncoder::CQcelpEncoder(Mode mode) : m_mode(mode) {
    for (int i = 0; i < kOrder; ++i) m_rawLsp[i] = m_prevRawLsp[i] = (i + 1) / 11.0;
}

double CQcelpEncoder::WeightedError(const Weighting& w, const double* x, const double* s, int n, ErrorMemory* mem,
                                    double* out) const {
    // Inputs and outputs behind the 10 of the memory, so that each sample reads its past in one run.
    double in[kOrder + 160], res[kOrder + 160];
    std::memcpy(in, mem->in, sizeof mem->in);
    std::memcpy(res, mem->out, sizeof mem->out);
    double energy = 0.0;
    for (int i = 0; i < n; ++i) {
        const double u = x[i] - (s ? s[i] : 0.0);
        in[kOrder + i] = u;
        double y = u;
        for (int k = 0; k < kOrder; ++k) y += w.num[k] * in[kOrder + i - 1 - k] - w.den[k] * res[kOrder + i - 1 - k];
        res[kOrder + i] = y;
        if (out) out[i] = y;
        energy += y * y;
    }
    std::memcpy(mem->in, in + n, sizeof mem->in);
    std::memcpy(mem->out, res + n, sizeof mem->out);
    return energy;
}

void CQcelpEncoder::ImpulseResponse(const double a[kOrder], const Weighting& w, double h[40]) const {
    double impulse[40] = {1.0}, s[40], mem[kOrder] = {};
    SynthesisFilter(a, impulse, s, 40, mem);
    ErrorMemory zero;
    WeightedError(w, s, nullptr, 40, &zero, h);
}

std::size_t CQcelpEncoder::EncodeFrame(const std::int16_t* frame, const std::int16_t* lookAhead, std::uint8_t* packet) {
    std::memmove(m_x, m_x + kFrameSamples, sizeof(double) * kFrameSamples);
    for (int n = 0; n < kFrameSamples; ++n) {
        m_x[kFrameSamples + n] = frame[n] / 32768.0;
        m_x[2 * kFrameSamples + n] = lookAhead ? lookAhead[n] / 32768.0 : 0.0;
    }
    const double* x = m_x + kFrameSamples;

    double windowed[kWindow], a[kOrder];
    const Window& hamming = TheHamming();
    for (int i = 0; i < kWindow; ++i) windowed[i] = x[kWindowStart + i] * hamming.w[i];
    AnalyseBlock(windowed, kWindow, a);
    std::memcpy(m_prevRawLsp, m_rawLsp, sizeof m_rawLsp);
    double lsp[kOrder];
    if (LpcToLsp(a, lsp)) std::memcpy(m_rawLsp, lsp, sizeof lsp);
    double rawFilters[4][kOrder];
    for (int k = 0; k < 4; ++k) {
        double mix[kOrder], aw[kOrder];
        const double t = 0.25 * (k + 1);
        for (int i = 0; i < kOrder; ++i) mix[i] = t * m_rawLsp[i] + (1.0 - t) * m_prevRawLsp[i];
        LspToLpc(mix, aw, false);
        std::memcpy(rawFilters[k], aw, sizeof aw);
        double g1 = 1.0, g2 = 1.0;
        for (int i = 0; i < kOrder; ++i) {
            g1 *= kGamma1;
            g2 *= kGamma2;
            m_weighting[k].num[i] = aw[i] * g1;
            m_weighting[k].den[i] = aw[i] * g2;
        }
    }

    MakeTarget(rawFilters);
    const double energy = Dot(x, x, kFrameSamples) / kFrameSamples;
    const double lookEnergy = Dot(x + kFrameSamples, x + kFrameSamples, kFrameSamples) / kFrameSamples;
    FrameParams p;
    const double tilt = energy > 0.0 ? Dot(x, x + 1, kFrameSamples - 1) / (energy * kFrameSamples) : 0.0;
    p.rate = m_mode == Mode::FullRate ? Rate::Full : DecideRate(energy, lookEnergy, tilt);
    if (p.rate == Rate::Eighth) {
        EncodeEighth(&p);
    } else {
        m_quantiser.Quantise(p.rate, m_rawLsp, p.lspIndex);
        double w[kOrder], filters[4][kOrder];
        m_decoder.FrameLsp(p, w);
        m_decoder.SubframeFilters(p.rate, w, filters);
        if (p.rate == Rate::Quarter)
            EncodeQuarter(filters, &p);
        else
            EncodeCelp(p.rate, filters, &p);
    }

    double s[kFrameSamples];
    m_decoder.Decode(p, s);
    for (int k = 0; k < 4; ++k)
        WeightedError(m_weighting[k], m_target + kFrameSamples + 40 * k, s + 40 * k, 40, &m_error, nullptr);
    ++m_nFrame;
    packet[0] = static_cast<std::uint8_t>(p.rate);
    return 1 + Pack(p, packet + 1);
}

void CQcelpEncoder::MakeTarget(const double a[4][kOrder]) {
    std::memmove(m_target, m_target + kFrameSamples, sizeof(double) * kFrameSamples);
    const double* x = m_x + kFrameSamples;
    double* t = m_target + kFrameSamples;
    // The input through the inverse of the decoder's post filter, A(z/0.775) / (A(z/0.625) (1 - 0.3/z)), at the
    // input's level: what the decoder synthesises then comes out of its post filter with the input's shape.
    double energyIn = 0.0, energyOut = 0.0;
    for (int k = 0; k < 4; ++k) {
        double num[kOrder], den[kOrder], g1 = 1.0, g2 = 1.0;
        for (int i = 0; i < kOrder; ++i) {
            g1 *= kPostPoles;
            g2 *= kPostZeros;
            num[i] = a[k][i] * g1;
            den[i] = a[k][i] * g2;
        }
        for (int n = 40 * k; n < 40 * k + 40; ++n) {
            double u = x[n];
            for (int i = 0; i < kOrder; ++i) u += num[i] * m_pfIn[kOrder - 1 - i] - den[i] * m_pfOut[kOrder - 1 - i];
            std::memmove(m_pfIn, m_pfIn + 1, sizeof(double) * (kOrder - 1));
            std::memmove(m_pfOut, m_pfOut + 1, sizeof(double) * (kOrder - 1));
            m_pfIn[kOrder - 1] = x[n];
            m_pfOut[kOrder - 1] = u;
            m_dTilt = u + kPostTilt * m_dTilt;
            t[n] = m_dTilt;
            energyIn += x[n] * x[n];
            energyOut += t[n] * t[n];
        }
    }
    const double g = energyOut > 0.0 ? std::sqrt(energyIn / energyOut) : 1.0;
    for (int n = 0; n < kFrameSamples; ++n) t[n] *= g;
}

Rate CQcelpEncoder::DecideRate(double energy, double lookEnergy, double tilt) {
    // The background: the quietest level lately, rising slowly.
    m_dNoiseFloor = std::min(m_dNoiseFloor * 1.02, std::max(energy, 1e-10));
    const bool active = std::max(energy, lookEnergy) > 3e-6 && energy > 10.0 * m_dNoiseFloor;
    Rate rate = Rate::Eighth;
    if (active) {
        m_nHangover = 2;
        rate = Rate::Full;
    } else if (m_nHangover > 0) {
        --m_nHangover;
        rate = Rate::Full;
    }
    if (rate == Rate::Eighth) return rate;
    // The level of speech lately, falling slowly from its peaks; frames well below it lose little at a
    // lower rate: voiced ones at half rate, noise-like ones at quarter rate.
    m_dSpeechLevel = std::max(energy, m_dSpeechLevel * 0.995);
    const double below = 10.0 * std::log10(m_dSpeechLevel / std::max(energy, 1e-12));
    if (below > kEighthBelow) return Rate::Eighth;
    if (below > kLowerRateBelow) return tilt > kVoicedTilt ? Rate::Half : Rate::Quarter;
    return rate;
}

void CQcelpEncoder::EncodeCelp(Rate rate, const double a[4][kOrder], FrameParams* p) {
    const bool full = rate == Rate::Full;
    const int len = full ? 10 : 40;
    const int perPitch = 40 / len;
    const Codebooks& codebooks = TheCodebooks();
    const double* book = full ? codebooks.full : codebooks.half;
    const double* x = m_target + kFrameSamples;
    double v[kPitchMemory + kFrameSamples];
    std::memcpy(v, m_decoder.PitchMemory(), sizeof(double) * kPitchMemory);
    double synth[kOrder];
    std::memcpy(synth, m_decoder.SynthesisMemory(), sizeof synth);
    ErrorMemory error = m_error;
    int g1[16] = {};
    for (int k = 0; k < 4; ++k) {
        const Weighting& w = m_weighting[k];
        double h[40], s0[40], t[40], zero[40] = {};
        ImpulseResponse(a[k], w, h);
        {
            double mem[kOrder];
            std::memcpy(mem, synth, sizeof mem);
            SynthesisFilter(a[k], zero, s0, 40, mem);
            ErrorMemory em = error;
            WeightedError(w, x + 40 * k, s0, 40, &em, t);
        }
        const PitchChoice pitch = SearchPitch(v + kPitchMemory + 40 * k, h, t);
        p->pitchLag[k] = pitch.on ? pitch.lag - 16 : 0;
        p->pitchFrac[k] = pitch.on && pitch.half ? 1 : 0;
        p->pitchGain[k] = pitch.on ? pitch.gainCode : 0;
        const double b = pitch.on ? (pitch.gainCode + 1) * 0.25 : 0.0;
        // A lag shorter than the codebook subframe (and its interpolator's reach) feeds the codebook vector
        // back into itself.
        const bool recursive = pitch.on && pitch.lag < len + 3;
        // The codebook vector after the pitch filter, behind a past of silence.
        double codebookBuffer[kPitchMemory + 40] = {};
        double* cz = codebookBuffer + kPitchMemory;
        for (int j = 0; j < perPitch; ++j) {
            const int i = k * perPitch + j;
            const int off = 40 * k + len * j;
            double* vs = v + kPitchMemory + off;
            double v0[40];
            for (int n = 0; n < len; ++n) vs[n] = pitch.on ? b * PitchLagged(vs + n, pitch.lag, pitch.half) : 0.0;
            std::memcpy(v0, vs, sizeof(double) * len);
            {
                double mem[kOrder];
                std::memcpy(mem, synth, sizeof mem);
                SynthesisFilter(a[k], v0, s0, len, mem);
                ErrorMemory em = error;
                WeightedError(w, x + off, s0, len, &em, t);
            }
            auto vector = [&](int index, double* z) {
                for (int n = 0; n < len; ++n) {
                    const int e = (n - index + 128) & 127;
                    cz[n] = book[e];
                    if (recursive) cz[n] += b * PitchLagged(cz + n, pitch.lag, pitch.half);
                }
                std::memcpy(z, cz, sizeof(double) * len);
            };
            Candidate best[kCandidates];
            double z[40], responses[2][41] = {};
            double* y = responses[0] + 1;
            for (int index = 0; index < 128; ++index) {
                if (recursive || index == 0) {
                    vector(index, z);
                    Convolve(h, z, y, len);
                } else {
                    // The next vector of a circular codebook is this one delayed by a sample.
                    const double first = book[(128 - index) & 127];
                    double* next = (y == responses[0] + 1 ? responses[1] : responses[0]) + 1;
                    for (int n = 0; n < len; ++n) next[n] = y[n - 1] + first * h[n];
                    y = next;
                }
                Candidate c;
                c.lag = index;
                c.ty = Dot(t, y, len);
                c.yy = Dot(y, y, len);
                c.score = c.yy > 0.0 ? c.ty * c.ty / c.yy : -1.0;
                KeepBest(best, kCandidates, c);
            }
            const bool predicted = full && i % 4 == 3;
            const int first = predicted ? PredictedGainOffset(g1[i - 1], g1[i - 2], g1[i - 3]) : 0;
            const int count = predicted ? 8 : 16;
            int chosen = best[0].lag, code = first;
            double gain = 0.0, bestError = 0.0;
            for (int c = 0; c < kCandidates; ++c) {
                if (best[c].score < 0.0) continue;
                double g = 0.0;
                const int q = QuantiseGain(best[c].ty, best[c].yy, first, count, &g);
                const double e = g * g * best[c].yy - 2.0 * g * best[c].ty;
                if (c == 0 || e < bestError) {
                    bestError = e;
                    chosen = best[c].lag;
                    code = q;
                    gain = g;
                }
            }
            g1[i] = code;
            p->cbGain[i] = (code - first) / 4;
            p->cbSign[i] = gain < 0.0 ? 1 : 0;
            p->cbIndex[i] = gain < 0.0 ? (chosen + kNegativeIndexOffset) % 128 : chosen;
            vector(chosen, z);
            for (int n = 0; n < len; ++n) vs[n] = v0[n] + gain * z[n];
            double s[40];
            SynthesisFilter(a[k], vs, s, len, synth);
            WeightedError(w, x + off, s, len, &error, nullptr);
        }
    }
}

void CQcelpEncoder::EncodeQuarter(const double a[4][kOrder], FrameParams* p) {
    const double* x = m_target + kFrameSamples;
    double noise[kFrameSamples], r[kFrameSamples];
    m_decoder.QuarterNoise(*p, noise);
    for (int n = 0; n < kFrameSamples; ++n) {
        const double* f = a[n / 40];
        double sum = x[n];
        for (int k = 0; k < kOrder; ++k) sum += f[k] * x[n - 1 - k];
        r[n] = sum;
    }
    // The gain each 20 samples would want, then the five gains whose interpolation comes closest.
    double want[8];
    for (int s = 0; s < 8; ++s) {
        const double en = Dot(noise + 20 * s, noise + 20 * s, 20);
        want[s] = en > 0.0 ? std::sqrt(Dot(r + 20 * s, r + 20 * s, 20) / en) : 0.0;
    }
    static const double kMix[8][5] = {{1, 0, 0, 0, 0},   {.6, .4, 0, 0, 0}, {0, 1, 0, 0, 0},   {0, .2, .8, 0, 0},
                                      {0, 0, .8, .2, 0}, {0, 0, 0, 1, 0},   {0, 0, 0, .4, .6}, {0, 0, 0, 0, 1}};
    double m[5][6] = {};
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j)
            for (int s = 0; s < 8; ++s) m[i][j] += kMix[s][i] * kMix[s][j];
        for (int s = 0; s < 8; ++s) m[i][5] += kMix[s][i] * want[s];
    }
    for (int i = 0; i < 5; ++i) {
        for (int r2 = i + 1; r2 < 5; ++r2) {
            const double f = m[r2][i] / m[i][i];
            for (int j = i; j < 6; ++j) m[r2][j] -= f * m[i][j];
        }
    }
    double g[5];
    for (int i = 4; i >= 0; --i) {
        double sum = m[i][5];
        for (int j = i + 1; j < 5; ++j) sum -= m[i][j] * g[j];
        g[i] = sum / m[i][i];
    }
    int previous = 0, step = 0;
    for (int i = 0; i < 5; ++i) {
        int code = 0;
        double bestDistance = 0.0;
        const double lg = std::log(std::max(g[i], 1e-7));
        for (int c = 0; c < 16; ++c) {
            const double d = std::fabs(std::log(GainOfCode(4 * c)) - lg);
            if (c == 0 || d < bestDistance) {
                bestDistance = d;
                code = c;
            }
        }
        // The decoder's check: steps of at most 10 codes, changing by at most 12.
        if (i > 0) {
            const int lo = std::max(-10, step - 12), hi = std::min(10, step + 12);
            code = std::clamp(previous + std::clamp(code - previous, lo, hi), 0, 15);
            step = code - previous;
        }
        p->cbGain[i] = code;
        previous = code;
    }
}

void CQcelpEncoder::EncodeEighth(FrameParams* p) {
    const double* x = m_target + kFrameSamples;
    const double* pred = m_decoder.EighthPredictor();
    bool allOnes = true;
    for (int i = 0; i < kOrder; ++i) {
        const double threshold = (29.0 / 32.0) * pred[i] + (3.0 / 32.0) * (i + 1) / 11.0;
        p->lspBit[i] = m_rawLsp[i] >= threshold ? 1 : 0;
        allOnes = allOnes && p->lspBit[i];
    }
    p->cbSeed = static_cast<int>(m_nFrame & 15u);
    double w[kOrder], filters[4][kOrder];
    m_decoder.FrameLsp(*p, w);
    m_decoder.SubframeFilters(Rate::Eighth, w, filters);
    const double target = std::log(Dot(x, x, kFrameSamples) + 1e-12);
    int best = 0;
    double bestDistance = 0.0;
    for (int c = 0; c < 4; ++c) {
        p->cbGain[0] = c;
        // A seed of all ones (the first 16 bits) would be an erasure.
        if (allOnes && c == 3 && p->cbSeed == 15) p->cbSeed = 14;
        double e[kFrameSamples], s[kFrameSamples], mem[kOrder];
        m_decoder.NoiseExcitation(*p, e);
        std::memcpy(mem, m_decoder.SynthesisMemory(), sizeof mem);
        SynthesisFilter(filters[0], e, s, kFrameSamples, mem);
        const double d = std::fabs(std::log(Dot(s, s, kFrameSamples) + 1e-12) - target);
        if (c == 0 || d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    p->cbGain[0] = best;
    if (allOnes && best == 3 && p->cbSeed == 15) p->cbSeed = 14;
}

}  // namespace qcelp
