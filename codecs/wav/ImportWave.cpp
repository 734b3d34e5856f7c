#include "codecs/wav/ImportWave.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <vector>

#include "codecs/base/ProgressPacer.h"
#include "codecs/base/SndFile.h"
#include "codecs/base/TrackFileBridge.h"
#include "codecs/wav/SaveProgress.h"
#include "platform/riff/FloatSamples.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"
#include "platform/win32/Trace.h"
#include "record/DataSize.h"
#include "record/FailureReason.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// Bytes handed to libsndfile and to the file layer per read or write: large enough to keep the calls few,
// small enough that memory does not grow with a file's length.
constexpr std::size_t kBlockBytes = 256 * 1024;

// Opens a file for reading through libsndfile; `info` is zeroed first. Null on failure, and for a file that
// tells no channels, no sample rate or a negative length.
SndFile OpenSound(const CString& path, SF_INFO& info) {
    SndFile file = OpenSndFile(path, info);
    if (file && info.frames < 0) return nullptr;
    return file;
}

// Bytes of one stored sample, as the fmt chunk's block alignment gives it for PCM files.
int BytesPerStoredSample(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_ALAW: return 1;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 2;
    }
}

bool IsFloatFormat(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// True for the files whose frame count libsndfile estimates from the data's size rather than knowing it: MPEG
// audio in a WAV file (format tags 0x50 and 0x55); and for those whose length it does not know at all (a FLAC
// stream written to a pipe, whose STREAMINFO block tells none). Such a file is read to its end, however many
// frames that gives.
bool HasEstimatedLength(const SF_INFO& info) {
    const int sub = info.format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III ||
           info.frames == SF_COUNT_MAX;
}

// Up to `frames` frames as 16-bit samples; a float file goes through `floats` (as large as out).
sf_count_t ReadShorts(SNDFILE* file, bool isFloat, short* out, std::vector<float>& floats, sf_count_t frames,
                      DWORD channels) {
    if (!isFloat) return sf_readf_short(file, out, frames);
    const sf_count_t n = sf_readf_float(file, floats.data(), frames);
    for (sf_count_t i = 0; i < std::max<sf_count_t>(n, 0) * static_cast<sf_count_t>(channels); ++i)
        out[i] = riff::FloatToPcm16(floats[static_cast<std::size_t>(i)]);
    return n;
}

void SendProgress(CWnd* wnd, DWORD whole, DWORD done) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(whole), static_cast<LPARAM>(done));
}

// The pause between blocks gives a host's window a turn; with no window there is nobody to give it to.
void PauseForHost(CWnd* wnd) { HostTurn::Give(wnd); }

void SendAborted(CWnd* wnd) {
    win32::SendToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

// True when every track's file holds the frames the track claims: its last frame can be read.
bool TracksCanDeliver(CTrackList& list, BYTE* frame) {
    for (CTrack* t = list.GetFirst(); t; t = t->pNext) {
        if (t->dwFrames == 0) continue;
        const bool hadHandle = t->hReadFile != nullptr;
        t->Get16PCMSamples(frame, t->dwFrames - 1, 1);
        const bool whole = t->LastReadComplete() != FALSE;
        if (!hadHandle && t->hReadFile) {
            CloseHandle(t->hReadFile);
            t->hReadFile = nullptr;
        }
        if (!whole) return false;
    }
    return true;
}

}  // namespace

CImportWave::CImportWave() : dwReserved4(0), dwReserved5(0) { m_dwAudioFormat = AF_WAV; }

CImportWave::~CImportWave() = default;

