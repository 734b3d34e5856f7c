/*
 * Represents a track as a run of frames (dwStartFrame, dwFrames) within a sample file, and reads
 * or replaces those samples as 16-bit or 4-byte float data. Whole-track reads keep their block in
 * pCache, while partial reads go through a handle opened on first use and kept. Setters close that
 * handle, write a new file in the same folder and repoint the track only once the write has
 * succeeded. The same pCache doubles as the staging block in which single channels are
 * interleaved, starting with channel 0. LastReadComplete tells whether the latest read got
 * everything it asked for.
 */
#include "tracks/Track.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "tracks/FrameMath.h"

namespace {

using tracks::ToDword;

// Largest read or write handed to the file layer in one call.
constexpr unsigned long long kMaxIo = 1ull << 30;

// Reading is shared because copies of a track keep the same file name, and each opens its own
// handle on it.
HANDLE OpenForReading(const CString& name) {
    return CreateFileW(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Reads up to `bytes` bytes at byte `position`; returns the bytes read (0 when the move fails).
unsigned long long ReadAt(HANDLE file, unsigned long long position, BYTE* buf, unsigned long long bytes) {
    // The file layer takes a signed 64-bit offset, so a larger position would turn negative in the
    // cast below.
    if (position > static_cast<unsigned long long>(std::numeric_limits<LONGLONG>::max())) return 0;
    if (!SetFilePointerEx(file, static_cast<LONGLONG>(position), nullptr, FILE_BEGIN)) return 0;
    unsigned long long done = 0;
    while (done < bytes) {
        // Capping each call keeps the size within a DWORD; a 3 GiB read takes three calls.
        const DWORD want = static_cast<DWORD>(std::min(bytes - done, kMaxIo));
        DWORD got = 0;
        if (!ReadFile(file, buf + done, want, &got, nullptr)) break;
        done += got;
        // A short read means the end of the file, so asking again would bring nothing.
        if (got < want) break;
    }
    return done;
}

// Returns null instead of throwing. The block comes from new[], and ClearPCMData releases it with
// the matching delete[].
BYTE* AllocateZeroed(unsigned long long bytes) {
    if (bytes >= std::numeric_limits<std::size_t>::max()) return nullptr;
    BYTE* block = new (std::nothrow) BYTE[static_cast<std::size_t>(bytes)];
    if (block) std::memset(block, 0, static_cast<std::size_t>(bytes));
    return block;
}

}  // namespace

// Returns the part before the last separator, without the separator: "/tmp/a.wav" gives "/tmp".
// Backslashes are looked for first, and slashes count only when no backslash is found past index
// 0. An empty result makes the setters refuse to write.
CString GetFolderOfPath(CString path) {
    int pos = path.ReverseFind(u'\\');
    if (pos > 0) return path.Left(pos);
    pos = path.ReverseFind(u'/');
    if (pos > 0) return path.Left(pos);
    return CString();
}

// Without a record the track stays empty, which the copying constructor builds on. With one,
// dwFrames and dwFileFrames start equal, so the track covers its whole file.
CTrack::CTrack(CSoundFileInfo* info, CString fileName)
    : pNext(nullptr),
      pPrev(nullptr),
      hReadFile(nullptr),
      dwChannels(0),
      dwFrames(0),
      dwFileFrames(0),
      dwSampleRate(0),
      dwStartFrame(0),
      dwDataOffset(0),
      dwReserved(0),
      pCache(nullptr),
      m_ullCacheBytes(0),
      m_dwStagingSampleSize(0),
      m_dwStagingFrames(0),
      m_bLastReadComplete(true),
      m_bCacheComplete(true) {
    if (!info) return;
    strFileName = fileName;
    dwChannels = info->wChannels;
    dwFrames = info->dwFrames;
    dwFileFrames = info->dwFrames;
    dwSampleRate = info->wSampleRate;
}

// A track of no file and no frames (the record constructor without a record), then the source's description.
CTrack::CTrack(CTrack* source) : CTrack(nullptr, CString()) {
    if (source) CopyDescription(*source);
}

// Cuts a section out of the source, with times in seconds from the start of the source, not of the
// file; a `to` of 0 means up to its end. At 8000 Hz with a source starting at frame 4000, from 1
// to 2 gives 8000 frames starting at frame 12000. Because the source's own start is added,
// sections of sections work. dwFileFrames stays that of the file.
CTrack::CTrack(CTrack* source, double from, double to) : CTrack(source) {
    if (!source) return;
    if (to == 0.0) to = source->GetTrackTime();
    const double rate = static_cast<double>(source->dwSampleRate);
    const double start = rate > 0 ? static_cast<double>(source->dwStartFrame) / rate : 0.0;
    // Adding 0.5 before floor rounds to the nearest frame, since ToDword alone would truncate.
    dwFrames = ToDword(std::floor(rate * ((to + start) - (from + start)) + 0.5));
    dwStartFrame = ToDword(std::floor(rate * (from + start) + 0.5));
}

// The cast only selects the pointer constructor, which does not modify its source.
CTrack::CTrack(const CTrack& other) : CTrack(const_cast<CTrack*>(&other)) {}

// Takes over the description but not the other track's handle or cache, so each object frees only
// what it owns. The links pNext and pPrev keep their values, leaving this track's place in a list
// alone. Without the self-check a track assigned to itself would lose its cached block.
CTrack& CTrack::operator=(const CTrack& other) {
    if (this == &other) return *this;
    CloseReadFile();
    ClearPCMData();
    CopyDescription(other);
    strPendingFileName.Empty();
    m_bLastReadComplete = true;
    return *this;
}

CTrack::~CTrack() {
    CloseReadFile();
    ClearPCMData();
}

// A new field that describes the samples has to be added here, or copies, sections and assignments
// will miss it. Links, handle and cache are left out on purpose, as they belong to one object.
void CTrack::CopyDescription(const CTrack& other) {
    strFileName = other.strFileName;
    dwChannels = other.dwChannels;
    dwFrames = other.dwFrames;
    dwFileFrames = other.dwFileFrames;
    dwSampleRate = other.dwSampleRate;
    dwStartFrame = other.dwStartFrame;
    dwDataOffset = other.dwDataOffset;
    dwReserved = other.dwReserved;
}

void CTrack::CloseReadFile() {
    if (hReadFile && hReadFile != INVALID_HANDLE_VALUE) CloseHandle(hReadFile);
    // Null marks the handle as closed, so a second call does nothing and OpenReadFile opens the
    // current file name.
    hReadFile = nullptr;
}

// Pointers handed out by the whole-track getters become invalid here. Resetting the staging fields
// also abandons a half-gathered set of channels, which must then begin again with channel 0.
void CTrack::ClearPCMData() {
    delete[] pCache;
    pCache = nullptr;
    m_ullCacheBytes = 0;
    m_dwStagingSampleSize = 0;
    m_dwStagingFrames = 0;
    m_bCacheComplete = true;
}

double CTrack::GetTrackTime() const {
    if (dwSampleRate == 0) return 0.0;
    return static_cast<double>(dwFrames) / static_cast<double>(dwSampleRate);
}

// The factor is 1/32768, so -32768 becomes -1 and 16384 becomes 0.5. The bytes are combined low
// one first, whatever the machine's own order.
float CTrack::ShortToFloat(const BYTE* p) {
    const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    return std::min(static_cast<float>(value) * 0.000030517578125f, 1.0f);
}

// The clamp to the 32-bit range keeps the cast to an integer defined. After it the low 16 bits are
// kept, with no saturation at 16 bits: 0.5 gives 16384. Infinities and NaN give 0.
short CTrack::FloatToShort(float x) {
    const double scaled = static_cast<double>(x) * 32768.0;
    if (!std::isfinite(scaled)) return 0;
    const double held = std::clamp(scaled, -2147483648.0, 2147483647.0);
    return static_cast<short>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(held))));
}

