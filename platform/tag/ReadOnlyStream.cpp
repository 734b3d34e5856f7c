#include "platform/tag/ReadOnlyStream.h"

#include <fcntl.h>

namespace tamtag {

// The duplicate is TagLib's to close. It shares the caller's file offset, which may stand anywhere, and some
// of TagLib's readers begin where the stream stands: it starts at the beginning.
ReadOnlyStream::ReadOnlyStream(int descriptor, const std::string& name)
    : TagLib::FileStream(descriptor < 0 ? -1 : ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0), true), m_name(name) {
    if (isOpen()) seek(0);
}

}  // namespace tamtag