int CImportWave::OpenFile(CString path, CSoundFileInfo* info) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    SF_INFO sf;
    SONVEY_FAIL_IF(!OpenSound(path, sf), 0, "libsndfile did not open the file");

    const unsigned long long frames = static_cast<unsigned long long>(sf.frames);
    const DWORD channels = static_cast<DWORD>(sf.channels);
    const DWORD rate = static_cast<DWORD>(sf.samplerate);
    const DWORD frameBytes = channels * static_cast<DWORD>(BytesPerStoredSample(sf.format));
    info->dwAudioFormat = AF_WAV;
    const WORD cbSize = info->wfx.cbSize;  // the probe leaves it as it was
    info->wfx = riff::PcmWaveFormat(static_cast<WORD>(channels), rate,
                                    static_cast<WORD>(static_cast<double>(frameBytes) / channels * 8));
    info->wfx.cbSize = cbSize;
    info->wChannels = static_cast<WORD>(channels);
    info->wSampleRate = static_cast<WORD>(rate);
    info->dwFrames = static_cast<DWORD>(frames);
    info->dwDuration = static_cast<DWORD>(frames / rate);
    info->dwReserved2 = 0;
    SetDataSize(*info, frames * frameBytes);
    return 1;
}

int CImportWave::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    info->ReleaseData();
    SF_INFO sf;
    SndFile input = OpenSound(info->strFilePath, sf);
    SONVEY_FAIL_IF(!input, 0, "libsndfile did not open the file");
    // Track files go into the temporary folder and nowhere else.
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), 0, "no temporary folder for the track files");
    sf_seek(input.get(), 0, SEEK_SET);

    const sf_count_t frames = sf.frames;
    const bool estimated = HasEstimatedLength(sf);
    // The frames read: those the file holds, or, where that is an estimate, as many as its data gives.
    const sf_count_t limit = estimated ? std::numeric_limits<sf_count_t>::max() : frames;
    const DWORD channels = static_cast<DWORD>(sf.channels);
    const DWORD frameBytes = channels * 2;
    // Progress in 32 bits: a FLAC stream may tell more frames than that, so the scale stops at its top. A
    // reading per track file: a fast disk makes hundreds a second, each a call into the window.
    const auto scale = static_cast<DWORD>(std::min<sf_count_t>(frames, 0xFFFFFFFF));
    CProgressPacer pacer(CProgressPacer::Delivery::Send);
    pacer.Now(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(scale), 0);

    const sf_count_t chunkFrames = static_cast<sf_count_t>(sf.samplerate) * 10;
    const sf_count_t blockFrames = std::max<sf_count_t>(1, std::min<sf_count_t>(chunkFrames, kBlockBytes / frameBytes));
    std::vector<short> block;
    // Float files are read as floats and scaled here: libsndfile's own scaling of floats to integers
    // either leaves them at near silence or raises them to the file's peak.
    const bool isFloat = IsFloatFormat(sf.format);
    std::vector<float> floats;
    if (!info->pTrackList) info->pTrackList = new (std::nothrow) CTrackList();
    try {
        block.assign(static_cast<std::size_t>(blockFrames) * channels, 0);
        if (isFloat) floats.assign(block.size(), 0.0f);
    } catch (const std::bad_alloc&) {
        SONVEY_FAIL(0, "no memory for the read buffers");
    }
    SONVEY_FAIL_IF(!info->pTrackList, 0, "no memory for the track list");

    sf_count_t done = 0;
    bool failed = false;
    int writeError = 0;  // errno of a track file that could not be made or written
    while (done < limit) {
        const sf_count_t chunk = std::min(limit - done, chunkFrames);
        if (StopRequested()) {
            pacer.Flush();
            SendAborted(wnd);
            SONVEY_FAIL(0, "stopped on request");
        }
        PauseForHost(wnd);
        sf_count_t got = 0;
        const auto writeChunk = [&](CTrack& track) {
            win32::ScopedHandle out(
                CreateFileW(track.strFileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr));
            if (!out.Valid()) {
                failed = true;
                writeError = errno;
                return false;
            }
            // Read the chunk a block at a time; a short read means the file holds no more than that.
            while (got < chunk) {
                const sf_count_t want = std::min(chunk - got, blockFrames);
                const sf_count_t n = ReadShorts(input.get(), isFloat, block.data(), floats, want, channels);
                if (n <= 0) break;
                const DWORD bytes = static_cast<DWORD>(n) * frameBytes;
                DWORD written = 0;
                if (!WriteFile(out.Get(), block.data(), bytes, &written, nullptr) || written != bytes) {
                    failed = true;
                    writeError = errno;
                    break;
                }
                got += n;
                if (n < want) break;
            }
            out.Close();
            if (failed || got == 0) {
                // Nothing of use was written: the file goes and no track claims frames it does not have.
                DeleteFileW(track.strFileName);
                return false;
            }
            track.dwChannels = channels;
            track.dwFrames = static_cast<DWORD>(got);
            track.dwFileFrames = static_cast<DWORD>(got);
            track.dwSampleRate = static_cast<DWORD>(sf.samplerate);
            track.dwDataOffset = 0;
            return true;
        };
        try {
            if (!CTrackFileBridge::AddTrackFile(info, writeChunk)) break;
        } catch (const std::bad_alloc&) {
            failed = true;
            break;
        }
        done += got;
        pacer.Reading(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(scale),
                      static_cast<LPARAM>(std::min<sf_count_t>(done, scale)));
        if (got < chunk) break;
    }
    input.reset();
    pacer.Now(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(scale), static_cast<LPARAM>(scale));
    SONVEY_FAIL_IF_FOR(failed, writeError ? ReasonOfWriteErrno(writeError) : SR_FAILED, 0,
                       "making or writing a track file");
    if (estimated && done > 0) {
        // The record describes what was read.
        info->dwFrames = static_cast<DWORD>(done);
        info->dwDuration = static_cast<DWORD>(done / sf.samplerate);
        SetDataSize(*info, static_cast<unsigned long long>(done) * info->wfx.nBlockAlign);
        return 1;
    }
    const int whole = done == frames ? 1 : 0;
    SONVEY_FAIL_IF_FOR(whole != 1, SR_CUT_SHORT, whole, "the file holds fewer frames than its header tells");
    return whole;
}

