#include "platform/win32/Files.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdio>

#include "platform/win32/Descriptors.h"
#include "platform/win32/NameRuns.h"

namespace {

class FileHandle final : public win32::HandleObject {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() override { ::close(m_fd); }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

FileHandle* AsFile(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return dynamic_cast<FileHandle*>(static_cast<win32::HandleObject*>(handle));
}

int AccessFlags(DWORD access) {
    const bool rd = access & GENERIC_READ;
    const bool wr = access & GENERIC_WRITE;
    return O_CLOEXEC | ((rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY);
}

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Turns a descriptor opened with O_NONBLOCK (so that opening a FIFO could not hang) back to blocking I/O.
bool MakeBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

int CloseFailing(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return -1;
}

bool IsCreatingMode(DWORD creation) {
    return creation == CREATE_NEW || creation == CREATE_ALWAYS || creation == OPEN_ALWAYS;
}

// Copies everything from the position of `in` to the end onto `out`: in the kernel where the two allow it
// (copy_file_range between regular files, sendfile to any other kind), by reading and writing otherwise.
bool CopyBytes(int in, int out) {
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    bool kernelCopy = true;
    bool sendFile = true;
    for (;;) {
        ssize_t n;
        if (kernelCopy) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
            // Not between these two files (another file system type, a device): the next way.
            if (n < 0 && errno != EINTR) {
                kernelCopy = false;
                continue;
            }
        } else if (sendFile) {
            n = ::sendfile(out, in, nullptr, kChunk);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                sendFile = false;
                continue;
            }
        } else {
            char buf[1 << 16];
            n = ::read(in, buf, sizeof buf);
            if (n > 0 && !win32::WriteAll(out, buf, static_cast<std::size_t>(n))) return false;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n == 0;
    }
}

int OpenRegularSource(const std::string& path) {
    const int fd = OpenRetrying(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && !S_ISREG(st.st_mode)) errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (!S_ISREG(st.st_mode) || !MakeBlocking(fd)) return CloseFailing(fd);
    return fd;
}

// Opens a target that is not a regular file for writing into it: a character device, or a FIFO that has
// a reader (without one the open fails at once instead of waiting). Anything else is refused.
int OpenDeviceTarget(const std::string& path) {
    const int fd = OpenRetrying(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) || !MakeBlocking(fd))
        return CloseFailing(fd);
    return fd;
}

// Writes a source file into a device or FIFO target.
bool WriteIntoDevice(const std::string& from, const std::string& to) {
    const int in = OpenRegularSource(from);
    if (in < 0) return false;
    const int out = OpenDeviceTarget(to);
    bool ok = out >= 0 && CopyBytes(in, out);
    if (out >= 0) ok = ::close(out) == 0 && ok;
    ::close(in);
    return ok;
}

// A hidden file beside `target`, created exclusively. Its name is short and of fixed length, so it fits in
// any folder that can hold the target, whatever the length of the target's own name.
int CreateHiddenBeside(const std::string& target, std::string& name) {
    const auto slash = target.rfind('/');
    name = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    name += ".sonvey-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkostemp makes the file private; give it the mode a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) {
        ::close(fd);
        ::unlink(name.c_str());
        return -1;
    }
    return fd;
}

// Copies `from` into a hidden file beside `to` and puts it at `to`: renamed over it, or linked to it when
// an existing target must not be replaced. A failure leaves `to` as it was.
bool CopyThroughHidden(const std::string& from, const std::string& to, bool failIfExists) {
    const int in = OpenRegularSource(from);
    if (in < 0) return false;
    std::string hidden;
    const int out = CreateHiddenBeside(to, hidden);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = CopyBytes(in, out);
    ::close(in);
    ok = ::close(out) == 0 && ok;
    if (ok && failIfExists)
        ok = ::link(hidden.c_str(), to.c_str()) == 0;
    else if (ok)
        ok = ::rename(hidden.c_str(), to.c_str()) == 0;
    if (failIfExists || !ok) ::unlink(hidden.c_str());
    return ok;
}

