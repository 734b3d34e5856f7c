// The measured magnitude response of a sample-rate conversion, drawn as a picture: test signals go through
// the same converter the resample command uses, and what comes out is compared with what went in. The
// curve's points are kept in the PNG as the text "Response" (a line "Hz dB", then one "HZ DB" line a point).
#pragma once

#include <string>

namespace cli {

// Measures the conversion from inRate to outRate in `folder` (its test files stay there) and draws the
// response into the PNG file `png`. An empty text on success, else the reason.
std::string PlotResponse(int inRate, int outRate, const std::string& folder, const std::string& png,
                         std::string* summary);

}  // namespace cli
