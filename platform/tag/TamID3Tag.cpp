#include "platform/tag/TamID3Tag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <vector>

#include <taglib/apetag.h>
#include <taglib/fileref.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>

#include "platform/tag/MpegHeader.h"
#include "platform/tag/ReadOnlyStream.h"
#include "platform/win32/ScopeGuard.h"

namespace {

// What a CTamID3Tag holds about the file it loaded, shared between byte copies of the object and counted:
// the tags as common properties, the ID3v2 frames themselves when the file had an ID3v2 tag (so that
// pictures, comment languages and every other frame survive a carry-over), and the gapless length.
struct TagState {
    TagLib::PropertyMap properties;
    std::vector<TagLib::ByteVector> id3Frames;  // each frame rendered as the tag held it
    unsigned id3Version = 4;                    // the ID3v2 version those frames are rendered in
    bool picture = false;
    DWORD samples = 0;
    std::atomic<int> references{1};

    bool HasTags() const { return !properties.isEmpty() || !id3Frames.empty(); }
};

static_assert(sizeof(TagState*) <= 8, "the state reference fits the library's 8 bytes");

// Only regular files are opened: a FIFO without a writer would hang the open, a device would be read or
// written without end. stat never blocks.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when the bytes open an ADTS AAC frame: the sync word and layer bits 00.
bool IsAdtsHead(const TagLib::ByteVector& head) {
    return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
           (static_cast<unsigned char>(head[1]) & 0xF6) == 0xF0;
}

// True when the stream opens with an ADTS frame rather than a tag.
bool OpensWithAdts(TagLib::IOStream& stream) {
    stream.seek(0);
    return IsAdtsHead(stream.readBlock(2));
}

// Reads a file's tags as TagLib's common properties, every reader going through the one read-only stream.
// MPEG files and files whose kind TagLib does not know by name (raw AAC among them) are read as MPEG files,
// which finds ID3v2, ID3v1 and APE tags. The frames of an ID3v2 tag are kept as they are as well; the length
// frame (TLEN) is left out, since it describes the file it was read from and not the one the tag is carried
// into.
void ReadTags(TagLib::IOStream& stream, TagState& state) {
    if (!stream.isOpen()) return;
    {
        // Each reader starts at the beginning, wherever the one before left the stream.
        stream.seek(0);
        TagLib::FileRef ref(&stream, false);
        if (!ref.isNull() && ref.file() && ref.file()->isValid() && !dynamic_cast<TagLib::MPEG::File*>(ref.file())) {
            state.properties = ref.file()->properties();
            if (!state.properties.isEmpty()) return;
        }
    }
    stream.seek(0);
    TagLib::MPEG::File mpeg(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
    if (!mpeg.isValid()) return;
    if (OpensWithAdts(stream)) {
        // A raw AAC stream with no tag in front: TagLib's scan for an ID3v2 tag stops only at an MPEG audio
        // frame, of which the stream has none, so it runs through the coded data and takes any "ID3" there
        // for a tag. Only the tags at the end (APE, then ID3v1) can be the file's own.
        if (mpeg.hasAPETag())
            state.properties = mpeg.APETag()->properties();
        else if (mpeg.hasID3v1Tag())
            state.properties = mpeg.ID3v1Tag()->properties();
        return;
    }
    state.properties = mpeg.properties();
    // Frames of ID3v2.3 and 2.4 tags are kept as rendered; a 2.2 tag gives its common properties only.
    TagLib::ID3v2::Tag* id3 = mpeg.hasID3v2Tag() ? mpeg.ID3v2Tag() : nullptr;
    if (!id3 || id3->header()->majorVersion() < 3) return;
    state.id3Version = id3->header()->majorVersion();
    for (TagLib::ID3v2::Frame* frame : id3->frameList()) {
        if (frame->frameID() == "TLEN") continue;
        if (frame->frameID() == "APIC") state.picture = true;
        state.id3Frames.push_back(frame->render());
    }
}

// Puts the held ID3v2 frames into tag in place of what it had, with a length frame for the file's own
// length when that is known.
void PutFrames(const TagState& state, TagLib::ID3v2::Tag& tag, double seconds) {
    // Removed one at a time with no copy of the list alive: a copy would make the tag's list detach from it
    // and forget that it owns its frames, which would then never be freed.
    while (!tag.frameList().isEmpty()) tag.removeFrame(tag.frameList().front(), true);
    TagLib::ID3v2::Header header;
    header.setMajorVersion(state.id3Version);
    for (const TagLib::ByteVector& data : state.id3Frames)
        if (TagLib::ID3v2::Frame* frame = TagLib::ID3v2::FrameFactory::instance()->createFrame(data, &header))
            tag.addFrame(frame);
    if (seconds > 0) {
        auto* length = new TagLib::ID3v2::TextIdentificationFrame("TLEN", TagLib::String::Latin1);
        length->setText(TagLib::String::number(static_cast<int>(std::lround(seconds * 1000.0))));
        tag.addFrame(length);
    }
}

// An ADTS AAC file (frames that begin with the sync word and layer bits 00) that does not open with an ID3v2
// tag gets an empty one at its start. TagLib looks for an MPEG file's tag by scanning for "ID3" up to the
// first valid MPEG audio frame; an ADTS stream has none, so the scan runs through the whole audio and takes
// any "ID3" in the coded data for a tag, which the save then overwrites: the new tag landed inside the
// stream and cut a frame in two. With a tag at offset 0 the scan stops there and the save replaces it.
// True when it put one there.
bool OpenTagAtStartOfAdts(const std::string& path) {
    TagLib::FileStream stream(path.c_str(), false);
    if (!stream.isOpen() || stream.readOnly()) return false;
    if (!IsAdtsHead(stream.readBlock(2))) return false;
    // "ID3", version 2.3.0, no flags, a size of 0.
    static const char kEmptyTag[10] = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 0};
    stream.insert(TagLib::ByteVector(kEmptyTag, sizeof kEmptyTag), 0, 0);
    return true;
}

bool WriteTags(const std::string& path, const TagState& state, bool overwrite) {
    {
        TagLib::FileRef ref(path.c_str(), false);
        TagLib::File* file = ref.isNull() ? nullptr : ref.file();
        if (file && file->isValid() &&
            (dynamic_cast<TagLib::MP4::File*>(file) || dynamic_cast<TagLib::Ogg::File*>(file))) {
            if (!overwrite && !file->properties().isEmpty()) return false;
            file->setProperties(state.properties);
            return file->save();
        }
    }
    const bool placeholder = OpenTagAtStartOfAdts(path);
    TagLib::MPEG::File mpeg(path.c_str(), false);
    if (!mpeg.isValid() || mpeg.readOnly()) return false;
    if (!overwrite && !placeholder && mpeg.hasID3v2Tag()) return false;
    TagLib::ID3v2::Tag* tag = mpeg.ID3v2Tag(true);
    if (!state.id3Frames.empty()) {
        const tamtag::StreamSummary target = tamtag::MeasureMpegStream(path);
        PutFrames(state, *tag, target.valid ? target.exactSeconds : 0.0);
    } else {
        tag->setProperties(state.properties);
    }
    return mpeg.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3);
}

}  // namespace

