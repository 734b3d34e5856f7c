// Named pipes that deliver nothing: a signal ends the wait for them at once, whether the pipe has no writer
// or one that opened it and keeps silent, and a writer that comes late is still read. A signal that comes
// after the output was put in place leaves the command's own exit status.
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
using clitest::Quote;
using testsupport::ReadBytes;
using testsupport::ScratchDir;

std::string Text(const std::string& path) {
    const auto bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// True when the folder holds something of the program's: its temporary folders in TMPDIR, or a staging
// folder beside an output.
bool HoldsProgramFiles(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("sonvey-", 0) == 0 || name.rfind(".sonvey-", 0) == 0) return true;
    }
    return false;
}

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
                ASSERT_TRUE(run.Running()) << what << ": gave up on the pipe by itself:\n" << Text(dir.file("errors"));
                run.Signal(signal);
                EXPECT_EQ(EndsSoon(run), 128 + signal) << what << ": not ended by the signal";
                EXPECT_FALSE(HoldsProgramFiles(temp)) << what;
                EXPECT_FALSE(HoldsProgramFiles(outputs)) << what;
                EXPECT_TRUE(fs::is_empty(outputs)) << what;
                EXPECT_TRUE(Contains(Text(dir.file("errors")), "interrupted while reading " + pipe))
                    << what << ":\n"
                    << Text(dir.file("errors"));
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
    ASSERT_TRUE(AwaitWhileRunning(run, [&] { return HoldsProgramFiles(temp); })) << Text(dir.file("errors"));
    // Opening for writing does not wait: the program holds the pipe open for reading.
    const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "the program does not hold the pipe open";
    ASSERT_EQ(::fcntl(fd, F_SETFL, 0), 0);
    const auto bytes = ReadBytes(wav);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    EXPECT_EQ(EndsSoon(run), 0) << Text(dir.file("errors"));
    EXPECT_TRUE(Contains(Text(dir.file("said")), "frames:      32000")) << Text(dir.file("said"));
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
        ASSERT_TRUE(run.Running()) << c.args[0] << ": not held by its report:\n" << Text(dir.file("errors"));
        run.Signal(c.signal);
        std::vector<char> drained(1 << 16);
        const auto start = std::chrono::steady_clock::now();
        while (run.Running() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
            if (::read(pipe, drained.data(), drained.size()) <= 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(pipe);
        EXPECT_EQ(EndsSoon(run), 0) << c.args[0] << ":\n" << Text(dir.file("errors"));
        EXPECT_TRUE(Contains(Text(dir.file("errors")), "interrupted after " + c.out + " was written; it is complete"))
            << Text(dir.file("errors"));
        const std::string duration =
            clitest::Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 " + Quote(c.out));
        ASSERT_FALSE(duration.empty()) << c.args[0];
        EXPECT_NEAR(std::stod(duration), c.seconds, 0.25) << c.args[0];
        EXPECT_FALSE(HoldsProgramFiles(temp)) << c.args[0];
        EXPECT_FALSE(HoldsProgramFiles(fs::path(c.out).parent_path())) << c.args[0];
    }
}

}  // namespace
