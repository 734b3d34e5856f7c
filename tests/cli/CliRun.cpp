/*
 * Runs the program under test as a child process and collects its output and exit status, and runs
 * shell commands for the checks made with ffmpeg and ffprobe. The waiting run and the background
 * run start the child the same way and reduce its wait status to one number. A background run
 * keeps that number, because the system hands it out only once.
 */
#include "CliRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TestFiles.h"

namespace clitest {

namespace {

// A child killed by SIGKILL (9) gives 128 + 9 = 137. An ended child never gives a negative number,
// which lets Background use -1 for "not collected yet".
int StatusOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Starts the program with standard output and standard error going to the named files (empty: /dev/null),
// and standard input from the file `in` (empty: the test's own).
int Start(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& out,
          const std::string& err, const std::string& in = {}) {
    // The parent returns here with the child's pid; everything below runs in the child, which
    // leaves through execv or _exit(127) and so never returns into the test's code.
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    const auto redirect = [](const std::string& path, int fd) {
        const int file = ::open(path.empty() ? "/dev/null" : path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (file >= 0) ::dup2(file, fd);
    };
    redirect(out, 1);
    redirect(err, 2);
    if (!in.empty()) {
        const int file = ::open(in.c_str(), O_RDONLY);
        if (file >= 0) ::dup2(file, 0);
    }
    // putenv keeps the pointer instead of copying, so the strings must live until execv; the
    // parent's environment is untouched.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    static std::string program = SONVEY_CLI;
    argv.push_back(program.data());
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
}

}  // namespace

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool HoldsProgramFiles(const std::filesystem::path& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Only the folder's direct entries are looked at, and rfind from position 0 matches a
        // prefix only.
        const std::string name = entry.path().filename().string();
        if (name.rfind("sonvey-", 0) == 0 || name.rfind(".sonvey-", 0) == 0) return true;
    }
    return false;
}

std::string Quote(const std::string& s) {
    std::string out = "'";
    // A single quote closes the string, adds an escaped quote and reopens it: it's becomes
    // 'it'\''s'.
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Run Sonvey(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    testsupport::ScratchDir dir;
    // With files instead of pipes, the child cannot block on a full pipe while the parent waits.
    const std::string out = dir.file("out"), err = dir.file("err");
    const int pid = Start(args, env, out, err);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return Run{StatusOf(status), ReadAll(out), ReadAll(err)};
}

Background::Background(const std::vector<std::string>& args, const std::vector<std::string>& env,
                       const std::string& errors, const std::string& input, const std::string& output)
    : m_pid(Start(args, env, output, errors, input)) {}

Background::~Background() {
    if (m_pid > 0 && Running()) {
        ::kill(m_pid, SIGKILL);
        Wait();
    }
}

void Background::Signal(int number) { ::kill(m_pid, number); }

// WNOHANG returns at once, with 0 while the child runs. The call that finds it ended also reaps
// it, so the status is stored for a later Wait.
bool Background::Running() {
    if (m_status >= 0) return false;
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = StatusOf(status);
        return false;
    }
    return true;
}

int Background::Wait() {
    if (m_status >= 0) return m_status;
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_status = StatusOf(status);
    return m_status;
}

std::string Shell(const std::string& command, int* status) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    // When the pipe cannot be opened, *status keeps the caller's value, hence the -1 that Ffmpeg
    // starts with.
    if (!pipe) return text;
    std::array<char, 4096> buf;
    while (std::size_t n = std::fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
    const int s = ::pclose(pipe);
    if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return text;
}

bool Ffmpeg(const std::string& source, const std::string& options, const std::string& path) {
    int status = -1;
    // The options stay unquoted so that the shell splits them into separate arguments.
    Shell("ffmpeg -v error -y -f lavfi -i " + Quote(source) + " " + options + " " + Quote(path) + " 2>&1", &status);
    return status == 0;
}

std::string Ffprobe(const std::string& path, const std::string& entries) {
    std::string out = Shell("ffprobe -v error -select_streams 0 -show_entries " + Quote(entries) + " -of csv=p=0 " +
                            Quote(path) + " 2>&1");
    while (!out.empty() && (out.back() == '\n' || out.back() == ',')) out.pop_back();
    return out;
}

// atof gives 0 for text that does not begin with a number, such as an error message.
double FfprobeSeconds(const std::string& path) { return std::atof(Ffprobe(path, "format=duration").c_str()); }

Picture ReadPicture(const std::string& png, const std::string& folder) {
    Picture p;
    const std::string size = Shell("ffprobe -v error -show_entries stream=width,height -of csv=p=0 " + Quote(png));
    std::sscanf(size.c_str(), "%d,%d", &p.width, &p.height);
    const std::string raw = (std::filesystem::path(folder) / "raw").string();
    // rgb24 is three bytes a pixel with no padding between rows, the layout Picture::At counts on:
    // in a picture 10 wide, pixel (2, 1) starts at byte (1 * 10 + 2) * 3 = 36.
    Shell("ffmpeg -v error -y -i " + Quote(png) + " -f rawvideo -pix_fmt rgb24 " + Quote(raw));
    p.rgb = testsupport::ReadBytes(raw);
    return p;
}

}  // namespace clitest
