#include "cli/terminal/StandardStreams.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <vector>

#include "cli/Formats.h"
#include "cli/media/FileContent.h"
#include "cli/terminal/Signals.h"

namespace cli {

namespace {

std::atomic<bool> g_stdoutTaken{false};

// The copies Resolve made, by path, with the names they are shown by.
std::mutex g_shownLock;
std::map<std::string, std::string>& ShownNames() {
    static std::map<std::string, std::string> names;
    return names;
}

// Waits until `fd` has something for a read (data, or the end its writers gave) or a signal came; false for
// the signal. A pipe opened without a writer has neither until one opens it and writes or leaves.
bool AwaitInput(int fd) {
    pollfd waits[2] = {{fd, POLLIN, 0}, {SignalDescriptor(), POLLIN, 0}};
    for (;;) {
        if (CaughtSignal()) return false;
        // Without a signal descriptor (none could be made) the signal is looked at a few times a second.
        const int ready = ::poll(waits, 2, waits[1].fd < 0 ? 200 : -1);
        if (ready < 0 && errno != EINTR) return true;  // the read says what went wrong
        if (ready > 0 && waits[1].revents) return false;
        if (ready > 0 && waits[0].revents) return true;
    }
}

// A descriptor closed when it goes.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The reason a write to standard output failed. A reader that closed the pipe stopped the work by choice:
// that is recorded as the stop it is (NoteReaderGone), and the program ends with status 0.
std::string StandardOutputFailure() {
    if (errno != EPIPE) return std::string("cannot write to standard output: ") + std::strerror(errno);
    NoteReaderGone();
    return "note: the reader of standard output closed it before the end; the rest was not written";
}

}  // namespace

std::string StandardInput::Resolve(const std::string& path, std::string* error, bool anyPlayable) {
    if (path == "-") {
        if (::isatty(STDIN_FILENO)) {
            *error = "standard input is a terminal; pipe a file in, or name one";
            return {};
        }
        return Copy(STDIN_FILENO, "standard input", anyPlayable, error);
    }
    // A named pipe (a shell's process substitution, /dev/stdin fed by a pipe) is read once, as standard
    // input is: the codecs open their input by name, more than once, and seek in it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return path;
    // Opened without blocking: a plain open waits for a writer, where no signal reaches it. The copy's reads
    // wait for the writer instead, in poll, and block as usual once poll says there is something to read.
    const Descriptor pipe{::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    const int flags = pipe.fd < 0 ? -1 : ::fcntl(pipe.fd, F_GETFL);
    if (flags < 0 || ::fcntl(pipe.fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return {};
    }
    return Copy(pipe.fd, path, anyPlayable, error);
}

StandardInput::~StandardInput() {
    if (m_copy.empty()) return;
    const std::lock_guard<std::mutex> hold(g_shownLock);
    ShownNames().erase(m_copy);
}

std::string ShownName(const std::string& path) {
    const std::lock_guard<std::mutex> hold(g_shownLock);
    const auto found = ShownNames().find(path);
    return found == ShownNames().end() ? path : found->second;
}

std::string StandardInput::Copy(int from, const std::string& what, bool anyPlayable, std::string* error) {
    m_folder.emplace(std::nullopt, "stdin");
    if (m_folder->Path().empty()) {
        *error = "cannot make a temporary folder";
        return {};
    }
    const std::string raw = m_folder->Path() + "/stdin";
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    if (!out) {
        *error = "cannot write in " + m_folder->Path();
        return {};
    }
    std::vector<char> block(1 << 16);
    std::string head;
    int writeError = 0, readError = 0;
    // A signal ends the copy between blocks and while it waits for the source (an endless source would
    // otherwise fill the disk, a silent one hold the program), as does the first write that fails.
    while (AwaitInput(from)) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got < 0) readError = errno;
        if (got <= 0) break;
        const auto n = static_cast<std::size_t>(got);
        if (head.size() < kContentHead) head.append(block.data(), std::min<std::size_t>(n, kContentHead - head.size()));
        if (CaughtSignal()) break;
        if (std::fwrite(block.data(), 1, n, out) != n) {
            writeError = errno ? errno : EIO;
            break;
        }
    }
    if (std::fclose(out) != 0 && !writeError) writeError = errno ? errno : EIO;
    if (CaughtSignal()) {
        *error = "interrupted while reading " + what;
        return {};
    }
    if (writeError) {
        *error = "cannot copy " + what + " into " + m_folder->Path() + ": " + std::strerror(writeError);
        return {};
    }
    if (readError || head.empty()) {
        *error = readError ? "cannot read " + what + ": " + std::strerror(readError) : what + " is empty";
        return {};
    }
    std::string extension = FormatOfContent(head);
    const std::string oggStream = OggStreamOfContent(head);
    // An extension no codec claims sends the copy to the generic converter; Ogg audio other than Vorbis is
    // the generic converter's too, since the Ogg codec reads Vorbis.
    if (anyPlayable && (extension.empty() || !Opens(extension) || (!oggStream.empty() && oggStream != "Vorbis"))) {
        extension = "media";
    } else if (extension.empty() || !Opens(extension)) {
        *error = "the format of " + what + " is not one the library reads (read are: " + OpenedExtensions() + ")";
        return {};
    }
    const std::string named = raw + "." + extension;
    if (std::rename(raw.c_str(), named.c_str()) != 0) {
        *error = "cannot name the copy of " + what;
        return {};
    }
    m_copy = named;
    const std::lock_guard<std::mutex> hold(g_shownLock);
    ShownNames()[named] = what;
    return named;
}

std::string CopyToStandardOutput(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot read " + path;
    std::vector<char> block(1 << 16);
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        if (n && std::fwrite(block.data(), 1, n, stdout) != n) return StandardOutputFailure();
    }
    if (std::fflush(stdout) != 0) return StandardOutputFailure();
    return {};
}

bool StandardOutputTaken() { return g_stdoutTaken; }
void TakeStandardOutput() {
    g_stdoutTaken = true;
    WatchStandardOutputReader();
}

}  // namespace cli
