// Command-line arguments of one command: positional values and --name [value] options.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace cli {

class Arguments {
public:
    // flags are options without a value; every other --name takes the next argument as its value.
    // Throws UsageError for an unknown option or a missing value.
    Arguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
              const std::set<std::string>& flags);

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    std::optional<std::string> Value(const std::string& name) const;
    // A whole number in [min, max] or the fallback when absent; throws UsageError when malformed.
    long Number(const std::string& name, long fallback, long min, long max) const;
    // A number of seconds (decimals allowed); nullopt when absent.
    std::optional<double> Seconds(const std::string& name) const;

private:
    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
};

struct UsageError {
    std::string message;
};

}  // namespace cli
