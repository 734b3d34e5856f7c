// TagLib's file stream over a descriptor the caller already has open for reading: every TagLib reader of one
// file (FileRef, MPEG::File, ...) goes through it, so that a read never opens the file again, and never for
// writing.
#pragma once

#include <string>

#include <taglib/tfilestream.h>

namespace tamtag {

class ReadOnlyStream : public TagLib::FileStream {
public:
    // Reads through a duplicate of `descriptor` (which stays the caller's, open); `name` is the file's name,
    // whose extension tells FileRef the kind of file. Not open (isOpen() false) when no duplicate can be made.
    ReadOnlyStream(int descriptor, const std::string& name);

    TagLib::FileName name() const override { return m_name.c_str(); }

private:
    std::string m_name;
};

}  // namespace tamtag
