/*
 * Turns the words of a command line into positional arguments and option values in one
 * left-to-right pass, and converts values to numbers or times only when a caller asks for them.
 * The constructor looks each option up in the tables and stores it under its long name, so -q and
 * --quiet are found by the same query. Two maps are filled in step, one with the last value and
 * one with every value in order. Bad syntax throws from the constructor, but a malformed number or
 * time throws only once it is read.
 */
#include "cli/Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace cli {

namespace {

// The command's own table is searched first, so its entry wins over a common one of the same name.
// Names must match in full. The pointer leads into the tables and is valid only as long as they
// are.
const OptionSpec* FindLong(const std::vector<OptionSpec>& options, const std::vector<OptionSpec>& common,
                           const std::string& name) {
    for (const auto* table : {&options, &common})
        for (const auto& o : *table)
            if (name == o.name) return &o;
    return nullptr;
}

const OptionSpec* FindShort(const std::vector<OptionSpec>& options, const std::vector<OptionSpec>& common, char c) {
    for (const auto* table : {&options, &common})
        for (const auto& o : *table)
            if (o.shortName == c) return &o;
    return nullptr;
}

// A non-negative decimal number with an optional fraction, all of the text.
std::optional<double> Decimal(const std::string& text) {
    // strtod alone would also take signs, exponents, hexadecimal, leading spaces and "inf", so
    // other characters are refused first.
    if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos) return std::nullopt;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // "1.2.3" and "." pass the character check but stop strtod before the end; a huge run of
    // digits overflows to infinity.
    if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace

const std::vector<OptionSpec>& CommonOptions(bool writesFile) {
    static const OptionSpec quiet = {"quiet", 'q', nullptr, "no progress and no report, only errors"};
    static const OptionSpec help = {"help", 'h', nullptr, "this text"};
    static const std::vector<OptionSpec> writing = {
        quiet,
        {"overwrite", 'y', nullptr, "replace an existing output file"},
        {"no-overwrite", 'n', nullptr, "never replace an existing output file (the default; for scripts)"},
        help,
    };
    static const std::vector<OptionSpec> reading = {quiet, help};
    return writesFile ? writing : reading;
}

Arguments::Arguments(const std::vector<std::string>& args, const std::vector<OptionSpec>& options,
                     const std::vector<OptionSpec>& common) {
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An empty word is positional too, as is everything after "--", even "-q".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            m_positional.push_back(a);  // "-" alone is a positional argument (standard input or output)
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a[1] == '-') {
            // Only the first '=' splits the word: "--name=a=b" gives "a=b", and "--name=" gives an
            // empty value that still counts as given.
            const auto equals = a.find('=');
            const std::string name = a.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const OptionSpec* spec = FindLong(options, common, name);
            if (!spec) throw UsageError{"unknown option --" + name};
            if (!spec->valueName) {
                if (equals != std::string::npos) throw UsageError{"option --" + name + " takes no value"};
                Set(name, "");
            } else if (equals != std::string::npos) {
                Set(name, a.substr(equals + 1));
            } else {
                if (i + 1 >= args.size())
                    throw UsageError{"option --" + name + " needs a value (" + spec->valueName + ")"};
                // The next word is taken as it stands, even with a leading dash, and the increment
                // keeps the loop from reading it again.
                Set(name, args[++i]);
            }
            continue;
        }
        // Short options: flags may be bundled; an option with a value takes the rest of the word or the next.
        for (std::size_t k = 1; k < a.size(); ++k) {
            const OptionSpec* spec = FindShort(options, common, a[k]);
            if (!spec) throw UsageError{std::string("unknown option -") + a[k]};
            if (!spec->valueName) {
                Set(spec->name, "");
                continue;
            }
            // With q a flag and r taking a value, "-qr48000" stores q, then gives r "48000"; the
            // break below keeps those digits from being read as options.
            if (k + 1 < a.size()) {
                Set(spec->name, a.substr(k + 1));
            } else {
                if (i + 1 >= args.size())
                    throw UsageError{std::string("option -") + a[k] + " needs a value (" + spec->valueName + ")"};
                Set(spec->name, args[++i]);
            }
            break;
        }
    }
    // Checked after the whole pass, so the order of the two does not matter.
    if (Has("overwrite") && Has("no-overwrite")) throw UsageError{"-y and -n exclude each other"};
}

void Arguments::Set(const std::string& name, std::string value) {
    // The copy must come before the move, which gives the value's text away.
    m_every[name].push_back(value);
    m_values[name] = std::move(value);
}

Arguments Arguments::Then(const Arguments& later) const {
    Arguments both = *this;
    both.m_positional = later.m_positional;
    // Set appends to the full list and overwrites the last value: 1 here and 2, 3 in later leave
    // Value at 3 and Values at 1, 2, 3.
    for (const auto& [name, values] : later.m_every)
        for (const std::string& value : values) both.Set(name, value);
    return both;
}

std::vector<std::string> Arguments::Values(const std::string& name) const {
    const auto it = m_every.find(name);
    return it == m_every.end() ? std::vector<std::string>{} : it->second;
}

std::optional<std::string> Arguments::Value(const std::string& name) const {
    const auto it = m_values.find(name);
    if (it == m_values.end()) return std::nullopt;
    return it->second;
}

long Arguments::Number(const std::string& name, long fallback, long min, long max) const {
    const auto text = Value(name);
    if (!text) return fallback;
    // strtol reports overflow only through errno and does not clear it on success, so an older
    // error would look like one of this number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text->c_str(), &end, 10);
    // Empty text needs its own test, since strtol stops at its terminator as if all of it had been
    // read.
    if (text->empty() || *end != '\0' || errno != 0 || value < min || value > max)
        throw UsageError{"--" + name + " needs a whole number from " + std::to_string(min) + " to " +
                         std::to_string(max) + ", not '" + *text + "'"};
    return value;
}

std::optional<double> ParseTime(const std::string& text) {
    // Split at the colons: at most h:m:s; minutes and seconds after a colon stay below 60.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const auto colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    if (parts.size() > 3) return std::nullopt;
    double total = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        // Decimal would accept a fraction here, but only the last part may have one: "1.5:30" is
        // refused.
        if (!last && parts[i].find('.') != std::string::npos) return std::nullopt;
        const auto value = Decimal(parts[i]);
        if (!value) return std::nullopt;
        // The first part has no upper limit, so "90:00" is 5400 seconds.
        if (i > 0 && *value >= 60) return std::nullopt;
        // Each further part moves the sum up by a factor of 60: 1:02:03 goes 1, 62, 3723.
        total = total * 60 + *value;
    }
    return total;
}

std::optional<double> Arguments::Seconds(const std::string& name) const {
    const auto text = Value(name);
    if (!text) return std::nullopt;
    const auto value = ParseTime(*text);
    if (!value)
        throw UsageError{"--" + name + " needs a time as seconds (90, 2.5) or [[h:]m:]s[.frac] (1:30.5), not '" +
                         *text + "'"};
    return value;
}

}  // namespace cli
