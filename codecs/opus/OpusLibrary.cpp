/*
 * Fills one static table of function pointers by dlsym on the first call, and hands the same table
 * to later callers.
 */
#include "codecs/opus/OpusLibrary.h"

#include <dlfcn.h>

namespace opuslib {

namespace {

#define SONVEY_OPUS_STRING(x) #x
#define SONVEY_OPUS_FIND(name)                                                                      \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(handle, SONVEY_OPUS_STRING(name))); \
    complete = complete && found.name != nullptr;

// The sonames of the versions the headers describe.
bool Find(Entries& found) {
    bool complete = true;
    // The handle is not closed, because the stored pointers need the library to stay loaded.
    void* handle = ::dlopen("libopus.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    SONVEY_OPUS_ENTRIES(SONVEY_OPUS_FIND)
    handle = ::dlopen("libogg.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    SONVEY_OGG_ENTRIES(SONVEY_OPUS_FIND)
    return complete;
}

}  // namespace

const Entries* OpusLibrary() {
    static const Entries loaded = [] {
        Entries found;
        return Find(found) ? found : Entries{};
    }();
    // A partly filled table was replaced by an empty one, so testing one pointer answers for them
    // all.
    return loaded.opus_multistream_decode ? &loaded : nullptr;
}

}  // namespace opuslib