DWORD CTrack::GetPCMData(BYTE** out) { return GetWholeTrack(out, 4); }
DWORD CTrack::Get16PCMData(BYTE** out) { return GetWholeTrack(out, 2); }

// Returns a count of bytes and lends the caller the track's own block, which the caller must not
// free. The block lasts until ClearPCMData runs: on assignment, on destruction or when channels
// are set one by one.
DWORD CTrack::GetWholeTrack(BYTE** out, DWORD sampleSize) {
    if (!out) return 0;
    const unsigned long long wanted = static_cast<unsigned long long>(dwChannels) * dwFrames * sampleSize;
    if (pCache) {
        // The cached block is returned as it stands, whichever getter filled it; the count never passes
        // what the block holds.
        *out = pCache;
        // Both tests are needed: the block may have been filled only in part, or it may be smaller
        // than what this getter wants.
        m_bLastReadComplete = m_bCacheComplete && m_ullCacheBytes >= wanted;
        return static_cast<DWORD>(std::min({wanted, m_ullCacheBytes, 0xFFFFFFFFull}));
    }
    m_bLastReadComplete = false;
    // The track starts past the file's end, so `out` is left untouched. This is a complete read
    // only if nothing was wanted.
    if (dwStartFrame >= dwFileFrames) {
        m_bLastReadComplete = dwFrames == 0 || dwChannels == 0;
        return 0;
    }
    unsigned long long bytes = wanted;
    // Cuts the read at the end of the file. With 1000 file frames, a start of 900, 200 frames and
    // 16-bit stereo, 400 of the wanted 800 bytes are read. The sum is made in 64 bits so that it
    // cannot wrap.
    if (static_cast<unsigned long long>(dwStartFrame) + dwFrames > dwFileFrames)
        bytes = static_cast<unsigned long long>(dwFileFrames - dwStartFrame) * dwChannels * sampleSize;
    if (bytes > 0xFFFFFFFFull) return 0;
    // The extra byte leaves a zero after the data and is not counted in m_ullCacheBytes.
    BYTE* block = AllocateZeroed(bytes + 1);
    if (!block) return 0;
    *out = block;
    // The track owns the block before the file is opened, so the early return below leaks nothing.
    // m_bCacheComplete stays false until the read has succeeded.
    pCache = block;
    m_ullCacheBytes = bytes;
    // A sample size of 0 marks the block as not being a staging block, so SetMonoData will not add
    // a channel to it.
    m_dwStagingSampleSize = 0;
    m_dwStagingFrames = 0;
    m_bCacheComplete = false;

    win32::ScopedHandle file(OpenForReading(strFileName));
    if (!file.Valid()) return 0;
    unsigned long long position = static_cast<unsigned long long>(dwStartFrame) * dwChannels * sampleSize;
    // The data offset applies to 16-bit files only; float samples are read from byte 0.
    if (sampleSize == 2) position += dwDataOffset;
    const unsigned long long got = ReadAt(file.Get(), position, block, bytes);
    // A track that runs past its file's frames is short as well, though the block holds all there is.
    m_bCacheComplete = got == bytes && bytes == wanted;
    m_bLastReadComplete = m_bCacheComplete;
    return static_cast<DWORD>(got);
}

