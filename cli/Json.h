// The program's JSON: nlohmann's, with members kept in the order they are added, and the two things the
// program prints its own way: numbers to 12 significant digits, and text that need not be UTF-8.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace cli {

using Json = nlohmann::ordered_json;

// A number to 12 significant digits, as a whole number when it is one; null when it is not finite.
Json JsonNumber(double value);
// The value as text with two-space indents; bytes that are not valid UTF-8 (a file name may hold any bytes)
// become U+FFFD.
std::string JsonText(const Json& value);

}  // namespace cli
