// sonvey save: decodes a file, optionally cuts it, and saves it in the output's format.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunSave(const Arguments& args);

}  // namespace cli
