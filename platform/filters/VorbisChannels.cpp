#include "platform/filters/VorbisChannels.h"

#include <cstdint>
#include <cstring>

namespace filters {

namespace {

// For each count, the Vorbis channel that goes into each WAVE slot:
// 3: L C R -> L R C; 4: FL FR BL BR (the same); 5: FL C FR BL BR -> FL FR C BL BR;
// 6: FL C FR BL BR LFE -> FL FR C LFE BL BR; 7: FL C FR SL SR BC LFE -> FL FR C LFE BC SL SR;
// 8: FL C FR SL SR BL BR LFE -> FL FR C LFE BL BR SL SR.
constexpr int kSource[9][8] = {
    {},
    {},
    {},
    {0, 2, 1},
    {0, 1, 2, 3},
    {0, 2, 1, 3, 4},
    {0, 2, 1, 5, 3, 4},
    {0, 2, 1, 6, 5, 3, 4},
    {0, 2, 1, 7, 5, 6, 3, 4},
};

}  // namespace

void VorbisToWaveOrder(BYTE* pcm, std::size_t bytes, int channels) {
    if (channels < 3 || channels > 8 || channels == 4) return;
    const int* source = kSource[channels];
    const std::size_t frameBytes = static_cast<std::size_t>(channels) * 2;
    std::int16_t in[8], out[8];
    for (std::size_t at = 0; at + frameBytes <= bytes; at += frameBytes) {
        std::memcpy(in, pcm + at, frameBytes);
        for (int c = 0; c < channels; ++c) out[c] = in[source[c]];
        std::memcpy(pcm + at, out, frameBytes);
    }
}

void WaveToVorbisOrder(float* pcm, std::size_t frames, int channels) {
    if (channels < 3 || channels > 8 || channels == 4) return;
    const int* source = kSource[channels];
    float in[8];
    for (std::size_t f = 0; f < frames; ++f) {
        float* frame = pcm + f * static_cast<std::size_t>(channels);
        std::memcpy(in, frame, sizeof(float) * static_cast<std::size_t>(channels));
        for (int c = 0; c < channels; ++c) frame[source[c]] = in[c];
    }
}

}  // namespace filters