DWORD CImportWave::SampleRateOf(const CSoundFileInfo& info) {
    const DWORD rate = riff::FullSampleRate(info.wSampleRate, info.wfx.nSamplesPerSec);
    // A record whose wfx was never filled keeps the low 16 bits only; its tracks know a higher rate in full.
    const CTrack* first = info.pTrackList ? info.pTrackList->GetFirst() : nullptr;
    if (first && rate == info.wSampleRate) return riff::FullSampleRate(info.wSampleRate, first->dwSampleRate);
    return rate;
}

DWORD CImportWave::ListFrames(const CSoundFileInfo& info) {
    unsigned long long frames = 0;
    for (const CTrack* t = info.pTrackList ? info.pTrackList->GetFirst() : nullptr; t; t = t->pNext)
        frames += t->dwFrames;
    // Room for the progress scales (2 x frames + 1) in 32 bits.
    return static_cast<DWORD>(std::min<unsigned long long>(frames, 0x7FFFFFFEull));
}

CImportWave::SaveRoute CImportWave::ChooseSaveRoute(const CSoundFileInfo& src, const CSoundFileInfo& dst) {
    if (SampleRateOf(dst) == SampleRateOf(src) && dst.wChannels == src.wChannels &&
        dst.wfx.wBitsPerSample == src.wfx.wBitsPerSample)
        return SaveRoute::Direct;
    if (src.dwAudioFormat == dst.dwAudioFormat) return SaveRoute::Resample;
    return SaveRoute::WriteAndConvert;
}

int CImportWave::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!src || !dst || !dst->pTrackList || !dst->pTrackList->GetFirst(), 0, "no tracks to save");
    // Progress is counted in the frames the list holds, which a host's edits may have made more or fewer
    // than the record's dwFrames.
    CSaveProgress progress(wnd);
    int result = 0;
    DWORD whole = 0;
    switch (ChooseSaveRoute(*src, *dst)) {
    case SaveRoute::Direct:
        whole = ListFrames(*dst) + 1;
        result = WriteTracks(dst, dst->strFilePath, progress.Window(), whole);
        break;
    case SaveRoute::Resample:
        whole = 1000;
        result = SaveResampled(src, dst, progress);
        break;
    case SaveRoute::WriteAndConvert:
        whole = 2 * ListFrames(*dst) + 1;
        result = SaveConverted(src, dst, progress, whole);
        break;
    }
    if (result != 1) return result;
    SendProgress(progress.Window(), whole, whole);
    return 1;
}

