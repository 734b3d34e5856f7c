// TagLib's view of a user's file opened once for reading (ReadOnlyFile): every TagLib reader of a command reads
// through it, and TagLib opens nothing itself.
#pragma once

#include <taglib/tfilestream.h>

#include <string>

#include "cli/media/ReadOnlyFile.h"

namespace cli {

// TagLib's read-only file stream over a duplicate of the file's descriptor (TagLib closes the duplicate);
// named by the file's path, whose extension tells FileRef the kind of file. The duplicate shares the file
// offset, which an earlier stream may have moved, and some of TagLib's readers begin where the stream stands:
// it starts at the beginning.
class TagStream : public TagLib::FileStream {
public:
    explicit TagStream(const ReadOnlyFile& file);
    TagLib::FileName name() const override { return m_name.c_str(); }

private:
    std::string m_name;
};

}  // namespace cli
