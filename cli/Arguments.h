// Command-line arguments of one command in GNU syntax: "--name value", "--name=value", short forms "-r 48000"
// and "-r48000", bundled short flags ("-qy"), and "--" ending the options. Each command declares its options
// in a table that also gives the text of its --help.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct OptionSpec {
    const char* name;       // long name without the dashes
    char shortName;         // 0 when there is none
    const char* valueName;  // null for a flag, else the placeholder shown in the help ("HZ", "S", ...)
    const char* help;
};

// The options every command takes (-q, -h), with -y and -n for a command that writes a file.
const std::vector<OptionSpec>& CommonOptions(bool writesFile);

class Arguments {
public:
    // `options` are the command's own, `common` those of CommonOptions. Throws UsageError for an unknown option,
    // a missing value or a value given to a flag.
    Arguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& options,
              const std::vector<OptionSpec>& common = CommonOptions(true));

    const std::vector<std::string>& Positional() const { return m_positional; }
    bool Has(const std::string& name) const { return m_values.count(name) != 0; }
    // The value of an option given more than once is its last one; Values gives every one, in order.
    std::optional<std::string> Value(const std::string& name) const;
    std::vector<std::string> Values(const std::string& name) const;
    // A whole number in [min, max] or the fallback when absent; throws UsageError when malformed.
    long Number(const std::string& name, long fallback, long min, long max) const;
    // A time as seconds ("90", "2.5") or [[h:]m:]s[.frac] ("1:30.5", "1:02:03"); nullopt when absent.
    std::optional<double> Seconds(const std::string& name) const;
    // These arguments with `later` given after them, as if it followed them on the command line: an option of
    // both takes later's value (Values gives both's, in order); the positional arguments are later's.
    Arguments Then(const Arguments& later) const;

private:
    void Set(const std::string& name, std::string value);

    std::vector<std::string> m_positional;
    std::map<std::string, std::string> m_values;
    std::map<std::string, std::vector<std::string>> m_every;
};

// Parses a time as Arguments::Seconds does; nullopt when the text is not one.
std::optional<double> ParseTime(const std::string& text);

struct UsageError {
    std::string message;
};

}  // namespace cli
