// The picture `plot` draws of a stretch of sound: under its title, one waveform row per channel, then one
// spectrogram row per channel (each labelled with its channel's name), and beside the spectrograms a colour
// bar of their levels in dB.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/plot/Canvas.h"
#include "cli/plot/PlotAxes.h"

namespace cli {

// The spectrograms' levels: from this many dB below full scale (black) to full scale (white).
inline constexpr double kSpectrogramRangeDb = 110;

// Where the picture's parts lie.
struct SignalLayout {
    std::vector<Panel> waves, spectra;  // one of each per channel, top to bottom
    Panel bar;                          // the colour bar: full scale at its top row, -kSpectrogramRangeDb at its bottom
    Axis time;
};

// The stretch drawn: `frames` frames from `start` seconds, each channel's samples with up to `before` frames
// of the file before the stretch and whatever follows it, so that the transforms at the stretch's edges
// see the sound beyond them.
struct SignalStretch {
    int rate = 0, channels = 0;  // channels: the file's, which name the rows
    double start = 0;
    long long frames = 0, before = 0;
    std::vector<std::vector<float>> samples;
};

// The name of channel `index` of `channels` in WAVE order (mono, stereo, 3.0, quad, 5.0, 5.1, 6.1, 7.1).
std::string ChannelName(int channels, int index);

SignalLayout LayoutSignalPicture(int width, int height, int channels, double start, double end);

// Draws the whole picture; false when `stopped` said so between columns.
bool DrawSignalPicture(Canvas& canvas, const SignalLayout& layout, const SignalStretch& stretch,
                       const std::string& title, const std::function<bool()>& stopped);

}  // namespace cli
