// One stretch of decoded audio kept in a temporary file: which file, where its PCM data starts, which frames
// of the file belong to the track, its channel count and sample rate.
//
// A track file holds little-endian interleaved PCM, frame after frame. The 16-bit operations read it as
// signed 16-bit samples starting at byte dwDataOffset (0 for a headerless file, 44 behind a RIFF header);
// the float operations read and write 32-bit IEEE floats from byte 0. Tracks never delete files.
#pragma once

#include <sonvey/platform/win32/BaseTypes.h>
#include <sonvey/platform/win32/CString.h>
#include <sonvey/record/SonveyExport.h>
#include <sonvey/record/SoundFileInfo.h>

class SONVEY_API CTrack {
public:
    // Describes the record's whole stream in the named file: channels and rate from wChannels and
    // wSampleRate, both frame counts from dwFrames, start frame and data offset 0. With a null record the
    // name stays empty and every count is 0.
    CTrack(CSoundFileInfo* info, CString fileName);
    // A copy of the source's description (same file); no links, no read handle, no cache.
    explicit CTrack(CTrack* source);
    // The part of the source from `from` to `to` seconds, measured from the source's own start; a `to` of
    // exactly 0.0 means the source's end.
    CTrack(CTrack* source, double from, double to);
    // Copy the same fields as CTrack(CTrack*). Assignment keeps the target's place in its list (its links)
    // and drops its read handle and cache, which belonged to its previous file.
    CTrack(const CTrack& other);
    CTrack& operator=(const CTrack& other);
    // Closes the read handle and releases the cache; the file stays.
    ~CTrack();

    // The little-endian signed 16-bit value at p scaled by 2^-15.
    static float ShortToFloat(const BYTE* p);
    // x times 32768, truncated toward zero and kept in 16 bits (no clipping: keep x within [-1, 1)).
    static short FloatToShort(float x);

    // The whole track as floats (GetPCMData) or 16-bit samples (Get16PCMData) in a block the track owns and
    // keeps as its cache; returns the byte count. Both getters share the one cache: once it is filled, both
    // return it as it is, without reading the file again.
    DWORD GetPCMData(BYTE** out);
    DWORD Get16PCMData(BYTE** out);
    // Copy frames start .. start+count-1 of the track into buf (count x channels samples of 4 or 2 bytes);
    // returns the frames delivered (clamped to the track's end). Frames the file cannot supply are zeros.
    // The file stays open between calls.
    DWORD GetPCMSamples(BYTE* buf, DWORD start, DWORD count);
    DWORD Get16PCMSamples(BYTE* buf, DWORD start, DWORD count);
    // As Get16PCMSamples, but one 16-bit sample per frame (the first channel): fills n x 2 bytes.
    DWORD Get16PCMMonoSamples(BYTE* buf, DWORD start, DWORD count);
    // Whether the last sample getter delivered from the file every frame it reported: FALSE when the file
    // could not be opened or held fewer frames than the track claims (those frames were delivered as zeros).
    // A whole-track getter that returns its cache reports how the cache was filled. TRUE before any read.
    win32::BOOL LastReadComplete() const;

    // Write count frames (count x channels samples) into a new file beside the current one and make the
    // track that file, starting at `start`. Returns the bytes written; 0 when the file cannot be made or
    // written (the track is then left as it was) and always 0 with createNew 0, which writes nothing.
    DWORD SetPCMData(const float* data, DWORD start, DWORD count, int createNew);
    DWORD Set16PCMData(const short* data, DWORD start, DWORD count, int createNew);
    // Build one new interleaved file from one call per channel, channel 0 first, each with the same count.
    // Calls before the last channel return the sample size (4 or 2); the last returns the bytes written.
    // A call out of order (no channel 0 before it, another count, a channel past the last) returns 0.
    DWORD SetMonoPCMData(const float* data, DWORD start, DWORD count, int channel);
    DWORD SetMono16PCMData(const short* data, DWORD start, DWORD count, int channel);

    // Length in seconds: dwFrames / dwSampleRate (0.0 for a track without a rate).
    double GetTrackTime() const;
    // Releases the cached block.
    void ClearPCMData();

    CTrack* pNext;
    CTrack* pPrev;
    HANDLE hReadFile;
    CString strFileName;
    CString strPendingFileName;
    DWORD dwChannels;
    DWORD dwFrames;
    DWORD dwFileFrames;
    DWORD dwSampleRate;
    DWORD dwStartFrame;
    DWORD dwDataOffset;
    DWORD dwReserved;
    BYTE* pCache;

private:
    void CopyDescription(const CTrack& other);
    void CloseReadFile();
    DWORD GetWholeTrack(BYTE** out, DWORD sampleSize);
    DWORD GetSamples(BYTE* buf, DWORD start, DWORD count, DWORD sampleSize);
    DWORD SetData(const void* data, DWORD start, DWORD count, int createNew, DWORD sampleSize, bool sixteenBit);
    DWORD SetMonoData(const void* data, DWORD start, DWORD count, int channel, DWORD sampleSize, bool sixteenBit);
    // Creates `name` and writes `bytes` bytes of data into it; false when either fails.
    static bool WriteNewFile(const CString& name, const void* data, unsigned long long bytes);
    // Frames start .. start+n-1 clamped to the track; 0 when nothing is left.
    DWORD ClampFrames(DWORD start, DWORD count) const;
    bool OpenReadFile();

    // What the cache holds: its size in bytes, and for a per-channel set in progress the sample size and
    // frame count of the staging block (0 otherwise). Guards every later use of the block.
    unsigned long long m_ullCacheBytes;
    DWORD m_dwStagingSampleSize;
    DWORD m_dwStagingFrames;
    // What LastReadComplete reports, and whether the cached block was read whole from the file.
    bool m_bLastReadComplete;
    bool m_bCacheComplete;
};

// The folder part of a path: what stands before the last backslash, unless that backslash is the first
// character; otherwise before the last '/' under the same proviso; otherwise the empty string.
SONVEY_API CString GetFolderOfPath(CString path);
