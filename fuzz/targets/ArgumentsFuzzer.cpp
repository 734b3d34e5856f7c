// The program's argument parser: the input split at NUL bytes into arguments, parsed against an option table
// like the commands' (flags, values, short and long forms), then every option asked for as the commands ask
// (Value, Number, Seconds) and every positional argument read as a time. Bad usage is a UsageError and
// nothing else; a time that parses is finite and not negative.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace {

const std::vector<cli::OptionSpec>& Options() {
    static const std::vector<cli::OptionSpec> options = {
        {"rate", 'r', "HZ", "sample rate"},
        {"channels", 'c', "N", "channel count"},
        {"bits", 'b', "BITS", "sample width"},
        {"from", 0, "TIME", "start"},
        {"to", 0, "TIME", "end"},
        {"limit", 'l', "TIME", "length"},
        {"steps", 0, "N", "progress steps"},
        {"jobs", 'j', "N", "parallel jobs"},
        {"dir", 'd', "DIR", "output folder"},
        {"json", 0, nullptr, "JSON output"},
        {"rate44k", 0, nullptr, "44.1 kHz output"},
        {"keep", 'k', nullptr, "keep the folder"},
    };
    return options;
}

void CheckTime(const std::optional<double>& t) {
    if (t && (!std::isfinite(*t) || *t < 0)) {
        std::fprintf(stderr, "arguments fuzzer: a time parsed as %g\n", *t);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == '\0')
            args.emplace_back();
        else
            args.back().push_back(static_cast<char>(data[i]));
    }
    try {
        const cli::Arguments parsed(args, Options());
        for (const auto& o : Options()) {
            if (parsed.Has(o.name) != parsed.Value(o.name).has_value()) std::abort();
            try {
                if (o.valueName && std::string(o.valueName) == "TIME")
                    CheckTime(parsed.Seconds(o.name));
                else if (o.valueName && std::string(o.valueName) != "DIR")
                    parsed.Number(o.name, 0, 1, 1000000);
            } catch (const cli::UsageError&) {}
        }
        for (const auto& p : parsed.Positional()) CheckTime(cli::ParseTime(p));
    } catch (const cli::UsageError&) {}
    return 0;
}
