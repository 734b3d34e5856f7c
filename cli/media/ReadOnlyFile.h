// A user's file opened once, for reading only, and read by every reader of a command: the program's own
// walks read at offsets through it, TagLib and the tag library through its descriptor. A read-only command
// never opens a user's file for writing, nor opens it again for each reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

class ReadOnlyFile {
public:
    // Opens the file at `path` for reading; a file that cannot be opened, or is no regular file, reads as empty
    // (IsOpen() false). The open never waits, as it would for a FIFO without a writer.
    explicit ReadOnlyFile(const std::string& path);
    ~ReadOnlyFile();
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }
    // The descriptor, for a library that reads through one (-1 when not open); it stays this object's, and a
    // reader that needs one of its own takes a duplicate.
    int Descriptor() const { return m_fd; }
    std::uint64_t Size() const { return m_size; }

    // Reads up to `n` bytes at `offset` into `out`; the count read (short at the end of the file). The
    // descriptor's file offset does not move.
    std::size_t ReadAt(std::uint64_t offset, void* out, std::size_t n) const;

private:
    std::string m_path;
    int m_fd = -1;
    std::uint64_t m_size = 0;
};

}  // namespace cli
