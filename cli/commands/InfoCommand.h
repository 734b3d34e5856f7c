// sonvey info: describes audio files: text, or one JSON array with an object per file.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunInfo(const Arguments& args);

}  // namespace cli
