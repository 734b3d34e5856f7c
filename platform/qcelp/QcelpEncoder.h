// The QCELP-13K encoder: 20 ms frames of 8 kHz mono samples in, one packet (rate byte and payload) out per
// frame. Analysis by synthesis against a mirror of the decoder (CLocalDecoder): LPC analysis with a look-ahead
// of 110 samples, LSP split-VQ, closed-loop pitch search with half-sample lags and codebook search with the
// circular codebooks under a perceptual weighting filter, all against a target made for the decoder's post
// filter. In the variable mode a rate decision gives silence and background the eighth rate and the frames
// well below the level of speech lately the half rate (voiced ones) or the quarter rate (noise-like ones).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/qcelp/LocalDecoder.h"
#include "platform/qcelp/LspQuantiser.h"
#include "platform/qcelp/Packet.h"

namespace qcelp {

class CQcelpEncoder {
public:
    enum class Mode { Variable, FullRate };

    explicit CQcelpEncoder(Mode mode);

    // Encodes the 160 samples of frame, with the 160 that follow as look-ahead (silence after the last frame),
    // into packet (room for 35 bytes): the rate byte and the payload; returns the packet's size.
    std::size_t EncodeFrame(const std::int16_t* frame, const std::int16_t* lookAhead, std::uint8_t* packet);

private:
    struct Weighting {
        double num[kOrder];
        double den[kOrder];
    };
    struct ErrorMemory {
        double in[kOrder] = {};
        double out[kOrder] = {};
    };

    void MakeTarget(const double a[4][kOrder]);
    Rate DecideRate(double frameEnergy, double lookEnergy, double tilt);
    void EncodeCelp(Rate rate, const double a[4][kOrder], FrameParams* p);
    void EncodeQuarter(const double a[4][kOrder], FrameParams* p);
    void EncodeEighth(FrameParams* p);
    double WeightedError(const Weighting& w, const double* x, const double* s, int n, ErrorMemory* mem,
                         double* out) const;
    void ImpulseResponse(const double a[kOrder], const Weighting& w, double h[40]) const;

    Mode m_mode;
    CLocalDecoder m_decoder;
    CLspQuantiser m_quantiser;
    double m_x[3 * kFrameSamples] = {};       // the previous frame, this one and the look-ahead
    double m_target[2 * kFrameSamples] = {};  // what the synthesis should match: the previous frame and this one
    double m_pfIn[kOrder] = {};
    double m_pfOut[kOrder] = {};
    double m_dTilt = 0.0;
    double m_rawLsp[kOrder];  // this frame's unquantised LSPs
    double m_prevRawLsp[kOrder];
    Weighting m_weighting[4];
    ErrorMemory m_error;
    double m_dNoiseFloor = 1e-7;
    double m_dSpeechLevel = 0.0;
    int m_nHangover = 0;
    unsigned m_nFrame = 0;
};

}  // namespace qcelp
