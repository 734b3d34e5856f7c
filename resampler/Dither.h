// Dither for the converter's width reduction: TPDF noise of two least significant bits peak to peak added
// before the rounding, so that the rounding error no longer follows the signal (a quiet tone keeps no
// harmonics of its own quantisation), optionally with the error fed back through a second-order shaper that
// moves the noise from the low frequencies to the top of the band. Each channel has its own generator with
// a fixed seed and its own error history, and takes its samples in order: the same input gives the same
// output bytes whatever the block sizes and the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace resampler {

enum class DitherKind { None, Tpdf, Shaped };

class CDither {
public:
    // outBytes: the output width, 1 to 3 bytes, whose least significant bit the noise is measured in.
    CDither(DitherKind kind, int channels, int outBytes);

    DitherKind Kind() const { return m_kind; }

    // Adds the dither to frames samples of one channel (in place, as values in [-1, 1]), the channel's next
    // samples in order. The values come back such that QuantiseSamples gives the dithered sample.
    void ApplyChannel(double* samples, std::size_t frames, int channel);
    // The same on count interleaved samples whose first belongs to channel firstChannel.
    void ApplyInterleaved(double* samples, std::size_t count, int firstChannel);

private:
    struct Channel {
        std::uint64_t state = 0;
        double error1 = 0, error2 = 0;  // the last two rounding errors, in output bits
    };
    double Next(Channel& channel, double value);

    DitherKind m_kind;
    double m_scale, m_low, m_high;
    std::vector<Channel> m_channels;
};

}  // namespace resampler
