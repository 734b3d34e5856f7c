#include "cli/Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

Arguments::Arguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            const std::string name = a.substr(2);
            if (flags.count(name)) {
                m_values[name] = "";
            } else if (valued.count(name)) {
                if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
                m_values[name] = args[++i];
            } else {
                throw UsageError{"unknown option " + a};
            }
        } else {
            m_positional.push_back(a);
        }
    }
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
    const auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

long Arguments::Number(const std::string& name, long fallback, long min, long max) const {
    const auto text = Value(name);
    if (!text) return fallback;
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    if (text->empty() || *end != '\0' || errno != 0 || value < min || value > max)
        throw UsageError{"--" + name + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + *text + "'"};
    return value;
}

std::optional<double> Arguments::Seconds(const std::string& name) const {
    const auto text = Value(name);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text->c_str(), &end);
    if (text->empty() || *end != '\0' || !std::isfinite(value) || value < 0)
        throw UsageError{"--" + name + " needs a number of seconds, not '" + *text + "'"};
    return value;
}

}  // namespace cli