CTamID3Tag::CTamID3Tag() : m_header{}, m_abState{} {
    static_assert(offsetof(CTamID3Tag, m_header) == 0, "the music header opens the object");
    static_assert(offsetof(CTamID3Tag, m_abState) == 20, "the library's bytes are 20 to 27");
}

CTamID3Tag::CTamID3Tag(const CTamID3Tag& other) : m_header(other.m_header), m_abState{} {
    std::memcpy(m_abState, other.m_abState, sizeof m_abState);
    RetainState();
}

CTamID3Tag::~CTamID3Tag() { ReleaseState(); }

void* CTamID3Tag::State() const {
    void* state = nullptr;
    std::memcpy(&state, m_abState, sizeof state);
    return state;
}

void CTamID3Tag::SetState(void* state) {
    std::memset(m_abState, 0, sizeof m_abState);
    std::memcpy(m_abState, &state, sizeof state);
}

void CTamID3Tag::RetainState() {
    if (auto* state = static_cast<TagState*>(State())) state->references.fetch_add(1, std::memory_order_relaxed);
}

void CTamID3Tag::ReleaseState() {
    auto* state = static_cast<TagState*>(State());
    SetState(nullptr);
    if (state && state->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete state;
}

int CTamID3Tag::LoadMp3(CString path) {
    ReleaseState();
    m_header = _music_header_t{};
    const std::string narrow = path.ToUtf8();
    if (narrow.empty() || !IsRegularFile(narrow)) return 0;
    // One read-only descriptor serves every reader of the file.
    const int descriptor = ::open(narrow.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    const ScopeGuard close([descriptor] { ::close(descriptor); });
    return Load(narrow.c_str(), descriptor);
}

int CTamID3Tag::LoadMp3(CString path, int descriptor) {
    ReleaseState();
    m_header = _music_header_t{};
    const std::string narrow = path.ToUtf8();
    struct stat st {};
    if (narrow.empty() || descriptor < 0 || ::fstat(descriptor, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return Load(narrow.c_str(), descriptor);
}

int CTamID3Tag::Load(const char* path, int descriptor) {
    const tamtag::StreamSummary summary = tamtag::MeasureMpegStream(descriptor);
    if (summary.valid) {
        m_header.bValid = 1;
        m_header.nBitrate = static_cast<LONG>(summary.bitrate);
        m_header.wSampleRate = static_cast<WORD>(summary.sampleRate);
        m_header.wChannels = static_cast<WORD>(summary.channels);
        m_header.dwDuration = summary.seconds;
    }

    auto state = std::make_unique<TagState>();
    state->samples = summary.samples <= 0xFFFFFFFFu ? static_cast<DWORD>(summary.samples) : 0;
    try {
        tamtag::ReadOnlyStream stream(descriptor, path);
        ReadTags(stream, *state);
    } catch (const std::exception&) {
        // A tag that cannot be read leaves the object without tags; the header stands.
        state = std::make_unique<TagState>();
        state->samples = summary.samples <= 0xFFFFFFFFu ? static_cast<DWORD>(summary.samples) : 0;
    }
    const bool tagged = state->HasTags();
    if (summary.valid || tagged) SetState(state.release());
    return summary.valid || tagged ? 1 : 0;
}

int CTamID3Tag::SaveMp3(CString path, int overwrite) {
    const auto* state = static_cast<const TagState*>(State());
    if (!state || !state->HasTags()) return 0;
    const std::string narrow = path.ToUtf8();
    if (narrow.empty() || !IsRegularFile(narrow)) return 0;
    try {
        return WriteTags(narrow, *state, overwrite != 0) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

DWORD CTamID3Tag::GetSampleCount() const {
    const auto* state = static_cast<const TagState*>(State());
    return state ? state->samples : 0;
}

CString CTamID3Tag::GetTagText(const char* key) const {
    const auto* state = static_cast<const TagState*>(State());
    if (!state || !key) return CString();
    const auto it = state->properties.find(key);
    if (it == state->properties.end() || it->second.isEmpty()) return CString();
    return CString(it->second.toString(", ").to8Bit(true));
}

BOOL CTamID3Tag::HasPicture() const {
    const auto* state = static_cast<const TagState*>(State());
    return state && state->picture ? TRUE : FALSE;
}
