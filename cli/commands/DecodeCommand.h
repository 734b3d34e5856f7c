// sonvey decode: decodes a file into track files and lists them.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunDecode(const Arguments& args);

}  // namespace cli
