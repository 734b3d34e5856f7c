#include "cli/Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace cli {

Json JsonNumber(double value) {
    if (!std::isfinite(value)) return nullptr;
    char text[40];
    std::snprintf(text, sizeof text, "%.12g", value);
    const double rounded = std::strtod(text, nullptr);
    // A whole number prints without the ".0" a floating-point value gets.
    if (rounded == std::floor(rounded) && std::fabs(rounded) < 1e12) return static_cast<long long>(rounded);
    return rounded;
}

std::string JsonText(const Json& value) { return value.dump(2, ' ', false, Json::error_handler_t::replace); }

}  // namespace cli
