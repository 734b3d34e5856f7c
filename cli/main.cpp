// sonvey: the command-line host of the library.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Formats.h"
#include "cli/OutputFile.h"
#include "cli/commands/ConvertCommand.h"
#include "cli/commands/DecodeCommand.h"
#include "cli/commands/InfoCommand.h"
#include "cli/commands/PlotCommand.h"
#include "cli/commands/ResampleCommand.h"
#include "cli/commands/SaveCommand.h"
#include "cli/commands/ToneCommand.h"
#include "cli/terminal/HostWindow.h"
#include "cli/terminal/Signals.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

// Prints to standard error, which keeps standard output clean for audio bytes, and hands back
// kExitFailed, so a command can end with `return Fail(...)`, as RunTone does. main uses it as
// well, for the exceptions a command lets out.
int Fail(const std::string& message) {
    PrintLine(stderr, "sonvey: " + message);
    return kExitFailed;
}

// `quiet` silences notes and Report's result lines; Warn takes no such flag, so a warning is
// printed even in a quiet run.
void Note(bool quiet, const std::string& message) {
    if (!quiet) PrintLine(stderr, "sonvey: note: " + message);
}

void Warn(const std::string& message) { PrintLine(stderr, "sonvey: warning: " + message); }

// The result line goes to standard output unless the command's output occupies it (OUT -). It then
// moves to standard error, since text mixed into the audio would corrupt the stream the reader
// gets.
void Report(bool quiet, const std::string& message) {
    if (!quiet) PrintLine(StandardOutputTaken() ? stderr : stdout, message);
}

// Returns a format that is never 0: where OutputFormat finds none, one of the three throws below
// ends the command as a usage error. Callers such as RunTone can therefore use the result without
// testing it.
unsigned long CheckedOutputFormat(const std::string& out, const std::optional<std::string>& to) {
    const DWORD format = OutputFormat(out, to.value_or(""));
    if (format) return format;
    // The order of these tests picks the message. A bare `-` has no extension to go by, so it is
    // told to give -t; once `to` is present the fault lies with its value, whatever `out` is. What
    // is left for the last throw is a file name whose extension names no written format.
    if (out == "-" && !to) throw UsageError{"standard output (-) needs -t FORMAT; written are " + WrittenExtensions()};
    if (to) throw UsageError{"cannot write '" + *to + "' (-t); written are " + WrittenExtensions()};
    throw UsageError{"cannot write '" + out +
                     "': the output's extension names the format (or -t FORMAT does), and written "
                     "are " +
                     WrittenExtensions()};
}

// `what` completes the sentence and says what became of the output: with RunTone's text the line
// reads "sonvey: interrupted; a.wav was not written". A closed pipe is worded as a note, because a
// reader that has had enough is an ordinary end.
int Interrupted(const std::string& what) {
    PrintLine(stderr, CaughtSignal() == SIGPIPE
                          ? "sonvey: note: the reader of standard output closed it; stopped, " + what
                          : "sonvey: interrupted; " + what);
    return InterruptedStatus();
}

// Settles the process's exit code from the command's own status and the signals seen, in an order
// that matters. For example, if SIGINT arrives when a command has already put its one output in
// place and returned 0, the result stays 0 and a note says that the file is complete. With no
// output in place, the same signal gives InterruptedStatus() even where the command returned 0.
int ExitStatus(int status) {
    if (!ArrivedSignal()) return status;
    // Tested before the checks for an interrupted run, because a reader that closes the pipe early
    // is not reported as an interruption: PrintExitCodes promises 0 for it.
    if (CaughtSignal() == SIGPIPE) return ProgramStatus(status);
    // The command already stopped through Interrupted, which printed its own line, so no second
    // note is added.
    if (status == InterruptedStatus()) return status;
    const std::vector<std::string> written = CommittedOutputs();
    if (written.empty()) return InterruptedStatus();
    // One output is named, several are only counted: two give "2 outputs were written; they are
    // complete". The command's own status is kept below, so a failure among the outputs still
    // shows in the exit code.
    PrintLine(stderr,
              "sonvey: note: interrupted after " +
                  (written.size() == 1 ? written[0] + " was written; it is complete"
                                       : std::to_string(written.size()) + " outputs were written; they are complete"));
    return status;
}

