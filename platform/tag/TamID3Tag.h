// The tag library (libTamMp3Info.so): the MPEG header summary and the tags of an audio file.
//
// CTamID3Tag is a 28-byte object that the caller allocates; its first 20 bytes are the music header of the
// file last loaded, the last 8 belong to the library. LoadMp3 reads the header summary of an MPEG audio file
// (and, for MPEG, MP4/M4A, AAC and Ogg files, their tags); SaveMp3 writes the held tags into a file.
//
// The layout is the same on 32- and 64-bit builds: the library's own 8 bytes hold a reference to its tag
// state as raw bytes, so no pointer-sized member changes the offsets.
#pragma once

#include <cstddef>
#include <cstring>

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/CString.h>

// Summary of the first MPEG audio header of a file.
struct _music_header_t {
    BYTE bValid;  // non-zero when an MPEG audio header was found
    BYTE abReserved[3];
    LONG nBitrate;     // bit/s: the frame bit rate, or the average of a variable bit rate stream
    WORD wSampleRate;  // Hz
    WORD wReserved;
    WORD wChannels;  // 1 or 2
    WORD wReserved2;
    DWORD dwDuration;  // whole seconds
};

static_assert(sizeof(_music_header_t) == 20, "the music header is 20 bytes");
static_assert(offsetof(_music_header_t, bValid) == 0);
static_assert(offsetof(_music_header_t, nBitrate) == 4);
static_assert(offsetof(_music_header_t, wSampleRate) == 8);
static_assert(offsetof(_music_header_t, wChannels) == 12);
static_assert(offsetof(_music_header_t, dwDuration) == 16);

class WINAPI_EXPORT CTamID3Tag {
public:
    CTamID3Tag();
    // Copies share the tag state (counted), so every copy can be destroyed on its own.
    CTamID3Tag(const CTamID3Tag& other);
    ~CTamID3Tag();

    // Reads the music header and the tags of the named file; replaces what the object held. 1 when the
    // file could be read and had a header or a tag, 0 otherwise.
    int LoadMp3(CString path);
    // The same through `descriptor`, open for reading on the file `path` names (whose extension still says
    // the kind of file): the file is not opened again. The descriptor stays open; its file offset may move.
    int LoadMp3(CString path, int descriptor);
    // Writes the held tags into the named file (ID3v2 for MPEG and AAC files, the container's own tag for
    // MP4/M4A and Ogg). The file's audio is left as it is. 1 when a tag was written, 0 otherwise (nothing
    // held, or the file cannot be written).
    int SaveMp3(CString path, int overwrite);

    // Samples per channel of the MPEG stream last loaded when its Info/Xing frame records the encoder's
    // delay and padding (the length a gapless decoder gives); 0 otherwise.
    DWORD GetSampleCount() const;
    // A common field of the held tags, by its property name ("TITLE", "ARTIST", "ALBUM", "DATE",
    // "TRACKNUMBER", "GENRE", "COMMENT"), several values joined by ", "; empty when absent.
    CString GetTagText(const char* key) const;
    // TRUE when the held tags carry a picture.
    win32::BOOL HasPicture() const;

    WINAPI_EXPORT _music_header_t* GetMusicHeader() { return reinterpret_cast<_music_header_t*>(this); }

    // Copies all 28 bytes of the other object, the music header included; the tag state is shared.
    WINAPI_EXPORT CTamID3Tag& operator=(const CTamID3Tag& other) {
        if (this != &other) {
            ReleaseState();
            std::memcpy(static_cast<void*>(this), &other, sizeof(CTamID3Tag));
            RetainState();
        }
        return *this;
    }

private:
    // LoadMp3's reading of the file open on `descriptor`, whose name is `path`.
    int Load(const char* path, int descriptor);
    // Drops this object's reference to the tag state and clears it.
    void ReleaseState();
    // Adds a reference for the state this object now names (after a byte copy).
    void RetainState();
    void* State() const;
    void SetState(void* state);

    _music_header_t m_header;
    BYTE m_abState[8];
};

static_assert(sizeof(CTamID3Tag) == 28, "CTamID3Tag is 28 bytes");

class ID3_Tag;

// What a host may keep about an MP3 file: the tag object and the header data, both owned elsewhere. The
// three words are pointer-sized, so the record is 12 bytes on 32-bit builds and 24 on 64-bit ones.
class WINAPI_EXPORT CMp3Info {
public:
    WINAPI_EXPORT ID3_Tag* GetID3Tag() { return m_pTag; }
    WINAPI_EXPORT const void* GetMP3Header() { return m_pHeader; }
    WINAPI_EXPORT CMp3Info& operator=(const CMp3Info& other) {
        m_pTag = other.m_pTag;
        m_pHeader = other.m_pHeader;
        m_pReserved = other.m_pReserved;
        return *this;
    }

    ID3_Tag* m_pTag = nullptr;
    const void* m_pHeader = nullptr;
    void* m_pReserved = nullptr;
};

static_assert(sizeof(CMp3Info) == 3 * sizeof(void*), "CMp3Info is three words");
