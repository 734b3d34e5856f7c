// The two rate-changing conversion paths: ConvertDown (an FFT low-pass at osf times the input rate, then a
// polyphase filter onto the output grid) and ConvertUp (a polyphase filter onto osf times the output rate,
// then an FFT low-pass and keeping every osf-th sample). Both read decoded input blocks, drop the first D
// output frames (the filter delay) and end after exactly floor(N·outRate/inRate) + 2 frames, N being the
// input frames read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>

#include "resampler/Dither.h"

namespace resampler {

// The streams and sample formats of one conversion: the input stands at the first data byte, the output
// just after its 44-byte header.
struct ConversionStreams {
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    int channels = 0;
    int inBytes = 0;
    int outBytes = 0;
    std::uint32_t frames = 0;
    DitherKind dither = DitherKind::None;  // added before the rounding to the output width
};

// How a path reports its progress: reset once the filters are designed, then fractions of the work done.
struct ConversionProgress {
    std::function<void()> reset;
    std::function<void(double)> report;
};

// 1 on success; 0 when the ratio or a channel count above CWaveResampler::kMaxRateChannels is refused
// (nothing is written then), when memory runs out, or when a write fails (the conversion ends at once).
int ConvertDown(const ConversionStreams& streams, int inRate, int outRate, const ConversionProgress& progress);
int ConvertUp(const ConversionStreams& streams, int inRate, int outRate, const ConversionProgress& progress);

// True when one of the two paths converts inRate to outRate (which must differ).
bool RateRatioSupported(int inRate, int outRate);

// The threads that work on the channels of a conversion: 0 (the default) uses one per channel, up to the
// processors the process may run on (its affinity mask and CPU quota); 1 keeps everything on the calling
// thread. Process-wide. A count above the processors is kept (tests compare every count), but its
// threads then sleep rather than spin while they wait.
void SetConverterThreads(int threads);
// The threads a conversion of `channels` channels starts with now.
int ConverterThreads(int channels);

// Input frames asked for by a block: ConvertDown with its next FFT index pos, and ConvertUp with the
// frames its input line holds. ConvertUp asks for floor(B·inRate/fs2) + M + 2 - fill frames, one more than
// the plain count of B·inRate/fs2 frames plus the filter length: from the second block on, the block's
// last output can reach that frame.
std::int64_t DownBlockFrames(int B, std::int64_t pos, int osf);
std::int64_t UpBlockFrames(int B, int inRate, std::int64_t fs2, int M, std::int64_t fill);

// The output rule shared by both paths.
class COutputRule {
public:
    explicit COutputRule(std::int64_t delay) : m_delayLeft(delay) {}
    // For a block of k frames: the frames to write are [first, first + count) of the block. Returns true
    // when the conversion is complete after writing them. ending is true from the ending block on.
    bool Apply(std::int64_t k, bool ending, std::int64_t framesRead, int inRate, int outRate, std::int64_t& first,
               std::int64_t& count);
    std::int64_t Written() const { return m_written; }

private:
    std::int64_t m_delayLeft;
    bool m_firstOutput = true;
    std::int64_t m_written = 0;
};

}  // namespace resampler