BOOL CTrack::LastReadComplete() const { return m_bLastReadComplete ? TRUE : FALSE; }

// Limits a request to the track's frames: with 100 frames, 20 from frame 90 become 10. Subtracting
// avoids the overflow that start + count could cause.
DWORD CTrack::ClampFrames(DWORD start, DWORD count) const {
    if (count == 0 || start >= dwFrames) return 0;
    return std::min(count, dwFrames - start);
}

// The handle stays open between partial reads and belongs to the file named when it was opened, so
// code that changes strFileName must call CloseReadFile. A failed open leaves it null, and the
// next read tries again.
bool CTrack::OpenReadFile() {
    if (hReadFile) return true;
    HANDLE h = OpenForReading(strFileName);
    if (h == INVALID_HANDLE_VALUE) return false;
    hReadFile = h;
    return true;
}

DWORD CTrack::GetPCMSamples(BYTE* buf, DWORD start, DWORD count) { return GetSamples(buf, start, count, 4); }
DWORD CTrack::Get16PCMSamples(BYTE* buf, DWORD start, DWORD count) { return GetSamples(buf, start, count, 2); }

// Returns the frames delivered, zero-filled ones included, so a missing or short file shows only
// in LastReadComplete. `buf` must have room for the clamped count.
DWORD CTrack::GetSamples(BYTE* buf, DWORD start, DWORD count, DWORD sampleSize) {
    const DWORD n = ClampFrames(start, count);
    const unsigned long long bytes = static_cast<unsigned long long>(n) * dwChannels * sampleSize;
    m_bLastReadComplete = true;
    if (bytes == 0 || !buf) return 0;
    // What the file cannot supply reads as zeros.
    unsigned long long got = 0;
    if (OpenReadFile()) {
        // `start` counts from the track's beginning and dwStartFrame from the file's. For 16-bit
        // stereo with a track start of 100, a start of 10 and an offset of 44, the position is 110
        // * 4 + 44 = 484.
        unsigned long long position = (static_cast<unsigned long long>(dwStartFrame) + start) * dwChannels * sampleSize;
        if (sampleSize == 2) position += dwDataOffset;
        got = ReadAt(hReadFile, position, buf, bytes);
    }
    std::memset(buf + got, 0, static_cast<std::size_t>(bytes - got));
    m_bLastReadComplete = got == bytes;
    return n;
}

