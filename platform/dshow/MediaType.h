// The media-type record that pins negotiate, and a value class that owns one.
//
// A media type handed across an interface has its format block (and the record itself, where an interface
// gives out a pointer) allocated with CoTaskMemAlloc; the receiver frees it with FreeMediaTypeContents or
// DeleteMediaType.
#pragma once

#include <string>

#include "platform/com/Unknown.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/win32/WinTypes.h"

struct AM_MEDIA_TYPE {
    GUID majortype;
    GUID subtype;
    BOOL bFixedSizeSamples;
    BOOL bTemporalCompression;
    ULONG lSampleSize;
    GUID formattype;
    IUnknown* pUnk;
    ULONG cbFormat;
    BYTE* pbFormat;
};

namespace dshow {

// Frees the format block and the object reference of mt and clears them.
void FreeMediaTypeContents(AM_MEDIA_TYPE& mt);
// Frees the contents and then the record itself (which came from CoTaskMemAlloc). Null is ignored.
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// Deep copy into dst (whose earlier contents are not freed): a new format block, a reference on pUnk.
HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src);
// A CoTaskMemAlloc'd deep copy of src, or null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src);

// True when the two types are the same in every field that describes the data (not the object reference).
bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);
// True when `candidate` fits `partial`, whose GUID_NULL fields (and an empty format) stand for anything.
bool MatchesPartialType(const AM_MEDIA_TYPE& candidate, const AM_MEDIA_TYPE& partial);
// True when the major type, subtype and format type are all given.
bool IsFullySpecified(const AM_MEDIA_TYPE& mt);

// Copies the wave format of an audio type into *wfx: the type must carry FORMAT_WaveFormatEx with at least
// the 16 bytes of the PCM record; fields beyond the block (cbSize) read as 0.
bool GetWaveFormat(const AM_MEDIA_TYPE& mt, WAVEFORMATEX* wfx);

// An AM_MEDIA_TYPE that owns its contents: copies are deep, the destructor frees.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    CMediaType(const AM_MEDIA_TYPE& mt);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& mt);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    void Clear();
    // Replaces the format block with a copy of `size` bytes at data.
    bool SetFormat(const void* data, ULONG size);
};

// An audio type for a wave format: PCM or float subtype by its tag, fixed-size samples of one frame each,
// FORMAT_WaveFormatEx with the 18-byte record (cbSize set to 0).
CMediaType MakeAudioMediaType(const WAVEFORMATEX& wfx);
// A PCM wave format with the derived fields filled.
WAVEFORMATEX MakePcmFormat(WORD channels, DWORD rate, WORD bits);

// A CoTaskMemAlloc'd copy of a wide string, for the string results of interfaces (null: an empty string).
WCHAR* CopyToTaskMem(const char16_t* text);

// The results of IFileSourceFilter::GetCurFile (and IFileSinkFilter's), for a filter holding `name`: E_FAIL
// when it has no file (`has` false), else a task-memory copy of the name and, when pmt is given, a copy of
// `type` (or an empty type when there is none). The caller holds the filter's state lock.
HRESULT GiveCurrentFile(const std::u16string& name, bool has, const AM_MEDIA_TYPE* type, WCHAR** fileName,
                        AM_MEDIA_TYPE* pmt);

}  // namespace dshow
