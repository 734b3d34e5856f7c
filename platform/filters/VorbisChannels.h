// Vorbis codes its channels in an order of its own (three channels as left, centre, right; 5.1 as front
// left, centre, front right, back left, back right, LFE), while the rest of the system reads PCM in WAVE
// order. The Ogg filter puts each decoded frame in WAVE order before delivering it; Opus streams of more than
// two channels take the same order.
#pragma once

#include <cstddef>

#include "platform/win32/WinTypes.h"

namespace filters {

// Reorders `bytes` of interleaved 16-bit frames of `channels` channels from Vorbis order into WAVE order,
// in place. One, two and more than eight channels keep their order (Vorbis defines none past eight); a
// trailing partial frame is left as it is.
void VorbisToWaveOrder(BYTE* pcm, std::size_t bytes, int channels);
// The other way, for an encoder that takes Vorbis order: `frames` interleaved float frames of `channels`
// channels from WAVE order into Vorbis order, in place, the same counts kept as they are.
void WaveToVorbisOrder(float* pcm, std::size_t frames, int channels);

}  // namespace filters
