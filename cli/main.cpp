// sonvey: the command-line host of the library.
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/Arguments.h"
#include "cli/Commands.h"

namespace cli {

int Fail(const std::string& message) {
    std::fprintf(stderr, "sonvey: %s\n", message.c_str());
    return 1;
}

const std::vector<Command>& AllCommands() {
    static const std::vector<Command> commands = {
        {"info", "info FILE", "open FILE and describe it", RunInfo},
        {"tone", "tone OUT.wav [--seconds S] [--rate HZ] [--channels N] [--hz F]", "write a sine tone as WAV",
         RunTone},
        {"convert", "convert IN OUT [--bitrate KBPS] [--limit SECONDS] [--rate44k] [--steps N]",
         "convert a whole file to WAV (OUT.wav) or MP3 (OUT.mp3)", RunConvert},
        {"decode", "decode FILE [--temp DIR]", "decode FILE into track files and list them", RunDecode},
        {"save", "save IN OUT [--temp DIR] [--rate HZ] [--channels N] [--bits N] [--from S --to S] [--bitrate KBPS]",
         "decode IN, optionally cut it, and save it in OUT's format", RunSave},
        {"resample", "resample IN.wav OUT.wav --rate HZ [--bits 8|16|24]",
         "change the sample rate (and width) of a PCM WAV file", RunResample},
    };
    return commands;
}

}  // namespace cli

namespace {

void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: sonvey COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const auto& c : cli::AllCommands()) std::fprintf(out, "  sonvey %s\n      %s\n", c.synopsis, c.description);
    std::fprintf(out, "\n  --help      this text\n  --version   the program's version\n"
                      "\nexit codes: 0 done, 1 the operation failed, 2 wrong usage\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintHelp(stderr);
        return 2;
    }
    const std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return 0;
    }
    if (name == "--version") {
        std::printf("sonvey %s\n", SONVEY_VERSION);
        return 0;
    }
    for (const auto& command : cli::AllCommands()) {
        if (name != command.name) continue;
        try {
            return command.run(cli::Args(argv + 2, argv + argc));
        } catch (const cli::UsageError& e) {
            std::fprintf(stderr, "sonvey %s: %s\nusage: sonvey %s\n", command.name, e.message.c_str(), command.synopsis);
            return 2;
        } catch (const std::exception& e) {
            return cli::Fail(e.what());
        }
    }
    std::fprintf(stderr, "sonvey: unknown command '%s' (see sonvey --help)\n", name.c_str());
    return 2;
}
