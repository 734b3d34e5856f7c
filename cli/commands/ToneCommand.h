// sonvey tone: writes a sine tone as a 16-bit PCM WAV file.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunTone(const Arguments& args);

}  // namespace cli
