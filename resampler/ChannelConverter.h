// Channel-count conversion of a 16-bit PCM WAV file, the step that goes with the resampler when a target
// has another channel count than its source: mono becomes any count by duplication, more channels become
// stereo or mono by the down-mix of riff::DownmixGains (stereo to mono by the mean, rounded half away from
// zero), and an equal count is copied.
#pragma once

#include "platform/win32/CString.h"
#include "platform/win32/Window.h"

namespace resampler {

// Reads the 16-bit PCM WAV file inputPath (channel count from its header) and writes outputPath with
// outputChannels channels, the same rate and a 44-byte header. 1 on success; 0 for another sample width,
// a conversion other than those above, or a failed read or write, leaving no output file.
int ConvertWaveChannels(const CString& inputPath, const CString& outputPath, int outputChannels);

// The 16-bit PCM WAV file inputPath, of inputChannels channels, converted by CWaveResampler into outputPath at
// outputRate, 16-bit (its progress to wnd, which may be null), then, where outputChannels differs, by the
// channel step: the rate conversion then writes `intermediatePath`, which is removed afterwards. 1 or 0.
int ResampleWaveChannels(CWnd* wnd, const CString& inputPath, int inputChannels, const CString& outputPath,
                         int outputRate, int outputChannels, const CString& intermediatePath);

}  // namespace resampler
