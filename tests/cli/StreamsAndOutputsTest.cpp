// Named pipes that deliver nothing: a signal ends the wait for them at once, whether the pipe has no writer
// or one that opened it and keeps silent, and a writer that comes late is still read. A signal that comes
// after the output was put in place leaves the command's own exit status. An output name that exists only
// as a link leading nowhere is refused without -y, and -t names the format of any output.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "CliRun.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using clitest::HoldsProgramFiles;
using clitest::Quote;
using clitest::ReadAll;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

using clitest::Contains;

// Waits while the program runs until `done` holds, 20 s at most; true when it holds.
template <class Done>
bool AwaitWhileRunning(clitest::Background& run, Done done) {
    const auto start = std::chrono::steady_clock::now();
    while (run.Running() && !done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

// Waits a few seconds at most for the program to end; its exit status, or -1 while it still runs (the
// runner ends it then).
int EndsSoon(clitest::Background& run) {
    const auto start = std::chrono::steady_clock::now();
    while (run.Running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return run.Running() ? -1 : run.Wait();
}

// A writer that opens the pipe, says so by making the file `opened`, and then keeps the pipe open without
// writing until the test ends it.
class SilentWriter {
public:
    SilentWriter(const std::string& pipe, const std::string& opened) {
        const std::string script = "exec 3>" + Quote(pipe) + " && : >" + Quote(opened) + " && exec sleep 60";
        m_pid = std::stoi(clitest::Shell("sh -c " + Quote(script) + " </dev/null >/dev/null 2>&1 & echo $!"));
    }
    ~SilentWriter() { ::kill(m_pid, SIGKILL); }
    SilentWriter(const SilentWriter&) = delete;
    SilentWriter& operator=(const SilentWriter&) = delete;

private:
    int m_pid = -1;
};

TEST(CliPipes, ASignalEndsTheWaitForASilentPipe) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp", outputs = dir.path() / "out";
    fs::create_directories(temp);
    fs::create_directories(outputs);
    const auto out = [&](const char* name) { return (outputs / name).string(); };
    // Each command with the pipe as its input, then the rest of its arguments.
    const std::vector<std::vector<std::string>> commands = {
        {"info"},
        {"decode"},
        {"save", out("o.wav")},
        {"convert", out("o.wav")},
        {"resample", out("o.wav"), "--rate", "48000"},
        {"plot", out("o.png")},
    };
    int index = 0;
    for (const bool writer : {false, true}) {
        for (const auto& command : commands) {
            for (const int signal : {SIGINT, SIGTERM}) {
                const std::string pipe = dir.file("pipe" + std::to_string(++index));
                const std::string opened = pipe + ".opened";
                ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
                std::vector<std::string> args = {command[0], pipe};
                args.insert(args.end(), command.begin() + 1, command.end());
                const std::string what = command[0] + (writer ? " with a silent writer" : " without a writer") +
                                         ", signal " + std::to_string(signal);

                clitest::Background run(args, {"TMPDIR=" + temp.string()}, dir.file("errors"));
                std::optional<SilentWriter> silent;
                if (writer) silent.emplace(pipe, opened);
                // The copy's folder is made before the first read: the program waits for the pipe then.
                ASSERT_TRUE(
                    AwaitWhileRunning(run, [&] { return HoldsProgramFiles(temp) && (!writer || fs::exists(opened)); }))
                    << what << ": the program did not come to read the pipe";
                ASSERT_TRUE(run.Running()) << what << ": gave up on the pipe by itself:\n"
                                           << ReadAll(dir.file("errors"));
                run.Signal(signal);
                EXPECT_EQ(EndsSoon(run), 128 + signal) << what << ": not ended by the signal";
                EXPECT_FALSE(HoldsProgramFiles(temp)) << what;
                EXPECT_FALSE(HoldsProgramFiles(outputs)) << what;
                EXPECT_TRUE(fs::is_empty(outputs)) << what;
                EXPECT_TRUE(Contains(ReadAll(dir.file("errors")), "interrupted while reading " + pipe))
                    << what << ":\n"
                    << ReadAll(dir.file("errors"));
            }
        }
    }
}

// The pipe opened before any writer: the program waits for one instead of taking the pipe for empty.
TEST(CliPipes, AWriterThatComesLateIsRead) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    const std::string wav = dir.file("in.wav"), pipe = dir.file("pipe");
    testsupport::WriteTestWav(wav, 8000, 2, 16, testsupport::SineTone(8000, 2, 32000, 440, 0.5));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    clitest::Background run({"info", pipe}, {"TMPDIR=" + temp.string()}, dir.file("errors"), {}, dir.file("said"));
    ASSERT_TRUE(AwaitWhileRunning(run, [&] { return HoldsProgramFiles(temp); })) << ReadAll(dir.file("errors"));
    // Opening for writing does not wait: the program holds the pipe open for reading.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the program does not hold the pipe open";
    ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
    const auto bytes = ReadBytes(wav);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    EXPECT_EQ(EndsSoon(run), 0) << ReadAll(dir.file("errors"));
    EXPECT_TRUE(Contains(ReadAll(dir.file("said")), "frames:      32000")) << ReadAll(dir.file("said"));
    EXPECT_FALSE(HoldsProgramFiles(temp));
}

// The program's standard output is a pipe the test filled, so that the report after the commit holds the
// program until the test reads: the signal comes, deterministically, after the output was put in place.
TEST(CliLateSignal, ASignalAfterTheOutputIsInPlaceLeavesTheCommandsStatus) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp", batch = dir.path() / "batch";
    fs::create_directories(temp);
    fs::create_directories(batch);
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 2, 16, testsupport::SineTone(8000, 2, 32000, 440, 0.5));
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int signal;
        double seconds;  // the output's length (an MP3 file's with its padding frames)
    };
    const Case cases[] = {
        {{"tone", dir.file("tone.wav"), "-s", "1"}, dir.file("tone.wav"), SIGINT, 1.0},
        {{"convert", wav, dir.file("converted.mp3")}, dir.file("converted.mp3"), SIGTERM, 4.0},
        {{"save", wav, dir.file("saved.wav"), "--to", "3"}, dir.file("saved.wav"), SIGTERM, 3.0},
        // A batch of one: its file was done before the signal, so the signal stopped nothing.
        {{"convert", wav, "-d", batch.string(), "--to", "mp3"}, (batch / "in.mp3").string(), SIGINT, 4.0},
    };
    for (const Case& c : cases) {
        const std::string said = c.out + ".said";
        ASSERT_EQ(::mkfifo(said.c_str(), 0600), 0);
        // Held open for reading and writing, so that neither end waits for the other, and filled.
        const int pipe = ::open(said.c_str(), O_RDWR | O_NONBLOCK);
        ASSERT_GE(pipe, 0);
        const std::vector<char> block(4096, 'x');
        while (::write(pipe, block.data(), block.size()) > 0) {}
        clitest::Background run(c.args, {"TMPDIR=" + temp.string()}, dir.file("errors"), {}, said);
        EXPECT_TRUE(AwaitWhileRunning(run, [&] { return fs::exists(c.out); })) << c.args[0];
        ASSERT_TRUE(run.Running()) << c.args[0] << ": not held by its report:\n" << ReadAll(dir.file("errors"));
        run.Signal(c.signal);
        std::vector<char> drained(1 << 16);
        const auto start = std::chrono::steady_clock::now();
        while (run.Running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            if (::read(pipe, drained.data(), drained.size()) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(pipe);
        EXPECT_EQ(EndsSoon(run), 0) << c.args[0] << ":\n" << ReadAll(dir.file("errors"));
        EXPECT_TRUE(
            Contains(ReadAll(dir.file("errors")), "interrupted after " + c.out + " was written; it is complete"))
            << ReadAll(dir.file("errors"));
        const std::string duration =
            clitest::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(c.out));
        ASSERT_FALSE(duration.empty()) << c.args[0];
        EXPECT_NEAR(std::stod(duration), c.seconds, 0.25) << c.args[0];
        EXPECT_FALSE(HoldsProgramFiles(temp)) << c.args[0];
        EXPECT_FALSE(HoldsProgramFiles(fs::path(c.out).parent_path())) << c.args[0];
    }
}