// The --bitrate of the commands that encode, read by BitRateOption.
const OptionSpec kBitRateOption = {"bitrate", 'b', "RATE",
                                   "MP3, AAC and M4A: kbit/s, 8 to 320 (default 128); AMR: a "
                                   "mode rate, 4.75 to 12.2 kbit/s (12.2 or 12200, default 12.2); QCP: 14 for "
                                   "every frame at full rate (default: a rate chosen frame by frame); Opus: kbit/s, "
                                   "6 to 256 per channel (default 64 per channel)"};

// The variable rates of MP3 output, beside --bitrate's constant one; read by Mp3RateMode.
const OptionSpec kVbrQualityOption = {"vbr-quality", 'V', "N",
                                      "MP3: variable bit rate of quality N, 0 (best) to 9, as lame's -V"};
// The 0 in the second field means that the option has no one-letter form; PrintOption then fills
// the place with four spaces so that the long names line up.
const OptionSpec kAbrOption = {"abr", 0, "KBPS", "MP3: variable bit rate about an average of KBPS, 8 to 320"};
// The compression level of FLAC output; read by CompressionOption.
const OptionSpec kCompressionOption = {"compression", 'C', "N",
                                       "FLAC: compression level, 0 (fastest) to 8 (smallest), default 5"};

// The tags of the commands that write a file, read by ReadTagOptions.
const OptionSpec kNoTagsOption = {"no-tags", 0, nullptr,
                                  "MP3, M4A, AAC and FLAC: write no tags (the source's are carried)"};
const OptionSpec kTagOption = {
    "tag", 0, "KEY=VALUE",
    "MP3, M4A, AAC and FLAC: set a tag (title, artist, album, album_artist, date, track, disc, "
    "genre, comment, lyrics, ...), or remove it with KEY=; repeatable"};

