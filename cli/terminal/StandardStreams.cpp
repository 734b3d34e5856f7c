#include "cli/terminal/StandardStreams.h"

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

}  // namespace

std::string StandardInput::Resolve(const std::string& path, std::string* error, bool anyPlayable) {
    if (path == "-") {
        if (::isatty(STDIN_FILENO)) {
            *error = "standard input is a terminal; pipe a file in, or name one";
            return {};
        }
        return Copy(stdin, "standard input", anyPlayable, error);
    }
    // A named pipe (a shell's process substitution, /dev/stdin fed by a pipe) is read once, as standard
    // input is: the codecs open their input by name, more than once, and seek in it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISFIFO(st.st_mode)) return path;
    std::FILE* pipe = std::fopen(path.c_str(), "rb");
    if (!pipe) {
        *error = "cannot read " + path;
        return {};
    }
    std::string copied = Copy(pipe, path, anyPlayable, error);
    std::fclose(pipe);
    return copied;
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

std::string StandardInput::Copy(std::FILE* from, const std::string& what, bool anyPlayable, std::string* error) {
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
    int writeError = 0;
    // A signal ends the copy between blocks (an endless source would otherwise fill the disk), as does the
    // first write that fails.
    while (std::size_t n = std::fread(block.data(), 1, block.size(), from)) {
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
    if (std::ferror(from) || head.empty()) {
        *error = head.empty() ? what + " is empty" : "cannot read " + what;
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
        if (n && std::fwrite(block.data(), 1, n, stdout) != n) return "cannot write to standard output";
    }
    if (std::fflush(stdout) != 0) return "cannot write to standard output";
    return {};
}

bool StandardOutputTaken() { return g_stdoutTaken; }
void TakeStandardOutput() { g_stdoutTaken = true; }

}  // namespace cli