// Every command that writes a file refuses a dangling link at its output without -y; with -y the link itself
// is replaced and nothing is written where it led.
TEST(CliOutputNames, ALinkThatLeadsNowhereIsAnExistingName) {
    ScratchDir dir;
    const std::string wav = dir.file("in.wav"), link = dir.file("link.png"), nowhere = dir.file("nowhere");
    // tone writes the format its name says, so its link is named for WAV.
    const std::string toneLink = dir.file("link.wav");
    testsupport::WriteTestWav(wav, 8000, 2, 16, testsupport::SineTone(8000, 2, 32000, 440, 0.5));
    fs::create_symlink(nowhere, link);
    fs::create_symlink(nowhere, toneLink);
    const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
        {toneLink, {"tone", toneLink, "-s", "1"}},
        {link, {"save", wav, link, "-t", "wav"}},
        {link, {"convert", wav, link, "-t", "mp3"}},
        {link, {"resample", wav, link, "--rate", "16000"}},
        {link, {"plot", wav, link}},
    };
    for (const auto& [name, command] : commands) {
        const auto refused = clitest::Sonvey(command);
        EXPECT_EQ(refused.exitCode, 1) << command[0];
        EXPECT_TRUE(Contains(refused.err, name + " exists; give -y")) << command[0] << ": " << refused.err;
        EXPECT_TRUE(fs::is_symlink(name)) << command[0];
        EXPECT_FALSE(fs::exists(nowhere)) << command[0];
    }
    const auto replaced = clitest::Sonvey({"save", wav, link, "-t", "wav", "-y"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(link).size(), 44u + 32000u * 4u);
    EXPECT_FALSE(fs::exists(nowhere));
}