// The one table behind dispatch, the parser's accepted options and both help screens, so a new
// entry here appears in all of them, in this order. Each entry gives name, synopsis, one-line
// description, details, options and the function to run; the closing `false` of info and decode is
// writesFile, which selects the common options. Option names are the keys the commands look up,
// and the ranges and defaults in the help are plain text: tone's "1000 to 384000 (default 44100)"
// repeats the numbers in RunTone's parsed.Number call, so change the two together. It is built on
// the first call and lives until exit.
const std::vector<Command>& AllCommands() {
    static const std::vector<Command> commands = {
        {"info",
         "FILE...",
         "describe audio files",
         "Opens each FILE and prints its format, codec, channels, sample rate, bit rate, length, wave format and "
         "tags. With --json the description is one JSON array with an object per file.",
         {{"json", 0, nullptr, "print JSON instead of text"}},
         RunInfo,
         false},
        {"tone",
         "OUT",
         "write a sine tone in OUT's format",
         "Writes a sine tone, a ready input for trying the other commands: a 16-bit WAV file, or, for OUT of "
         "another written format (.mp3, .m4a, ...), that tone encoded into it. OUT - is standard output, as WAV.",
         {{"seconds", 's', "TIME", "length (default 3)"},
          {"rate", 'r', "HZ", "sample rate, 1000 to 384000 (default 44100)"},
          {"channels", 'c', "N", "channels, 1 to 8 (default 2)"},
          {"hz", 'f', "HZ", "tone frequency (default 440)"},
          kBitRateOption},
         RunTone},
        {"convert",
         "IN OUT | IN... -d DIR -t FORMAT [-r] [--name TEMPLATE] | --manifest FILE [--shard K/N] [--results FILE]",
         "convert whole files, or a stretch of one",
         "Converts IN into OUT in the format of OUT's extension (or of -t FORMAT, whatever OUT's name: "
         "/dev/null -y -t wav included), or, with -d, every IN into DIR in FORMAT, N at "
         "a time. IN may be - (standard input) and OUT - (standard output, with -t FORMAT). --from and --to "
         "convert only that stretch of one IN, cut as `sonvey save` cuts (through 16-bit tracks; a whole FLAC file "
         "converted to WAV or FLAC keeps its 16 or 24 bits). A file that fails does not stop the "
         "others; the exit status is 1 when any failed. A batch may come from a manifest, JSON Lines of one job a "
         "line ({\"in\": ..., \"out\": ..., \"to\": \"mp3\", \"bitrate\": 192, \"tags\": {...}}; also \"dir\", "
         "\"type\", \"vbr_quality\", \"abr\", \"compression\", \"limit\", \"rate44k\", \"steps\", \"no_tags\", "
         "\"name\", \"id\", and \"from\" and \"to_time\", a cut made as --from and --to make it), "
         "the command line's options applying where a line gives none; a line that is no job is reported with "
         "its number and skipped. --shard K/N runs the jobs whose index modulo N is K, so that N workers cover "
         "one list once. With -n a batch skips each job whose output is complete (its --results line says so, "
         "or its length is the input's, or the cut's); a worker stopped or killed leaves no output in place, "
         "only a staging folder .sonvey-out-* beside it.",
         {{"type", 't', "FORMAT",
           "format of OUT whatever its name, of a batch, or of standard output (OUT -): wav, mp3, ..."},
          {"dir", 'd', "DIR", "output folder of a batch"},
          {"jobs", 'j', "N", "conversions at the same time in a batch, 1 to 64 (default 1)"},
          {"recursive", 'r', nullptr,
           "a batch: convert the files under each IN that is a folder, their folders kept under DIR (files that "
           "neither their name nor their first bytes show to be audio are skipped with a note)"},
          {"name", 0, "TEMPLATE",
           "a batch: name each output from IN's tags, '{artist}/{album}/{track:02} {title}' (fields {artist} "
           "{album} {title} {track} {disc} {year} {genre} {name}; a missing one gives Unknown Artist, ..., IN's "
           "name for {title}, 0 for {track}; '/' and leading dots in a tag become '_')"},
          {"manifest", 0, "FILE",
           "a batch: the jobs of FILE (- for standard input), JSON Lines of one job a line; a relative \"out\" "
           "is under the line's \"dir\" or -d DIR"},
          {"shard", 0, "K/N",
           "a batch: run only the jobs whose index modulo N is K (0 to N-1); auto reads SLURM_ARRAY_TASK_ID "
           "(with _MIN and _COUNT or _MAX), JOB_COMPLETION_INDEX or PARALLEL_SEQ, auto/N or SONVEY_SHARD_COUNT "
           "giving N where the engine does not"},
          {"results", 0, "FILE",
           "a batch: append a JSON line per job to FILE (status ok, skipped, failed or invalid, the reason, the "
           "output's format, rate, channels, frames and duration, the wall time); workers may share one FILE"},
          {"from", 0, "TIME", "start of the stretch converted"},
          {"to", 0, "TIME", "end of the stretch converted (--to FORMAT: the old spelling of --type in a batch)"},
          kBitRateOption,
          kVbrQualityOption,
          kAbrOption,
          kCompressionOption,
          {"limit", 'l', "TIME", "WAV output: convert only this much of the start"},
          {"rate44k", 0, nullptr, "WAV output: at 44100 Hz (resampled where the source has another rate)"},
          {"steps", 0, "N", "WAV output from MP3: convert in N steps"},
          kNoTagsOption,
          kTagOption},
         RunConvert},
        {"decode",
         "FILE",
         "decode into track files and list them",
         "Decodes FILE into 16-bit track files and lists them. The files go to --temp DIR and stay there; "
         "without --temp they go to a fresh folder that is removed at the end unless --keep is given.",
         {{"temp", 'T', "DIR", "folder for the track files (kept)"},
          {"keep", 'k', nullptr, "keep the fresh folder and its track files"}},
         RunDecode,
         false},
        {"save",
         "IN OUT",
         "decode, optionally cut, and save in OUT's format",
         "Decodes IN into tracks, keeps the stretch from --from to --to, and saves it in the format of OUT's "
         "extension or of -t FORMAT, whatever OUT's name (OUT - is standard output, with -t FORMAT), at another "
         "rate or channel count when asked. The tracks hold 16-bit samples, so WAV and FLAC "
         "output is 16-bit; `sonvey resample --bits` writes other widths, and `sonvey convert` of a whole file "
         "keeps a 24-bit FLAC or WAV source's width in FLAC output (and a FLAC source's in WAV output).",
         {{"temp", 'T', "DIR", "folder for the track files"},
          {"type", 't', "FORMAT", "format of OUT whatever its name (wav, mp3, ...); OUT - needs it"},
          {"rate", 'r', "HZ", "output sample rate, 1000 to 384000"},
          {"channels", 'c', "N",
           "output channels, 1 to 8: mono is copied into more channels, more channels are mixed down to 2 or 1"},
          {"bits", 0, "16", "output width of WAV files: 16"},
          {"from", 0, "TIME", "start of the stretch"},
          {"to", 0, "TIME", "end of the stretch (one past the end is the end, with a warning)"},
          kBitRateOption,
          kVbrQualityOption,
          kAbrOption,
          kCompressionOption,
          kNoTagsOption,
          kTagOption},
         RunSave},
        {"resample",
         "IN.wav OUT.wav",
         "change the sample rate and width of a PCM WAV file",
         "Converts a PCM WAV file to another sample rate (and width) with the library's FFT-based converter. "
         "A narrower output than the input (or any output of float input) is dithered with TPDF noise, as sox "
         "does, unless --no-dither is given. --plot draws the measured magnitude response of the same conversion.",
         {{"rate", 'r', "HZ", "output sample rate (required)"},
          {"bits", 'b', "N", "output width: 8, 16 or 24 (default: 16 for 8- and 16-bit input, else 24)"},
          {"dither", 0, "KIND",
           "dither where the width is reduced (fewer bits than the input, or from float): tpdf (the default) "
           "or shaped (its noise moved towards the top of the band)"},
          {"no-dither", 0, nullptr, "round to the narrower width without dither"},
          {"plot", 'p', "OUT.png", "also draw the conversion's magnitude response"}},
         RunResample},
        {"plot",
         "IN OUT.png",
         "draw the waveform and a spectrogram",
         "Decodes IN and draws, for each channel up to eight, a waveform row and a spectrogram row labelled with "
         "the channel's name, with time and frequency axes and a colour bar in dB, as a PNG picture.",
         {{"from", 0, "TIME", "start of the stretch drawn"},
          {"to", 0, "TIME", "end of the stretch drawn (one past the end is the end, with a warning)"},
          {"width", 'W', "PIXELS", "picture width, 200 to 8000 (default 1200)"},
          {"height", 'H', "PIXELS", "picture height, 200 to 8000 (default 700)"}},
         RunPlot},
    };
    return commands;
}

}  // namespace cli

