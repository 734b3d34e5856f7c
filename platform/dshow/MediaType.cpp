/*
 * Copies, compares and frees media types, whose format block and object reference make a plain
 * struct copy share ownership. CopyMediaType is the base of the deep copies: CreateMediaType puts
 * one in task memory, and CMediaType wraps one whose destructor frees it. Copies that run out of
 * memory end up empty or null, never half filled. The remaining functions build audio types and
 * wave formats and prepare string and file results for callers in other filters.
 */
#include "platform/dshow/MediaType.h"

#include <cstring>

#include "platform/com/TaskMem.h"
#include "platform/riff/WaveFormat.h"

namespace dshow {

void FreeMediaTypeContents(AM_MEDIA_TYPE& mt) {
    // The fields are cleared as they are freed, so a second call on the same record does nothing.
    if (mt.cbFormat != 0 || mt.pbFormat) {
        CoTaskMemFree(mt.pbFormat);
        mt.cbFormat = 0;
        mt.pbFormat = nullptr;
    }
    if (mt.pUnk) {
        mt.pUnk->Release();
        mt.pUnk = nullptr;
    }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
    if (!mt) return;
    FreeMediaTypeContents(*mt);
    CoTaskMemFree(mt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* dst, const AM_MEDIA_TYPE* src) {
    if (!dst || !src) return E_POINTER;
    *dst = *src;
    if (src->cbFormat != 0 && src->pbFormat) {
        dst->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(src->cbFormat));
        if (!dst->pbFormat) {
            // The struct copy above brought over src's pUnk without a reference. Clearing it here
            // keeps a later free of dst from releasing a reference it never took.
            dst->cbFormat = 0;
            dst->pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(dst->pbFormat, src->pbFormat, src->cbFormat);
    } else {
        // A length without a block, or a block without a length, becomes an empty format, so the
        // two fields agree in every copy.
        dst->cbFormat = 0;
        dst->pbFormat = nullptr;
    }
    if (dst->pUnk) dst->pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* src) {
    auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!mt) return nullptr;
    if (FAILED(CopyMediaType(mt, src))) {
        // Freeing the record alone is enough, because a failed copy leaves no block or reference
        // in it.
        CoTaskMemFree(mt);
        return nullptr;
    }
    return mt;
}

bool SameMediaType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    if (!(a.majortype == b.majortype) || !(a.subtype == b.subtype) || !(a.formattype == b.formattype)) return false;
    // A null block counts as length 0 whatever cbFormat says, which also keeps memcmp away from
    // null pointers.
    const ULONG na = a.pbFormat ? a.cbFormat : 0;
    const ULONG nb = b.pbFormat ? b.cbFormat : 0;
    return na == nb && (na == 0 || std::memcmp(a.pbFormat, b.pbFormat, na) == 0);
}

bool MatchesPartialType(const AM_MEDIA_TYPE& candidate, const AM_MEDIA_TYPE& partial) {
    if (!(partial.majortype == GUID_NULL) && !(partial.majortype == candidate.majortype)) return false;
    if (!(partial.subtype == GUID_NULL) && !(partial.subtype == candidate.subtype)) return false;
    // The format block is compared only when the partial type names a format type; with GUID_NULL
    // there, its block is ignored.
    if (!(partial.formattype == GUID_NULL)) {
        if (!(partial.formattype == candidate.formattype)) return false;
        if (partial.cbFormat != 0 && partial.pbFormat) {
            if (candidate.cbFormat != partial.cbFormat || !candidate.pbFormat) return false;
            if (std::memcmp(candidate.pbFormat, partial.pbFormat, partial.cbFormat) != 0) return false;
        }
    }
    return true;
}

bool IsFullySpecified(const AM_MEDIA_TYPE& mt) {
    return !(mt.majortype == GUID_NULL) && !(mt.subtype == GUID_NULL) && !(mt.formattype == GUID_NULL);
}

bool GetWaveFormat(const AM_MEDIA_TYPE& mt, WAVEFORMATEX* wfx) {
    if (!wfx || !(mt.formattype == FORMAT_WaveFormatEx) || !mt.pbFormat || mt.cbFormat < 16) return false;
    std::memset(wfx, 0, sizeof *wfx);
    // A 16-byte block leaves cbSize at the 0 set above, and a block longer than the structure is
    // cut to its size.
    std::memcpy(wfx, mt.pbFormat, mt.cbFormat < sizeof *wfx ? mt.cbFormat : sizeof *wfx);
    return true;
}