// -t FORMAT names the format whatever the output's name: one of another format's extension, one without a
// known extension, and /dev/null, a device that is written into (and an existing name, so it takes -y).
TEST(CliOutputNames, TypeNamesTheFormatOfAnyOutput) {
    ScratchDir dir;
    const fs::path temp = dir.path() / "tmp";
    fs::create_directories(temp);
    const std::vector<std::string> env = {"TMPDIR=" + temp.string()};
    const std::string wav = dir.file("in.wav");
    testsupport::WriteTestWav(wav, 8000, 2, 16, testsupport::SineTone(8000, 2, 32000, 440, 0.5));
    struct Case {
        std::vector<std::string> args;
        std::string codec;  // what ffprobe reads in the output
    };
    const Case cases[] = {
        {{"save", wav, dir.file("named.wav"), "-t", "mp3"}, "mp3"},
        {{"convert", wav, dir.file("recording.dat"), "--type=.m4a"}, "aac"},
        {{"save", wav, dir.file("plain"), "-t", "wav", "--to", "2"}, "pcm_s16le"},
    };
    for (const Case& c : cases) {
        const auto run = clitest::Sonvey(c.args, env);
        EXPECT_EQ(run.exitCode, 0) << c.args[2] << ": " << run.err;
        const std::string codec = clitest::Shell(
            "ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " + Quote(c.args[2]));
        EXPECT_EQ(codec, c.codec + "\n") << c.args[2];
    }
    const std::vector<std::vector<std::string>> intoDevice = {
        {"save", wav, "/dev/null", "-y", "-t", "mp3"},
        {"convert", wav, "/dev/null", "-y", "-t", "amr"},
    };
    for (const auto& args : intoDevice) {
        const auto run = clitest::Sonvey(args, env);
        EXPECT_EQ(run.exitCode, 0) << args[0] << ": " << run.err;
        EXPECT_TRUE(Contains(run.out, "wrote /dev/null")) << run.out;
    }
    // Run by root, the same once more as a user who may not write in /dev.
    if (::geteuid() == 0) {
        fs::permissions(temp, fs::perms::all);
        int status = -1;
        const std::string said =
            clitest::Shell("TMPDIR=" + Quote(temp.string()) + " setpriv --reuid=65534 --regid=65534 --clear-groups " +
                               SONVEY_CLI + " save " + Quote(wav) + " /dev/null -y -t mp3 2>&1",
                           &status);
        EXPECT_EQ(status, 0) << said;
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // The staging files were made in the temporary folder, not beside the outputs (nor in /dev), and are gone.
    EXPECT_FALSE(HoldsProgramFiles(temp));
    EXPECT_FALSE(HoldsProgramFiles(dir.path()));
    EXPECT_FALSE(HoldsProgramFiles("/dev"));
    // The save reports the file as written, described in the format -t named.
    const auto described = clitest::Sonvey({"save", wav, dir.file("again.wav"), "-t", "mp3"}, env);
    EXPECT_TRUE(Contains(described.out, "wrote " + dir.file("again.wav") + ": MP3, 8000 Hz, 2 channel(s), 4.0"))
        << described.out << described.err;
    // An existing name, a device included, still takes -y; a format not written is a usage fault.
    const auto refused = clitest::Sonvey({"save", wav, "/dev/null", "-t", "wav"}, env);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "/dev/null exists; give -y")) << refused.err;
    const auto unwritten = clitest::Sonvey({"save", wav, dir.file("o"), "-t", "wv"}, env);
    EXPECT_EQ(unwritten.exitCode, 2);
    EXPECT_TRUE(Contains(unwritten.err, "cannot write 'wv' (-t); written are .wav")) << unwritten.err;
}

}  // namespace