namespace {

// Builds the left column first, then pads it to 28 characters so that the help texts align. "-b,
// --bitrate=RATE" has 18 characters and gets 10 spaces of padding; a longer left part is not cut,
// it pushes its help text to the right.
void PrintOption(std::FILE* out, const cli::OptionSpec& o) {
    // The std::string around "-" is needed: adding a char to a bare literal would move the pointer
    // instead of appending the letter.
    std::string left = o.shortName ? std::string("-") + o.shortName + ", " : std::string("    ");
    left += std::string("--") + o.name;
    // A null valueName marks a switch that takes no value, such as --no-tags, so no "=" is shown.
    if (o.valueName) left += std::string("=") + o.valueName;
    std::fprintf(out, "  %-28s %s\n", left.c_str(), o.help);
}

// Both help screens end with this text. Its numbers are written out, not taken from the constants,
// so they must be kept in step with ExitStatus. 130 and 143 follow the shell's convention of 128
// plus the signal number: 128 + 2 for SIGINT, 128 + 15 for SIGTERM.
void PrintExitCodes(std::FILE* out) {
    std::fprintf(out,
                 "\nexit status: 0 done, 1 failed or refused, 2 wrong usage, 130 interrupted (SIGINT), "
                 "143 terminated (SIGTERM); 0 as well when the reader of standard output (OUT -) closed it early, as "
                 "`| head -c 1000` does: the work stops and the temporary files go\n");
}

// The stream is the caller's choice: main sends help that was asked for to standard output, and
// the help shown for a missing command to standard error.
void PrintHelp(std::FILE* out) {
    std::fprintf(out, "usage: sonvey COMMAND [OPTIONS] ARGUMENTS\n       sonvey COMMAND --help\n\ncommands:\n");
    // The description is indented by 12 columns to sit under the synopsis: 2 spaces, 9 for the
    // name and 1 between. A command name longer than 9 letters would break that alignment.
    for (const auto& c : cli::AllCommands())
        std::fprintf(out, "  %-9s %s\n            %s\n", c.name, c.synopsis, c.description);
    std::fprintf(out, "\noptions of every command (-y and -n: of those that write a file):\n");
    // Passing true lists the options of file-writing commands too, hence the remark about -y and
    // -n in the heading; PrintCommandHelp passes the command's own writesFile instead.
    for (const auto& o : cli::CommonOptions(true)) PrintOption(out, o);
    // main handles --version itself, as the first argument, so its line is written by hand, spaced
    // to meet PrintOption's help column.
    std::fprintf(out, "\n  --version                    the program's version\n");
    // This is a printf format: a literal percent sign in the text would need doubling, and the two
    // %s take the opened and then the written extensions, in that order.
    std::fprintf(out,
                 "\nTimes are seconds (90, 2.5) or [[h:]m:]s[.frac] (1:30.5). Options take GNU syntax "
                 "(--rate=48000, --rate 48000, -r48000); -- ends the options.\n"
                 "Files opened: %s, and any other file the platform plays (Opus, a video with sound, ...), "
                 "through the generic converter\n"
                 "Files written: %s\n"
                 "An input of - is standard input, and a named pipe (<(command)) is read as it is; their format is "
                 "told by their first bytes.\n"
                 "QCP files are written as QCELP-13K at a rate chosen frame by frame (--bitrate 14: every frame at "
                 "full rate).\n",
                 cli::OpenedExtensions().c_str(), cli::WrittenExtensions().c_str());
    PrintExitCodes(out);
}

// Shows the same two option lists that main gives to the parser for this command, its own first
// and the common ones after them, so the help cannot differ from what is accepted.
void PrintCommandHelp(std::FILE* out, const cli::Command& c) {
    std::fprintf(out, "usage: sonvey %s [OPTIONS] %s\n\n%s\n\noptions:\n", c.name, c.synopsis, c.details);
    for (const auto& o : c.options) PrintOption(out, o);
    for (const auto& o : cli::CommonOptions(c.writesFile)) PrintOption(out, o);
    PrintExitCodes(out);
}

}  // namespace

