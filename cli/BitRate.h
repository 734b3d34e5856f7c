// The --bitrate option of save and convert: kbit/s for MP3, AAC and Opus output, one of the AMR narrow-band
// mode rates for AMR output (12.2 or 12200 alike); the variable rates of MP3 output (-V, --abr); and the
// compression level of FLAC output (-C).
#pragma once

#include <string>

#include "cli/Arguments.h"

#include <sonvey/sonvey.h>

namespace cli {

// The value the target record's dwBitRate takes for `format` (kbit/s for MP3, AAC, M4A and Opus; bit/s for AMR),
// the default when the option is not given; a usage error for a value the format does not take, or for the
// option with a format that has no bit rate.
DWORD BitRateOption(const Arguments& args, DWORD format);
// Why an Opus output of `channels` channels cannot take `kbps` (6 to 256 kbit/s per channel; 0 is the
// default); empty when it can, or for another format.
std::string OpusRateRefusal(DWORD format, DWORD kbps, unsigned channels);

// The rate mode of MP3 output (MP3_RATE_*, what the target record's dwReserved takes): -V/--vbr-quality N
// a variable rate of quality N, 0 (best) to 9, as lame's; --abr KBPS an average rate, whose kbit/s go to
// *kbps; neither keeps the constant rate of --bitrate. A usage error for either with another format, with
// the other, or with --bitrate.
DWORD Mp3RateMode(const Arguments& args, DWORD format, DWORD* kbps);

// The compression level of FLAC output (FLAC_LEVEL(n), what the target record's dwReserved takes): -C/--compression
// N, 0 (fastest) to 8 (smallest); 0 without the option, which the codec takes as level 5. A usage error for the
// option with another format.
DWORD CompressionOption(const Arguments& args, DWORD format);

}  // namespace cli
