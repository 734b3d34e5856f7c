#include "codecs/base/TrackFileBridge.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "codecs/base/SndFile.h"
#include "codecs/base/WaveWriter.h"
#include "platform/com/HResult.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "record/SoundFileInfo.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

constexpr WPARAM kAbortedParam = static_cast<WPARAM>(-1);

// Relaxed order is enough, since no other data is read on the strength of the flag.
bool StopRequested(const std::atomic<int>& stopFlag) { return stopFlag.load(std::memory_order_relaxed) != 0; }

// Frames of one read or write when moving PCM between files, so that memory stays small whatever the
// length of a track: a second of frames, and no more than 4 MB whatever rate and channel count a header
// gives.
constexpr DWORD kChunkSeconds = 1;
constexpr unsigned long long kChunkBytes = 4ull << 20;

std::size_t ChunkFrames(unsigned long long rate, unsigned long long frameBytes) {
    const unsigned long long bound = std::max(1ull, kChunkBytes / std::max(1ull, frameBytes));
    return static_cast<std::size_t>(std::max(1ull, std::min(rate * kChunkSeconds, bound)));
}

// info's format fields from what libsndfile says of a WAV file: wfx with the bytes per sample of the
// file's own encoding, wSampleRate (16 bits), dwFrames (low 32 bits) and wChannels.
void DescribeWave(const SF_INFO& sf, CSoundFileInfo* info) {
    // Bytes per sample of the file's own encoding.
    int sampleBytes = 2;
    switch (sf.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8: sampleBytes = 1; break;
    case SF_FORMAT_PCM_24: sampleBytes = 3; break;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: sampleBytes = 4; break;
    case SF_FORMAT_DOUBLE: sampleBytes = 8; break;
    default: break;
    }
    const auto channels = static_cast<WORD>(sf.channels);
    const auto rate = static_cast<DWORD>(sf.samplerate);
    info->wfx = riff::PcmWaveFormat(channels, rate, static_cast<WORD>(sampleBytes * 8));
    info->wSampleRate = static_cast<WORD>(rate);
    info->dwFrames = static_cast<DWORD>(sf.frames);
    info->wChannels = channels;
}

}  // namespace

CTrack* CTrackFileBridge::AddTrackFile(CSoundFileInfo* info, const std::function<bool(CTrack&)>& make) {
    auto track = std::make_unique<CTrack>(info, MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp"));
    if (!make(*track)) return nullptr;
    CTrack* added = track.get();
    info->pTrackList->Add(track.release());
    return added;
}

HRESULT CTrackFileBridge::LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info,
                                             const std::atomic<int>& stopFlag, CWnd* wnd) {
    if (!info) return E_POINTER;
    info->ReleaseData();
    SF_INFO sf;
    const SndFile file = OpenSndFile(wavPath, sf);
    if (!file) return E_FAIL;
    sf_seek(file.get(), 0, SEEK_SET);

    DescribeWave(sf, info);
    const auto channels = static_cast<WORD>(sf.channels);
    const auto rate = static_cast<DWORD>(sf.samplerate);

    // The track files hold the 16-bit samples read, so their headers say so.
    WAVEFORMATEX trackFormat = info->wfx;
    trackFormat.wBitsPerSample = 16;
    trackFormat.nBlockAlign = static_cast<WORD>(2 * channels);
    trackFormat.nAvgBytesPerSec = trackFormat.nBlockAlign * rate;

    const unsigned long long total = sf.frames > 0 ? static_cast<unsigned long long>(sf.frames) : 0;
    const unsigned long long perTrack = static_cast<unsigned long long>(rate) * 100;
    const std::size_t chunkFrames = ChunkFrames(rate, 2ull * channels);
    std::vector<short> buffer;
    try {
        buffer.assign(chunkFrames * channels, 0);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (!info->pTrackList) info->pTrackList = new CTrackList();
    CWaveWriter writer;

    unsigned long long done = 0;
    int writeError = 0;  // errno of a track file that could not be written
    while (done < total) {
        if (StopRequested(stopFlag)) {
            win32::SendToWindow(wnd, WM_IMPORT_ABORTED, kAbortedParam, -1);
            return E_ABORT;
        }
        const unsigned long long n = std::min(total - done, perTrack);
        unsigned long long got = 0;
        bool opened = true, writeFailed = false;
        AddTrackFile(info, [&](CTrack& track) {
            if (!writer.WriteWaveInit(track.strFileName, &trackFormat, 1)) {
                opened = false;
                writeError = errno ? errno : EIO;
                return false;
            }
            track.dwFrames = track.dwFileFrames = static_cast<DWORD>(n);
            track.dwSampleRate = rate;
            track.dwDataOffset = 44;
            track.dwStartFrame = 0;
            track.dwChannels = channels;
            while (got < n) {
                const sf_count_t want = static_cast<sf_count_t>(std::min<unsigned long long>(n - got, chunkFrames));
                const sf_count_t read = sf_readf_short(file.get(), buffer.data(), want);
                if (read <= 0) break;
                if (!writer.WriteWaveData(buffer.data(), static_cast<DWORD>(read * channels * 2))) {
                    writeFailed = true;
                    writeError = errno ? errno : EIO;
                    break;
                }
                got += static_cast<unsigned long long>(read);
                if (read < want) break;
            }
            writer.WriteWaveClose(info, 0);
            // A file that gave fewer frames than it promised makes a track of what it gave.
            if (got < n) track.dwFrames = track.dwFileFrames = static_cast<DWORD>(got);
            return got > 0;
        });
        SONVEY_FAIL_IF_FOR(!opened, ReasonOfWriteErrno(writeError), E_FAIL, "a track file could not be made");
        done += got;
        if (got < n || writeFailed) break;
    }
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(total), static_cast<LPARAM>(total));
    SONVEY_FAIL_IF_FOR(writeError != 0, ReasonOfWriteErrno(writeError), E_FAIL, "writing a track file");
    SONVEY_FAIL_IF_FOR(done != total, SR_CUT_SHORT, E_FAIL,
                       "the decoded audio ends before the length its header tells");
    return S_OK;
}

