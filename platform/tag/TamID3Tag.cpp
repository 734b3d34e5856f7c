#include "platform/tag/TamID3Tag.h"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <new>

#include <taglib/fileref.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/tfile.h>
#include <taglib/tpropertymap.h>

#include "platform/tag/MpegHeader.h"

namespace {

// The tags a CTamID3Tag holds, shared between byte copies of the object and counted.
struct TagState {
    TagLib::PropertyMap properties;
    std::atomic<int> references{1};
};

static_assert(sizeof(TagState*) <= 8, "the state reference fits the library's 8 bytes");

// Only regular files are opened: a FIFO without a writer would hang the open, a device would be read or
// written without end. stat never blocks.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Reads a file's tags as TagLib's common properties. MPEG files and files whose kind TagLib does not know
// by name (raw AAC among them) are read as MPEG files, which finds ID3v2, ID3v1 and APE tags anywhere.
TagLib::PropertyMap ReadProperties(const std::string& path) {
    {
        TagLib::FileRef ref(path.c_str(), false);
        if (!ref.isNull() && ref.file() && ref.file()->isValid()) {
            TagLib::PropertyMap map = ref.file()->properties();
            if (!map.isEmpty()) return map;
        }
    }
    TagLib::MPEG::File mpeg(path.c_str(), false);
    if (mpeg.isValid()) return mpeg.properties();
    return {};
}

bool WriteProperties(const std::string& path, const TagLib::PropertyMap& properties, bool overwrite) {
    {
        TagLib::FileRef ref(path.c_str(), false);
        TagLib::File* file = ref.isNull() ? nullptr : ref.file();
        if (file && file->isValid() &&
            (dynamic_cast<TagLib::MP4::File*>(file) || dynamic_cast<TagLib::Ogg::File*>(file))) {
            if (!overwrite && !file->properties().isEmpty()) return false;
            file->setProperties(properties);
            return file->save();
        }
    }
    TagLib::MPEG::File mpeg(path.c_str(), false);
    if (!mpeg.isValid() || mpeg.readOnly()) return false;
    if (!overwrite && mpeg.hasID3v2Tag()) return false;
    mpeg.ID3v2Tag(true)->setProperties(properties);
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

    const tamtag::StreamSummary summary = tamtag::MeasureMpegStream(narrow);
    if (summary.valid) {
        m_header.bValid = 1;
        m_header.nBitrate = static_cast<LONG>(summary.bitrate);
        m_header.wSampleRate = static_cast<WORD>(summary.sampleRate);
        m_header.wChannels = static_cast<WORD>(summary.channels);
        m_header.dwDuration = summary.seconds;
    }

    bool tagged = false;
    try {
        TagLib::PropertyMap properties = ReadProperties(narrow);
        if (!properties.isEmpty()) {
            auto state = std::make_unique<TagState>();
            state->properties = std::move(properties);
            SetState(state.release());
            tagged = true;
        }
    } catch (const std::exception&) {
        // A tag that cannot be read leaves the object without tags; the header stands.
    }
    return summary.valid || tagged ? 1 : 0;
}

int CTamID3Tag::SaveMp3(CString path, int overwrite) {
    const auto* state = static_cast<const TagState*>(State());
    if (!state || state->properties.isEmpty()) return 0;
    const std::string narrow = path.ToUtf8();
    if (narrow.empty() || !IsRegularFile(narrow)) return 0;
    try {
        return WriteProperties(narrow, state->properties, overwrite != 0) ? 1 : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
