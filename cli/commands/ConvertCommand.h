// sonvey convert: converts whole files, one or a batch of them N at a time.
#pragma once

#include "cli/Arguments.h"

namespace cli {

int RunConvert(const Arguments& args);

}  // namespace cli