int CImportWave::WriteTracks(CSoundFileInfo* dst, const CString& path, CWnd* wnd, DWORD progressScale) {
    CTrackList* list = dst->pTrackList;
    const DWORD channels = dst->wChannels;
    SONVEY_FAIL_IF(!list || !list->GetFirst() || channels == 0 || dst->wSampleRate == 0, 0,
                   "no tracks, channels or rate to write");
    // Every track is read in the file's frame layout, so each must have its channel count.
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        SONVEY_FAIL_IF(t->dwChannels != channels, 0, "a track's channel count differs from the file's");
    const DWORD rate = SampleRateOf(*dst);

    const DWORD blockAlign = channels * 2;
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(static_cast<WORD>(channels), rate, 16);
    std::vector<BYTE> frame;
    try {
        frame.resize(blockAlign);
    } catch (const std::bad_alloc&) {
        SONVEY_FAIL(0, "no memory for a frame");
    }
    // A track whose file was deleted or cut short would be written as silence: the save fails instead,
    // before the target is touched.
    SONVEY_FAIL_IF_FOR(!TracksCanDeliver(*list, frame.data()), SR_CUT_SHORT, 0,
                       "a track's file does not hold its frames");
    // The data's length is known before the first byte: a file past the 32-bit sizes is written as RF64.
    unsigned long long dataBytes = 0;
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        dataBytes += static_cast<unsigned long long>(t->dwFrames) * blockAlign;
    SONVEY_FAIL_IF_FOR(!WriteWaveInit(path, &wfx, 1, dataBytes), ReasonOfWriteError(), 0,
                       "the output file could not be made");
    // A reading per track, paced as the decode's.
    CProgressPacer pacer(CProgressPacer::Delivery::Send);
    pacer.Now(wnd, WM_IMPORT_PROGRESS, ListFrames(*dst), 0);

    DWORD done = 0;
    for (CTrack* t = list->GetFirst(); t; t = t->pNext) {
        if (StopRequested()) {
            WriteWaveAbandon();
            pacer.Flush();
            SendAborted(wnd);
            SONVEY_FAIL(0, "stopped on request");
        }
        PauseForHost(wnd);
        // The track's frames are the bytes of its file from its data offset on, 16-bit as the output's:
        // they are copied file to file, by the kernel where it can. A file the track has open is used; one
        // opened here is closed again, so that a long list does not keep a file open per track.
        win32::ScopedHandle opened(t->hReadFile ? nullptr
                                                : CreateFileW(t->strFileName, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        const HANDLE file = t->hReadFile ? t->hReadFile : opened.Valid() ? opened.Get() : nullptr;
        const unsigned long long bytes = static_cast<unsigned long long>(t->dwFrames) * blockAlign;
        const unsigned long long start =
            static_cast<unsigned long long>(t->dwStartFrame) * blockAlign + t->dwDataOffset;
        bool ok = true, delivered = true;
        for (unsigned long long at = 0; ok && at < bytes;) {
            // In pieces the 32-bit count takes, of whole frames.
            const auto want =
                static_cast<DWORD>(std::min<unsigned long long>(bytes - at, 0x40000000ull / blockAlign * blockAlign));
            DWORD copied = 0;
            const bool written = file && WriteWaveRange(file, start + at, want, &copied) != 0;
            // A file that could not be opened, or that ends before the track's frames, did not deliver them.
            delivered = file && (!written || copied == want);
            ok = written && copied == want;
            at += want;
        }
        if (!ok) {
            WriteWaveAbandon();
            // What was written ends where a track's file ended: of no use, and not a file to leave.
            if (!delivered) DeleteFileW(path);
            SONVEY_FAIL_FOR(ReasonOfWriteError(), 0, "reading a track or writing the output file");
        }
        done = static_cast<DWORD>(
            std::min<unsigned long long>(static_cast<unsigned long long>(done) + t->dwFrames, 0xFFFFFFFFull));
        pacer.Reading(wnd, WM_IMPORT_PROGRESS, progressScale, static_cast<LPARAM>(done));
    }
    WriteWaveClose(dst, 1);
    return 1;
}
