/*
 * Hands TagLib a close-on-exec duplicate of the descriptor, or -1 for an unopened file.
 */
#include "cli/media/TagStream.h"

#include <fcntl.h>

namespace cli {

TagStream::TagStream(const ReadOnlyFile& file)
    : TagLib::FileStream(file.IsOpen() ? ::fcntl(file.Descriptor(), F_DUPFD_CLOEXEC, 0) : -1, true),
      m_name(file.Path()) {
    if (isOpen()) seek(0);
}

}  // namespace cli
