// The --bitrate option of save and convert: kbit/s for MP3 and AAC output, one of the AMR narrow-band mode
// rates for AMR output (12.2 or 12200 alike).
#pragma once

#include "cli/Arguments.h"

#include <sonvey/sonvey.h>

namespace cli {

// The value the target record's dwBitRate takes for `format` (kbit/s for MP3, AAC and M4A; bit/s for AMR),
// the default when the option is not given; a usage error for a value the format does not take, or for the
// option with a format that has no bit rate.
DWORD BitRateOption(const Arguments& args, DWORD format);

}  // namespace cli