HRESULT CTrackFileBridge::WriteTracksToWave(const CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath,
                                            const std::atomic<int>& stopFlag, CWnd* wnd) {
    if (!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() < 1) return E_FAIL;
    CWaveWriter writer;
    // The record's 16-bit field holds only the low bits of a rate above 65535 Hz; wfx and the tracks hold
    // it in full.
    const CTrack* first = dst->pTrackList->GetFirst();
    DWORD rate = riff::FullSampleRate(src->wSampleRate, src->wfx.nSamplesPerSec);
    if (first && (first->dwSampleRate & 0xFFFFu) == src->wSampleRate) rate = first->dwSampleRate;
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(src->wChannels, rate, 16);
    // At most every track's frames: a file that may pass the 32-bit sizes is written as RF64.
    unsigned long long bytes = 0;
    for (const CTrack* track = first; track; track = track->pNext)
        bytes += static_cast<unsigned long long>(track->dwFrames) * wfx.nBlockAlign;
    if (!writer.WriteWaveInit(wavPath, &wfx, 1, bytes)) return E_FAIL;

    if (dst->dwFrames != 0) {
        const DWORD align = wfx.nBlockAlign;
        const auto chunkFrames = static_cast<DWORD>(ChunkFrames(rate ? rate : 8000, align));
        std::vector<BYTE> buffer;
        unsigned long long done = 0;
        for (CTrack* track = dst->pTrackList->GetFirst(); track; track = track->pNext) {
            if (StopRequested(stopFlag)) {
                writer.WriteWaveAbandon();
                win32::SendToWindow(wnd, WM_IMPORT_ABORTED, kAbortedParam, -1);
                return E_ABORT;
            }
            // A track of another channel count would not fit the file's frames.
            if (track->dwChannels != src->wChannels) return E_FAIL;
            const DWORD n = track->dwFrames;
            for (DWORD start = 0; start < n;) {
                const DWORD count = std::min(n - start, chunkFrames);
                buffer.assign(static_cast<std::size_t>(count) * align, 0);
                track->Get16PCMSamples(buffer.data(), start, count);
                // A track whose file is gone or shorter than it claims would be written as silence: the
                // write fails instead, and the file that ends there is not left behind.
                if (!track->LastReadComplete()) {
                    writer.WriteWaveAbandon();
                    DeleteFileW(wavPath);
                    return E_FAIL;
                }
                if (!writer.WriteWaveData(buffer.data(), count * align)) return E_FAIL;
                start += count;
            }
            done += n;
            if (done >= dst->dwFrames) break;
        }
    }
    return writer.WriteWaveClose(dst, 1) == 1 ? S_OK : E_FAIL;
}

HRESULT CTrackFileBridge::AdoptWaveAsTrack(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd) {
    if (!info) return E_POINTER;
    info->ReleaseData();
    SF_INFO sf;
    // Only the header is needed: the file stays as the track's own.
    if (!OpenSndFile(wavPath, sf)) return E_FAIL;
    DescribeWave(sf, info);
    if (!info->pTrackList) info->pTrackList = new CTrackList();
    auto track = std::make_unique<CTrack>(info, wavPath);
    track->dwFrames = track->dwFileFrames = info->dwFrames;
    track->dwSampleRate = static_cast<DWORD>(sf.samplerate);
    track->dwDataOffset = 44;
    track->dwStartFrame = 0;
    track->dwChannels = static_cast<DWORD>(sf.channels);
    info->pTrackList->Add(track.release());
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, info->dwFrames, static_cast<LPARAM>(info->dwFrames));
    return S_OK;
}
