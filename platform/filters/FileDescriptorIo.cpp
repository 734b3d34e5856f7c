/*
 * Opens regular files on a descriptor and lets libavformat read, write and seek through it by
 * callbacks. The open methods store a descriptor only after checking it, so a failed open leaves
 * the object closed. StartAt can then move the origin, and Seek and WriteAllAt convert between
 * positions counted from there and positions in the real file. The I/O context keeps a plain
 * pointer to the CFileDescriptor, so that object must stay in place while the context is used.
 */
#include "platform/filters/FileDescriptorIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/win32/CString.h"
#include "platform/win32/Descriptors.h"
#include "platform/win32/Files.h"

namespace filters {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

// Codes not listed give the caller's fallback, which tells a read fault from a write fault.
HRESULT FromErrno(int error, DWORD fallback) {
    switch (error) {
    case ENOENT: return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    case EACCES:
    case EPERM:
    case ELOOP:  // a symbolic link under the name
    case ENXIO:  // a FIFO that nobody reads
        return E_ACCESSDENIED;
    default: return HRESULT_FROM_WIN32(fallback);
    }
}

int ReadPacket(void* opaque, uint8_t* buffer, int size) {
    const int fd = static_cast<CFileDescriptor*>(opaque)->Fd();
    ssize_t n;
    do {
        n = ::read(fd, buffer, static_cast<std::size_t>(size));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(EIO);
    // libavformat expects AVERROR_EOF at the end rather than 0; a short read is passed on as it
    // is.
    return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int WritePacket(void* opaque, uint8_t* buffer, int size) {
    // Reports the full size or an error, never a partial count, because WriteAll writes everything
    // or fails.
    return static_cast<CFileDescriptor*>(opaque)->WriteAll(buffer, static_cast<std::size_t>(size)) ? size
                                                                                                   : AVERROR(EIO);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    const auto* file = static_cast<CFileDescriptor*>(opaque);
    const int fd = file->Fd();
    const auto start = static_cast<int64_t>(file->Start());
    // A size query moves nothing. With a start of 100 in a file of 1000 bytes it answers 900.
    if (whence & AVSEEK_SIZE) {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) - start : AVERROR(EIO);
    }
    whence &= ~AVSEEK_FORCE;
    // Only an absolute offset needs the start added: with a start of 100, a seek to 50 goes to 150
    // and returns 50. SEEK_CUR and SEEK_END already work from real positions.
    if (whence == SEEK_SET) offset += start;
    const off_t at = ::lseek(fd, static_cast<off_t>(offset), whence);
    // This also catches a failed lseek, whose -1 is below any start.
    return at < start ? AVERROR(EIO) : static_cast<int64_t>(at) - start;
}

AvIoContextPtr MakeIo(CFileDescriptor& file, bool write) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    AVIOContext* io = libav::Av().avio_alloc_context(buffer, kIoBufferBytes, write ? 1 : 0, &file,
                                                     write ? nullptr : ReadPacket, write ? WritePacket : nullptr, Seek);
    // The buffer belongs to this function until a context exists to hold it.
    if (!io) av_free(buffer);
    return AvIoContextPtr(io);
}

}  // namespace

CFileDescriptor::~CFileDescriptor() { Close(); }

void CFileDescriptor::Close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_nStart = 0;
}

bool CFileDescriptor::StartAt(std::uint64_t offset) {
    if (m_fd < 0 || ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) < 0) return false;
    // Recorded only once the descriptor has moved, so a failure keeps the old start. The offset
    // counts from the real beginning of the file, not from an earlier start.
    m_nStart = offset;
    return true;
}

HRESULT CFileDescriptor::OpenForReading(const std::u16string& path) {
    Close();
    if (path.empty()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const int fd = OpenRegularFileW(CString(path));
    // Anything but a regular file under the name (nothing, a folder, a FIFO) is no file to read.
    if (fd < 0)
        return errno == ENOENT || !IsRegularFileW(CString(path)) ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                                 : FromErrno(errno, ERROR_READ_FAULT);
    struct stat st {};
    // Checked on the open descriptor, so the answer concerns the file that was opened, whatever
    // the name refers to by now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    return S_OK;
}

HRESULT CFileDescriptor::CreateForWriting(const std::u16string& path) {
    Close();
    if (path.empty()) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // Not truncated on open: only once it is known to be a regular file of its own name.
    const int fd = CreateFileDescriptorW(CString(path), GENERIC_WRITE, CREATE_ALWAYS);
    if (fd < 0) return FromErrno(errno, ERROR_WRITE_FAULT);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return E_ACCESSDENIED;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_fd = fd;
    return S_OK;
}

bool CFileDescriptor::WriteAll(const void* data, std::size_t size) { return win32::WriteAll(m_fd, data, size); }

bool CFileDescriptor::WriteAllAt(std::uint64_t offset, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    offset += m_nStart;
    while (size > 0) {
        const ssize_t n = ::pwrite(m_fd, bytes, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, since retrying it could loop forever.
        if (n <= 0) return false;
        // A partial write goes on where it stopped: with a start of 100, offset 4 and 10 bytes, a
        // first pwrite of 6 lands at 104 and the other 4 go to 110.
        bytes += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

AvIoContextPtr MakeReadIo(CFileDescriptor& file) { return MakeIo(file, false); }
AvIoContextPtr MakeWriteIo(CFileDescriptor& file) { return MakeIo(file, true); }

}  // namespace filters
