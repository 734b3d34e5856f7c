// Channel-count conversion of a 16-bit PCM WAV file, the step that goes with the resampler when a target
// has another channel count than its source: mono becomes any count by duplication, more channels become
// stereo or mono by the down-mix of riff::DownmixGains (stereo to mono by the mean, rounded half away from
// zero), and an equal count is copied.
#pragma once

#include "platform/win32/CString.h"

namespace resampler {

// Reads the 16-bit PCM WAV file inputPath (channel count from its header) and writes outputPath with
// outputChannels channels, the same rate and a 44-byte header. 1 on success; 0 for another sample width,
// a conversion other than those above, or a failed read or write, leaving no output file.
int ConvertWaveChannels(const CString& inputPath, const CString& outputPath, int outputChannels);

}  // namespace resampler
