// The decoder's state and synthesis, mirrored by the encoder so that its analysis by synthesis is the
// decoder's own: the previous LSPs and the eighth rate's predictor, the gain history, the pitch filter's
// memory, the quarter rate's noise filter memory and the synthesis filter's memory. Decode takes a frame the
// decoder accepts (never a blank or an erased one) and gives its 160 samples before the decoder's post filter.
#pragma once

#include "platform/qcelp/LinearPrediction.h"
#include "platform/qcelp/Packet.h"

namespace qcelp {

inline constexpr int kFrameSamples = 160;
inline constexpr int kPitchMemory = 143;

// The gain magnitude of a gain code G1 (0..60).
double GainOfCode(int g1);
// The full-rate gain code of a predicted subframe (3, 7, 11, 15) from the codes of the three before it.
int PredictedGainOffset(int g1a, int g1b, int g1c);
// One sample of the pitch filter's lagged signal at y[0] (y[-143] and later must be readable).
double PitchLagged(const double* y, int lag, bool half);
// The noise generator of the quarter and eighth rates: 160 raw values from seed.
void NoiseSequence(unsigned seed, double r[kFrameSamples]);
// The quarter rate's seed, made of the LSP indices.
unsigned QuarterSeed(const FrameParams& params);
// The 8 gains, one per 20 samples, of a quarter-rate frame's five.
void QuarterGains(const double g[5], double out[8]);

class CLocalDecoder {
public:
    CLocalDecoder();

    // Decodes one frame into out (160 samples) and advances the state.
    void Decode(const FrameParams& params, double out[kFrameSamples]);

    // The LSPs of the previous frame and, for an eighth-rate frame now, the predictor it would use.
    const double* PreviousLsp() const { return m_prevLsp; }
    const double* EighthPredictor() const;
    // The eighth-rate frames in a row so far.
    int EighthCount() const { return m_nEighthCount; }
    // The last two gain codes and the last gain magnitude.
    const int* GainHistory() const { return m_gainHistory; }
    double LastGain() const { return m_dLastGain; }
    // The pitch filter's last 143 outputs, the synthesis filter's last 10 and the noise filter's last 20 inputs.
    const double* PitchMemory() const { return m_pitchMemory; }
    const double* SynthesisMemory() const { return m_synthesisMemory; }
    const double* NoiseMemory() const { return m_noiseMemory; }

    // This frame's LSPs as the decoder forms them from the parameters (eighth rate: with its prediction,
    // spacing and smoothing), without changing the state.
    void FrameLsp(const FrameParams& params, double w[kOrder]) const;
    // The filter of each 40-sample subframe for a frame of the given rate and LSPs.
    void SubframeFilters(Rate rate, const double w[kOrder], double a[4][kOrder]) const;
    // The quarter rate's noise for the frame's LSP indices, before its gains; updates nothing.
    void QuarterNoise(const FrameParams& params, double y[kFrameSamples]) const;
    // The excitation of a quarter- or eighth-rate frame (gains applied); updates nothing.
    void NoiseExcitation(const FrameParams& params, double e[kFrameSamples]) const;
    // The eighth rate's 8 gains and its gain code for a gain field value.
    void EighthGains(int cbGain, double g[8], int* g1) const;

private:
    double m_prevLsp[kOrder];
    double m_predictor[kOrder] = {};
    Rate m_prevRate = Rate::Blank;
    int m_nEighthCount = 0;
    int m_gainHistory[2] = {0, 0};
    double m_dLastGain = 0.0;
    double m_pitchMemory[kPitchMemory] = {};
    double m_synthesisMemory[kOrder] = {};
    double m_noiseMemory[20] = {};
};

}  // namespace qcelp
