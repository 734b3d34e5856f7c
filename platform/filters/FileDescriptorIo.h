// Files the filters read and write through a descriptor of their own, and libavformat I/O over such a
// descriptor, so that libavformat never opens a path itself (no protocol, no second file).
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/HResult.h"
#include "platform/filters/AvHandles.h"

namespace filters {

class CFileDescriptor {
public:
    CFileDescriptor() = default;
    ~CFileDescriptor();
    CFileDescriptor(const CFileDescriptor&) = delete;
    CFileDescriptor& operator=(const CFileDescriptor&) = delete;

    // Opens an existing regular file for reading.
    HRESULT OpenForReading(const std::u16string& path);
    // Creates a regular file for writing, or empties the one there. A symbolic link at the name is refused
    // rather than followed, and so is anything that is not a regular file.
    HRESULT CreateForWriting(const std::u16string& path);
    void Close();

    int Fd() const { return m_fd; }
    bool IsOpen() const { return m_fd >= 0; }
    // Makes the bytes from `offset` on the whole file for the I/O made after it: reading starts there, and
    // positions and the size count from there. False when the descriptor cannot be moved there.
    bool StartAt(std::uint64_t offset);
    std::uint64_t Start() const { return m_nStart; }
    // Writes everything or fails (false).
    bool WriteAll(const void* data, std::size_t size);
    // Writes everything at a position of the file (from Start()) without moving the descriptor, or fails.
    bool WriteAllAt(std::uint64_t offset, const void* data, std::size_t size);

private:
    int m_fd = -1;
    std::uint64_t m_nStart = 0;
};

// libavformat I/O reading from the descriptor (which outlives it), or writing to it with seeking.
AvIoContextPtr MakeReadIo(CFileDescriptor& file);
AvIoContextPtr MakeWriteIo(CFileDescriptor& file);

}  // namespace filters
