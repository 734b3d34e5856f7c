// sonvey plot: draws a file's waveform and a spectrogram as a PNG picture.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunPlot(const Arguments& args);

}  // namespace cli
