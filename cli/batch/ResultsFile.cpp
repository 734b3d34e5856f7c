#include "cli/batch/ResultsFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace cli {

namespace {

// Holds an fcntl lock of the whole file while it lives.
class WholeFileLock {
public:
    explicit WholeFileLock(int fd) : m_fd(fd) {
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        int result;
        while ((result = ::fcntl(m_fd, F_SETLKW, &lock)) != 0 && errno == EINTR) {}
        m_error = result == 0 ? 0 : errno;
    }
    ~WholeFileLock() {
        if (m_error) return;
        struct flock lock {};
        lock.l_type = F_UNLCK;
        lock.l_whence = SEEK_SET;
        ::fcntl(m_fd, F_SETLK, &lock);
    }
    WholeFileLock(const WholeFileLock&) = delete;
    WholeFileLock& operator=(const WholeFileLock&) = delete;
    int Error() const { return m_error; }

private:
    int m_fd;
    int m_error = 0;
};

// True when the file is empty or its last byte is a line break.
bool EndsWithLineBreak(int fd, bool& ends) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    ends = true;
    if (st.st_size == 0) return true;
    char last = 0;
    if (::pread(fd, &last, 1, st.st_size - 1) != 1) return false;
    ends = last == '\n';
    return true;
}

}  // namespace

ResultsFile::~ResultsFile() {
    if (m_fd >= 0) ::close(m_fd);
}

std::string ResultsFile::Open(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (m_fd < 0) return "cannot open the results file " + path + ": " + std::strerror(errno);
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return "the results file " + path + " is not a regular file";
    }
    return {};
}

std::string ResultsFile::Append(const Json& record) {
    std::string line = record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    const WholeFileLock lock(m_fd);
    if (lock.Error()) return std::string("cannot lock the results file: ") + std::strerror(lock.Error());
    bool ends = true;
    if (!EndsWithLineBreak(m_fd, ends)) return std::string("cannot read the results file: ") + std::strerror(errno);
    if (!ends) line.insert(0, 1, '\n');
    // One write gives the whole line; a short one (a full disk) is finished under the same lock, and until it
    // is, the line has no line break and no reader takes it.
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(m_fd, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::string("cannot write the results file: ") + std::strerror(n < 0 ? errno : ENOSPC);
        written += static_cast<std::size_t>(n);
    }
    return {};
}

std::vector<Json> ReadResults(const std::string& path) {
    std::vector<Json> records;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // The last line without its break is one still being written, or cut short.
        if (in.eof()) break;
        Json record = Json::parse(line, nullptr, false);
        if (record.is_object()) records.push_back(std::move(record));
    }
    return records;
}

}  // namespace cli
