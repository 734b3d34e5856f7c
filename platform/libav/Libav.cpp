#include "platform/libav/Libav.h"

#include <dlfcn.h>

namespace libav {

namespace {

#define SONVEY_STRING(x) #x
#define SONVEY_EXPANDED_STRING(x) SONVEY_STRING(x)
// The sonames of the versions the headers describe.
constexpr const char* kCodecLibrary = "libavcodec.so." SONVEY_EXPANDED_STRING(LIBAVCODEC_VERSION_MAJOR);
constexpr const char* kFormatLibrary = "libavformat.so." SONVEY_EXPANDED_STRING(LIBAVFORMAT_VERSION_MAJOR);
#undef SONVEY_EXPANDED_STRING

Entries g_entries;

bool LoadAll() {
    // The libraries stay loaded for the life of the process, as linked ones would.
    void* const codec = ::dlopen(kCodecLibrary, RTLD_NOW | RTLD_LOCAL);
    void* const format = codec ? ::dlopen(kFormatLibrary, RTLD_NOW | RTLD_LOCAL) : nullptr;
    if (!format) return false;
    Entries found;
    bool complete = true;
#define SONVEY_LIBAV_FIND(library, name)                                                        \
    found.name = reinterpret_cast<decltype(found.name)>(::dlsym(library, SONVEY_STRING(name))); \
    complete = complete && found.name != nullptr;
    SONVEY_LIBAV_ENTRIES(SONVEY_LIBAV_FIND)
#undef SONVEY_LIBAV_FIND
#undef SONVEY_STRING
    if (complete) g_entries = found;
    return complete;
}

}  // namespace

bool Load() {
    static const bool loaded = LoadAll();
    return loaded;
}

const Entries& Av() { return g_entries; }

}  // namespace libav
