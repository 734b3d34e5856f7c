#include "platform/win32/Files.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class FileHandle final : public win32::HandleObject {
public:
    explicit FileHandle(int fd) : m_fd(fd) {}
    ~FileHandle() override { ::close(m_fd); }
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

FileHandle* AsFile(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
    return dynamic_cast<FileHandle*>(static_cast<win32::HandleObject*>(handle));
}

int OpenFlags(DWORD access, DWORD creation)
{
    int flags = O_CLOEXEC;
    const bool rd = access & GENERIC_READ;
    const bool wr = access & GENERIC_WRITE;
    flags |= (rd && wr) ? O_RDWR : wr ? O_WRONLY : O_RDONLY;
    switch (creation) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: return -1;
    }
}

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

BOOL CloseHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return FALSE;
    delete static_cast<win32::HandleObject*>(handle);
    return TRUE;
}

HANDLE CreateFileW(const CString& path, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE)
{
    const int flags = OpenFlags(access, creation);
    if (flags < 0 || path.IsEmpty()) return INVALID_HANDLE_VALUE;
    const std::string narrow = path.ToUtf8();
    int fd;
    do {
        fd = ::open(narrow.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return INVALID_HANDLE_VALUE;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return INVALID_HANDLE_VALUE;
    }
    return static_cast<win32::HandleObject*>(new FileHandle(fd));
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD toRead, DWORD* read, void*)
{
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

BOOL WriteFile(HANDLE file, const void* buffer, DWORD toWrite, DWORD* written, void*)
{
    if (written) *written = 0;
    FileHandle* f = AsFile(file);
    if (!f || (!buffer && toWrite)) return FALSE;
    if (!WriteAll(f->Fd(), static_cast<const char*>(buffer), toWrite)) return FALSE;
    if (written) *written = toWrite;
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LONGLONG distance, LONGLONG* newPosition, DWORD method)
{
    FileHandle* f = AsFile(file);
    if (!f) return FALSE;
    const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) return FALSE;
    const off_t pos = ::lseek(f->Fd(), static_cast<off_t>(distance), whence);
    if (pos < 0) return FALSE;
    if (newPosition) *newPosition = static_cast<LONGLONG>(pos);
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distanceHigh, DWORD method)
{
    LONGLONG dist = distance;
    if (distanceHigh) dist = (static_cast<LONGLONG>(*distanceHigh) << 32) | static_cast<DWORD>(distance);
    LONGLONG pos = 0;
    if (!SetFilePointerEx(file, dist, &pos, method)) return INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(pos >> 32);
    return static_cast<DWORD>(pos & 0xFFFFFFFFu);
}

BOOL GetFileSizeEx(HANDLE file, LONGLONG* size)
{
    FileHandle* f = AsFile(file);
    struct stat st {};
    if (!f || ::fstat(f->Fd(), &st) != 0) return FALSE;
    if (size) *size = static_cast<LONGLONG>(st.st_size);
    return TRUE;
}

DWORD GetFileSize(HANDLE file, DWORD* high)
{
    LONGLONG size = 0;
    if (!GetFileSizeEx(file, &size)) return INVALID_FILE_SIZE;
    if (high) *high = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL CopyFileW(const CString& from, const CString& to, BOOL failIfExists)
{
    const std::string src = from.ToUtf8();
    const std::string dst = to.ToUtf8();
    if (src.empty() || dst.empty()) return FALSE;
    if (failIfExists && ::access(dst.c_str(), F_OK) == 0) return FALSE;
    const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return FALSE;
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return FALSE;
    }
    // The bytes go to a hidden file in the target's folder first, so that a failed copy leaves any existing
    // target untouched.
    const auto slash = dst.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string tmpl = dst.substr(0, nameStart);
    tmpl += '.';
    tmpl.append(dst, nameStart, std::string::npos);
    tmpl += ".XXXXXX";
    const int out = ::mkostemp(tmpl.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return FALSE;
    }
    bool ok = true;
    char buf[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) { ok = false; break; }
        if (n == 0) break;
        if (!WriteAll(out, buf, static_cast<std::size_t>(n))) { ok = false; break; }
    }
    ::close(in);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ok && ::fchmod(out, 0666 & ~mask) == 0;
    ok = ::close(out) == 0 && ok;
    if (ok && failIfExists) ok = ::link(tmpl.c_str(), dst.c_str()) == 0;
    else if (ok) ok = ::rename(tmpl.c_str(), dst.c_str()) == 0;
    if (failIfExists || !ok) ::unlink(tmpl.c_str());
    return ok ? TRUE : FALSE;
}

BOOL DeleteFileW(const CString& path)
{
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    if (narrow.empty() || ::lstat(narrow.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return FALSE;
    return ::unlink(narrow.c_str()) == 0 ? TRUE : FALSE;
}

BOOL CreateDirectoryW(const CString& path, void*)
{
    const std::string narrow = path.ToUtf8();
    return !narrow.empty() && ::mkdir(narrow.c_str(), 0777) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesW(const CString& path)
{
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    if (narrow.empty() || ::stat(narrow.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
    DWORD attrs = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
    if (::access(narrow.c_str(), W_OK) != 0 && !S_ISDIR(st.st_mode)) attrs |= FILE_ATTRIBUTE_READONLY;
    return attrs;
}

BOOL PathFileExistsW(const CString& path)
{
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES ? TRUE : FALSE;
}
