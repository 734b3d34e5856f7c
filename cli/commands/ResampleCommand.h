// sonvey resample: changes the sample rate and width of a PCM WAV file.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunResample(const Arguments& args);

}  // namespace cli