// Handles the global words first, then finds the command by its exact name, parses the rest, runs
// it and passes its status through ExitStatus. Usage errors and help requests return directly,
// without that last step.
int main(int argc, char** argv) {
    // Comes before any work, since commands poll CaughtSignal while they run (RunTone every 65536
    // frames) and ExitStatus asks at the end what arrived.
    cli::StartSignalWatch();
    // Must precede the reading of argv[1], which is null when no argument was given; a std::string
    // cannot be made from a null pointer.
    if (argc < 2) {
        PrintHelp(stderr);
        return cli::kExitUsage;
    }
    const std::string name = argv[1];
    // Only the first argument is looked at here. `sonvey tone --help` passes on to the command's
    // parser, and a command in the table named "help" would never be reached.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintHelp(stdout);
        return cli::kExitDone;
    }
    if (name == "--version") {
        std::printf("sonvey %s\n", SONVEY_VERSION);
        return cli::kExitDone;
    }
    for (const auto& command : cli::AllCommands()) {
        if (name != command.name) continue;
        int status = cli::kExitFailed;
        // Parsing and running share one try block, so a UsageError thrown inside a command, such
        // as RunTone's for a tone too long for WAV, is reported just like a mistyped option.
        try {
            // Skips the program and command names: `sonvey tone a.wav -s 5` hands over "a.wav",
            // "-s" and "5". As argc is at least 2 here, the range may be empty but is always
            // valid.
            const cli::Arguments parsed(std::vector<std::string>(argv + 2, argv + argc), command.options,
                                        cli::CommonOptions(command.writesFile));
            // Asked before the command runs, because the commands check their own operands:
            // RunTone would refuse `sonvey tone --help` for its missing OUT.
            if (parsed.Has("help")) {
                PrintCommandHelp(stdout, command);
                return cli::kExitDone;
            }
            status = command.run(parsed);
        } catch (const cli::UsageError& e) {
            std::fprintf(stderr, "sonvey %s: %s\nusage: sonvey %s [OPTIONS] %s (see sonvey %s --help)\n", command.name,
                         e.message.c_str(), command.name, command.synopsis, command.name);
            return cli::kExitUsage;
        } catch (const std::exception& e) {
            // Unlike a usage error, this goes on to ExitStatus, so a signal that arrived during
            // the failed work can still decide the exit code.
            status = cli::Fail(e.what());
        }
        // Text for a pipe may still sit in the buffer. Writing it out now lets a closed reader
        // show itself before ExitStatus looks at the signals; left to the flush at exit, it would
        // come too late to count.
        std::fflush(stdout);
        return cli::ExitStatus(status);
    }
    // Reached only when no name matched, as a matching command returns from inside the loop. The
    // list of names is drawn from the table, so it stays current.
    std::string names;
    for (const auto& command : cli::AllCommands()) names += (names.empty() ? "" : ", ") + std::string(command.name);
    std::fprintf(stderr, "sonvey: unknown command '%s' (commands: %s; see sonvey --help)\n", name.c_str(),
                 names.c_str());
    return cli::kExitUsage;
}