// True when something other than a regular file stands at the path (links followed).
bool IsDeviceTarget(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

bool NameTaken(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

int win32::DescriptorOf(HANDLE file) {
    const FileHandle* f = AsFile(file);
    return f ? f->Fd() : -1;
}

int CreateFileDescriptorW(const CString& path, DWORD access, DWORD creation) {
    if (path.IsEmpty() || !IsCreatingMode(creation)) return -1;
    const std::string narrow = path.ToUtf8();
    const int flags = AccessFlags(access) | O_NOFOLLOW | O_NOCTTY;
    // Two rounds: an existing file that goes away between the two opens is created on the second.
    for (int round = 0; round < 2; ++round) {
        const int fd = OpenRetrying(narrow.c_str(), flags | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) win32::NameRuns::Created(narrow);
        if (fd >= 0 || errno != EEXIST || creation == CREATE_NEW) return fd;
        // Something stands at the name. Only a regular file is opened, never through a link (O_NOFOLLOW
        // refuses one); O_NONBLOCK keeps a FIFO from hanging the open before its type is seen.
        const int existing = OpenRetrying(narrow.c_str(), flags | O_NONBLOCK);
        if (existing < 0) {
            if (errno == ENOENT) continue;
            return -1;
        }
        struct stat st {};
        if (::fstat(existing, &st) != 0 || !MakeBlocking(existing)) return CloseFailing(existing);
        // A device or a FIFO is written into as it is (never replaced); folders and the like are refused.
        if (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) return existing;
        if (!S_ISREG(st.st_mode)) return CloseFailing(existing);
        if (creation == CREATE_ALWAYS && ::ftruncate(existing, 0) != 0) return CloseFailing(existing);
        return existing;
    }
    return -1;
}

BOOL IsRegularFileW(const CString& path) {
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    return !narrow.empty() && ::stat(narrow.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? TRUE : FALSE;
}

int OpenRegularFileW(const CString& path) {
    const std::string narrow = path.ToUtf8();
    return narrow.empty() ? -1 : OpenRegularSource(narrow);
}

BOOL CopyFileW(const CString& from, const CString& to, BOOL failIfExists) {
    const std::string src = from.ToUtf8();
    const std::string dst = to.ToUtf8();
    if (src.empty() || dst.empty()) return FALSE;
    if (failIfExists && NameTaken(dst)) return FALSE;
    if (IsDeviceTarget(dst)) return WriteIntoDevice(src, dst) ? TRUE : FALSE;
    return CopyThroughHidden(src, dst, failIfExists) ? TRUE : FALSE;
}

BOOL MoveFileExW(const CString& from, const CString& to, DWORD flags) {
    const std::string src = from.ToUtf8();
    const std::string dst = to.ToUtf8();
    struct stat st {};
    if (src.empty() || dst.empty() || ::lstat(src.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return FALSE;
    const bool replace = flags & MOVEFILE_REPLACE_EXISTING;
    if (!replace && NameTaken(dst)) return FALSE;
    if (IsDeviceTarget(dst)) {
        // A device or a FIFO is written into, never replaced by the file.
        if (!WriteIntoDevice(src, dst)) return FALSE;
        ::unlink(src.c_str());
        return TRUE;
    }
    if (replace ? ::rename(src.c_str(), dst.c_str()) == 0
                : ::renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return TRUE;
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED)) return FALSE;
    if (!CopyThroughHidden(src, dst, !replace)) return FALSE;
    ::unlink(src.c_str());
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<win32::HandleObject*>(handle);
    return TRUE;
}

HANDLE CreateFileW(const CString& path, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
    if (path.IsEmpty()) return INVALID_HANDLE_VALUE;
    int fd = -1;
    if (IsCreatingMode(creation)) {
        fd = CreateFileDescriptorW(path, access, creation);
    } else if (creation == OPEN_EXISTING || creation == TRUNCATE_EXISTING) {
        const int flags = AccessFlags(access) | (creation == TRUNCATE_EXISTING ? O_TRUNC : 0);
        fd = OpenRetrying(path.ToUtf8().c_str(), flags);
    }
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return static_cast<win32::HandleObject*>(new FileHandle(fd));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*) {
    if (read) *read = 0;
    FileHandle* f = AsFile(file);
    if (!f || (!buffer && toRead)) return FALSE;
    std::size_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < toRead) {
        const ssize_t n = ::read(f->Fd(), out + total, toRead - total);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (read) *read = static_cast<DWORD>(total);
            return FALSE;
        }
        if (n == 0) break;
        total += static_cast<std::size_t>(n);
    }
    if (read) *read = static_cast<DWORD>(total);
    return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*) {
    if (written) *written = 0;
    FileHandle* f = AsFile(file);
    if (!f || (!buffer && toWrite)) return FALSE;
    if (!win32::WriteAll(f->Fd(), static_cast<const char*>(buffer), toWrite)) return FALSE;
    if (written) *written = toWrite;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method) {
    FileHandle* f = AsFile(file);
    if (!f) return FALSE;
    const int whence = method == FILE_BEGIN     ? SEEK_SET
                       : method == FILE_CURRENT ? SEEK_CUR
                       : method == FILE_END     ? SEEK_END
                                                : -1;
    if (whence < 0) return FALSE;
    const off_t pos = ::lseek(f->Fd(), static_cast<off_t>(distance), whence);
    if (pos < 0) return FALSE;
    if (newPosition) *newPosition = static_cast<LONGLONG>(pos);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method) {
    LONGLONG dist = distance;
    if (distanceHigh) dist = (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance);
    LONGLONG pos = 0;
    if (!SetFilePointerEx(file, dist, &pos, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(pos >> 32);
    return static_cast<DWORD>(pos & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG* size) {
    FileHandle* f = AsFile(file);
    struct stat st {};
    if (!f || ::fstat(f->Fd(), &st) != 0) return FALSE;
    if (size) *size = static_cast<LONGLONG>(st.st_size);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
    LONGLONG size = 0;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL DeleteFileW(const CString& path) {
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    if (narrow.empty() || ::lstat(narrow.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return ::unlink(narrow.c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectoryW(const CString& path, void*) {
    const std::string narrow = path.ToUtf8();
    return !narrow.empty() && ::mkdir(narrow.c_str(), 0777) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesW(const CString& path) {
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    if (narrow.empty() || ::stat(narrow.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (::access(narrow.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs;
}

BOOL PathFileExistsW(const CString& path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE; }

BOOL PathNameTakenW(const CString& path) {
    const std::string narrow = path.ToUtf8();
    return !narrow.empty() && NameTaken(narrow) ? TRUE : FALSE;
}