DWORD CTrack::Get16PCMMonoSamples(BYTE* buf, DWORD start, DWORD count) {
    const DWORD n = ClampFrames(start, count);
    const unsigned long long frameBytes = static_cast<unsigned long long>(dwChannels) * 2;
    m_bLastReadComplete = true;
    if (n == 0 || frameBytes == 0 || !buf) return 0;
    // Zeroing first means that every early exit below leaves silence in the frames not reached.
    // The flag set after it stays false until the last block has been read in full.
    std::memset(buf, 0, static_cast<std::size_t>(n) * 2);
    m_bLastReadComplete = false;
    if (!OpenReadFile()) return n;
    // Whole frames are read a block at a time and their first sample kept.
    const unsigned long long blockFrames = std::max(1ull, (1ull << 16) / frameBytes);
    // Stereo frames of 4 bytes give blocks of 16384 frames, and a short request gets a smaller
    // buffer. The lower limit of one frame keeps the loop moving when a frame is larger than 64
    // KiB.
    std::vector<BYTE> block(static_cast<std::size_t>(std::min<unsigned long long>(blockFrames, n) * frameBytes));
    unsigned long long position = (static_cast<unsigned long long>(dwStartFrame) + start) * frameBytes + dwDataOffset;
    for (DWORD done = 0; done < n;) {
        const DWORD frames = static_cast<DWORD>(std::min<unsigned long long>(blockFrames, n - done));
        const unsigned long long got = ReadAt(hReadFile, position, block.data(), frames * frameBytes);
        // A frame cut off by the end of the file is dropped and stays zero in the output.
        const DWORD whole = static_cast<DWORD>(got / frameBytes);
        for (DWORD i = 0; i < whole; ++i)
            std::memcpy(buf + (static_cast<std::size_t>(done) + i) * 2, &block[i * frameBytes], 2);
        if (whole < frames) break;
        done += frames;
        position += frames * frameBytes;
        if (done == n) m_bLastReadComplete = true;
    }
    return n;
}

// CREATE_NEW refuses a name that is already taken. After a failed write the partial file remains,
// and removing it is up to the caller. Zero bytes give an empty file and count as success.
bool CTrack::WriteNewFile(const CString& name, const void* data, unsigned long long bytes) {
    win32::ScopedHandle file(CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr));
    if (!file.Valid()) return false;
    const BYTE* p = static_cast<const BYTE*>(data);
    for (unsigned long long done = 0; done < bytes;) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes - done, kMaxIo));
        DWORD written = 0;
        if (!WriteFile(file.Get(), p + done, chunk, &written, nullptr) || written != chunk) return false;
        done += chunk;
    }
    return true;
}

DWORD CTrack::SetPCMData(const float* data, DWORD start, DWORD count, int createNew) {
    return SetData(data, start, count, createNew, 4, false);
}

DWORD CTrack::Set16PCMData(const short* data, DWORD start, DWORD count, int createNew) {
    return SetData(data, start, count, createNew, 2, true);
}

