#include "cli/OutputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <mutex>

#include <sonvey/sonvey.h>

#include "cli/Formats.h"
#include "cli/terminal/StandardStreams.h"

namespace cli {

namespace fs = std::filesystem;

namespace {

std::mutex g_committedLock;
std::vector<std::string>& Committed() {
    static std::vector<std::string> paths;
    return paths;
}

void NoteCommitted(const std::string& path) {
    const std::lock_guard<std::mutex> hold(g_committedLock);
    Committed().push_back(path);
}

}  // namespace

std::vector<std::string> CommittedOutputs() {
    const std::lock_guard<std::mutex> hold(g_committedLock);
    return Committed();
}

bool SameFile(const std::string& a, const std::string& b) {
    // The error_code overloads do not throw; a path that cannot be examined counts as not the same
    // file. Links are followed, so two names of one file match.
    std::error_code ec;
    return fs::exists(a, ec) && fs::exists(b, ec) && fs::equivalent(a, b, ec);
}

OutputFile::OutputFile(std::string path, bool overwrite, std::string extension)
    : m_path(std::move(path)), m_overwrite(overwrite), m_extension(std::move(extension)) {}

std::string OutputFile::Prepare(const std::string& input) {
    std::error_code ec;
    if (m_path == "-") {
        m_folder.emplace(std::nullopt, "stdout");
        if (m_folder->Path().empty()) return "cannot make a temporary folder";
        m_staging = m_folder->Path() + "/stdout." + m_extension;
        TakeStandardOutput();
        return {};
    }
    if (!input.empty() && SameFile(input, m_path)) return m_path + " is the input file; name another output";
    const fs::path target(m_path);
    if (fs::is_directory(target, ec)) return m_path + " is a folder; name an output file";
    // Any existing name is refused without -y, a link that leads nowhere included.
    if (fs::exists(fs::symlink_status(target, ec)) && !m_overwrite)
        return m_path + " exists; give -y (--overwrite) to replace it";
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) return "no such folder: " + folder.string();
    // A name longer than the folder's file system takes would fail only when the work writes it.
    const long longest = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (longest > 0 && target.filename().string().size() > static_cast<std::size_t>(longest))
        return "cannot write " + m_path + ": its name is longer than the " + std::to_string(longest) +
               " bytes its file system takes";
    // What is written into rather than replaced (a device, a FIFO, or a link to one) is staged in a temporary
    // folder, as standard output is: the folder that holds it may take no files of ours (/dev).
    const fs::file_status kind = fs::status(target, ec);
    const bool writtenInto = fs::exists(kind) && !fs::is_regular_file(kind);
    if (writtenInto)
        m_folder.emplace(std::nullopt, "out");
    else
        m_folder.emplace(std::nullopt, "out", folder.string());
    if (m_folder->Path().empty())
        return writtenInto ? "cannot make a temporary folder"
                           : "cannot write in " + folder.string() + ": " + std::strerror(errno);
    // The staging file's name ends in the extension of the format written (-t may name another than the
    // output's), which the probes that describe it go by.
    std::string name = target.filename().string();
    if (!m_extension.empty() && ExtensionOf(name) != m_extension) name += "." + m_extension;
    m_staging = (fs::path(m_folder->Path()) / name).string();
    return {};
}

std::string OutputFile::Commit() {
    if (m_path == "-") {
        std::string failed = CopyToStandardOutput(m_staging);
        if (failed.empty()) NoteCommitted("standard output");
        return failed;
    }
    std::error_code ec;
    // A new file gets the mode the user's umask gives; a replaced one keeps its own.
    if (fs::exists(m_path, ec)) {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) == 0) ::chmod(m_staging.c_str(), st.st_mode & 07777);
    }
    // A device or a FIFO at the output is written into and never replaced by the staging file.
    if (!MoveFileExW(CString(m_staging), CString(m_path), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)) {
        const int error = errno;
        return "cannot write " + m_path + ": " +
               (error == ENXIO ? "it is a FIFO with no reader" : std::strerror(error));
    }
    NoteCommitted(m_path);
    return {};
}

}  // namespace cli