CMediaType::CMediaType() : AM_MEDIA_TYPE{} {}

CMediaType::CMediaType(const AM_MEDIA_TYPE& mt) : AM_MEDIA_TYPE{} {
    // A constructor has no result to return, so a failed copy shows as an empty type, for which
    // IsValid is false.
    if (FAILED(CopyMediaType(this, &mt))) *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType(static_cast<const AM_MEDIA_TYPE&>(other)) {}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& mt) {
    if (&mt == this) return *this;
    // The copy is made before the old contents go, since mt may be a plain struct that points at
    // this object's own block. The local has no destructor, so its block and reference pass to
    // this object. If the copy fails, the old contents are still dropped and the type is empty.
    AM_MEDIA_TYPE copy{};
    if (FAILED(CopyMediaType(&copy, &mt))) copy = AM_MEDIA_TYPE{};
    Clear();
    *static_cast<AM_MEDIA_TYPE*>(this) = copy;
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) { return *this = static_cast<const AM_MEDIA_TYPE&>(other); }

CMediaType::~CMediaType() { FreeMediaTypeContents(*this); }

void CMediaType::Clear() {
    FreeMediaTypeContents(*this);
    *static_cast<AM_MEDIA_TYPE*>(this) = AM_MEDIA_TYPE{};
}

bool CMediaType::SetFormat(const void* data, ULONG size) {
    // The new block is filled before the old one is freed, so data may point into the current
    // format, and on failure the old format stays whole. Size 0 removes the format.
    BYTE* block = nullptr;
    if (size) {
        block = static_cast<BYTE*>(CoTaskMemAlloc(size));
        if (!block) return false;
        std::memcpy(block, data, size);
    }
    CoTaskMemFree(pbFormat);
    pbFormat = block;
    cbFormat = size;
    return true;
}

CMediaType MakeAudioMediaType(const WAVEFORMATEX& wfx) {
    CMediaType mt;
    mt.majortype = MEDIATYPE_Audio;
    mt.subtype = AudioSubtypeFromTag(wfx.wFormatTag);
    mt.bFixedSizeSamples = TRUE;
    mt.bTemporalCompression = FALSE;
    // One frame is one sample here: 16-bit stereo has a block align of 4, so the sample size is 4.
    mt.lSampleSize = wfx.nBlockAlign;
    mt.formattype = FORMAT_WaveFormatEx;
    WAVEFORMATEX block = wfx;
    // Only the fixed record is stored, so it must not announce extra bytes behind it.
    block.cbSize = 0;
    mt.SetFormat(&block, sizeof block);
    return mt;
}

WAVEFORMATEX MakePcmFormat(WORD channels, DWORD rate, WORD bits) { return riff::PcmWaveFormat(channels, rate, bits); }

WCHAR* CopyToTaskMem(const char16_t* text) {
    if (!text) text = u"";
    std::size_t n = 0;
    while (text[n]) ++n;
    auto* copy = static_cast<WCHAR*>(CoTaskMemAlloc((n + 1) * sizeof(WCHAR)));
    if (!copy) return nullptr;
    // The bound includes n so that the terminator is copied: "ab" takes three characters.
    for (std::size_t i = 0; i <= n; ++i) copy[i] = text[i];
    return copy;
}

HRESULT GiveCurrentFile(const std::u16string& name, bool has, const AM_MEDIA_TYPE* type, WCHAR** fileName,
                        AM_MEDIA_TYPE* pmt) {
    if (!fileName) return E_POINTER;
    *fileName = nullptr;
    // Both results are emptied before the first test that can fail for want of a file, so the
    // caller finds no stale values with E_FAIL.
    if (pmt) *pmt = AM_MEDIA_TYPE{};
    if (!has) return E_FAIL;
    *fileName = CopyToTaskMem(name.c_str());
    if (!*fileName) return E_OUTOFMEMORY;
    if (pmt && type) return CopyMediaType(pmt, type);
    return S_OK;
}

}  // namespace dshow