// The read handle is closed even when nothing is then written, as with createNew 0. The checks
// come before any file is made, and a refusal leaves the track's description as it was.
DWORD CTrack::SetData(const void* data, DWORD start, DWORD count, int createNew, DWORD sampleSize, bool sixteenBit) {
    CloseReadFile();
    if (createNew == 0) return 0;
    const unsigned long long bytes = static_cast<unsigned long long>(count) * dwChannels * sampleSize;
    // The byte count is returned as a DWORD, so larger data is refused instead of being cut short.
    if (bytes > 0xFFFFFFFFull || (bytes > 0 && !data)) return 0;
    const CString folder = GetFolderOfPath(strFileName);
    if (folder.IsEmpty()) return 0;
    const CString name = MakeUniqueFileName(folder, u"wav", u"tmp");
    if (name.IsEmpty()) return 0;
    if (!WriteNewFile(name, data, bytes)) {
        // The track keeps describing its previous file; a partly written new file is of no use to anyone.
        DeleteFileW(name);
        return 0;
    }
    dwFrames = count;
    dwFileFrames = count;
    dwStartFrame = start;
    strFileName = name;
    // The new file holds bare samples without a header, so 16-bit reads must start at byte 0.
    if (sixteenBit) dwDataOffset = 0;
    return static_cast<DWORD>(bytes);
}

DWORD CTrack::SetMonoPCMData(const float* data, DWORD start, DWORD count, int channel) {
    return SetMonoData(data, start, count, channel, 4, false);
}

DWORD CTrack::SetMono16PCMData(const short* data, DWORD start, DWORD count, int channel) {
    return SetMonoData(data, start, count, channel, 2, true);
}

// Gathers one channel per call and writes the file when the last channel number arrives. Returns 0
// on refusal, the sample size while more channels are expected, and the byte count at the end: for
// 100 float stereo frames, 4 and then 800. With one channel, channel 0 is also the last and is
// written at once.
DWORD CTrack::SetMonoData(const void* data, DWORD start, DWORD count, int channel, DWORD sampleSize, bool sixteenBit) {
    CloseReadFile();
    if (channel < 0 || static_cast<DWORD>(channel) >= dwChannels || (count > 0 && !data)) return 0;
    const unsigned long long bytes = static_cast<unsigned long long>(count) * dwChannels * sampleSize;
    if (bytes > 0xFFFFFFFFull) return 0;
    const CString folder = GetFolderOfPath(strFileName);
    if (folder.IsEmpty()) return 0;
    if (channel == 0) {
        // Channel 0 starts a new set and throws away an earlier unfinished one, or a block cached
        // by a getter.
        ClearPCMData();
        BYTE* block = AllocateZeroed(bytes + 1);
        if (!block) return 0;
        pCache = block;
        // The sample size and frame count recorded here are what later channels must match,
        // because the block's layout depends on both.
        m_ullCacheBytes = bytes;
        m_dwStagingSampleSize = sampleSize;
        m_dwStagingFrames = count;
        strPendingFileName = MakeUniqueFileName(folder, u"wav", u"tmp");
    } else if (!pCache || m_dwStagingSampleSize != sampleSize || m_dwStagingFrames != count) {
        // Only the channels of one set, begun with channel 0, go into a staging block.
        return 0;
    }

    const BYTE* in = static_cast<const BYTE*>(data);
    const std::size_t frameBytes = static_cast<std::size_t>(dwChannels) * sampleSize;
    // Interleaves the channel: in 16-bit stereo, frame 3 of channel 1 goes to byte 3 * 4 + 2 = 14.
    // A channel not set stays zero from the allocation.
    for (DWORD i = 0; i < count; ++i)
        std::memcpy(pCache + i * frameBytes + static_cast<std::size_t>(channel) * sampleSize,
                    in + static_cast<std::size_t>(i) * sampleSize, sampleSize);
    if (static_cast<DWORD>(channel) + 1 != dwChannels) return sampleSize;

    const CString name = MakeUniqueFileName(folder, u"wav", u"tmp");
    if (name.IsEmpty()) return 0;
    if (!WriteNewFile(name, pCache, bytes)) {
        // The staging block stays, so the last channel can be set again.
        DeleteFileW(name);
        return 0;
    }
    // The description changes only now that the file is complete, so a failed write leaves the
    // track on its previous file.
    dwStartFrame = start;
    dwFrames = count;
    dwFileFrames = count;
    strFileName = name;
    if (sixteenBit) dwDataOffset = 0;
    strPendingFileName.Empty();
    // Frees the staging block, so the next whole-track getter reads from the new file.
    ClearPCMData();
    return static_cast<DWORD>(bytes);
}
