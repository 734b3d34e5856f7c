// The entry points of the tag library that libsonvey.so calls, defined here (local to libsonvey.so, see
// cmake/sonvey.map) so that the codecs and filters call them as declared, while libTamMp3Info.so is loaded
// on the first call of one of them rather than linked.
//
// Linked, it and TagLib behind it (a large C++ library with its own static constructors) are loaded and
// bound by every process that loads libsonvey, whether it ever reads a tag or an MPEG, ADTS or AMR stream
// or not; a host that only describes WAV files never does. A host that uses the tag library itself links it
// and calls its own definitions; the library's RUNPATH finds the one beside it.
//
// Each member function goes to the library's definition of the same name, called with the object as its
// first argument, as the platform's C++ calling convention passes it. When the library or one of its entry
// points is missing, each one does what its callers take for a failure: the tag object is empty, loads
// and saves nothing and counts no samples, the scanners find no stream.
#include "platform/tag/TagLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace tamtag {

namespace {

// Every entry point, or none when the library or one of them is missing. The library stays loaded for the
// life of the process, as a linked one would.
TagEntries FindTagEntries() {
    void* library = ::dlopen("libTamMp3Info.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return {};
    TagEntries found;
    bool complete = true;
#define SONVEY_TAG_FIND(name, type, symbol)                        \
    found.name = reinterpret_cast<type>(::dlsym(library, symbol)); \
    complete = complete && found.name != nullptr;
    SONVEY_TAG_ENTRIES(SONVEY_TAG_FIND)
#undef SONVEY_TAG_FIND
    return complete ? found : TagEntries{};
}

}  // namespace

const TagEntries& Tag() {
    static const TagEntries entries = FindTagEntries();
    return entries;
}

}  // namespace tamtag

using tamtag::Tag;

CTamID3Tag::CTamID3Tag() : m_header{}, m_abState{} {
    if (Tag().construct) Tag().construct(this);
}

CTamID3Tag::~CTamID3Tag() {
    if (Tag().destroy) Tag().destroy(this);
}

void CTamID3Tag::RetainState() {
    if (Tag().retainState) Tag().retainState(this);
}

void CTamID3Tag::ReleaseState() {
    if (Tag().releaseState) Tag().releaseState(this);
}

int CTamID3Tag::LoadMp3(CString path) { return Tag().loadMp3 ? Tag().loadMp3(this, std::move(path)) : 0; }

int CTamID3Tag::LoadMp3(CString path, int descriptor) {
    return Tag().loadMp3From ? Tag().loadMp3From(this, std::move(path), descriptor) : 0;
}

int CTamID3Tag::SaveMp3(CString path, int overwrite) {
    return Tag().saveMp3 ? Tag().saveMp3(this, std::move(path), overwrite) : 0;
}

DWORD CTamID3Tag::GetSampleCount() const { return Tag().getSampleCount ? Tag().getSampleCount(this) : 0; }

namespace tamtag {

BareStreamLength AdtsLength(int fd) { return Tag().adtsLength ? Tag().adtsLength(fd) : BareStreamLength{}; }

BareStreamLength AmrLength(int fd) { return Tag().amrLength ? Tag().amrLength(fd) : BareStreamLength{}; }

}  // namespace tamtag
