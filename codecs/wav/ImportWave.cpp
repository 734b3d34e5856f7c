#include "codecs/wav/ImportWave.h"

#include <sndfile.h>

#include <algorithm>
#include <new>
#include <vector>

#include "platform/win32/Files.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Text.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// Bytes handed to libsndfile and to the file layer per read or write: large enough to keep the calls few,
// small enough that memory does not grow with a file's length.
constexpr std::size_t kBlockBytes = 256 * 1024;

struct SndFileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
using SndFile = std::unique_ptr<SNDFILE, SndFileCloser>;

// Opens a file for reading through libsndfile; `info` is zeroed first. Null on failure.
SndFile OpenSound(const CString& path, SF_INFO& info) {
    info = SF_INFO{};
    const int size = WideCharToMultiByte(CP_ACP, 0, path.GetString(), -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return nullptr;
    std::vector<char> narrow(static_cast<std::size_t>(size));
    if (WideCharToMultiByte(CP_ACP, 0, path.GetString(), -1, narrow.data(), size, nullptr, nullptr) != size)
        return nullptr;
    SndFile file(sf_open(narrow.data(), SFM_READ, &info));
    if (file && (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0)) return nullptr;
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

class ScopedFile {
public:
    explicit ScopedFile(HANDLE h) : m_h(h) {}
    ~ScopedFile() { Close(); }
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    bool Valid() const { return m_h != INVALID_HANDLE_VALUE && m_h != nullptr; }
    HANDLE Get() const { return m_h; }
    void Close() {
        if (Valid()) CloseHandle(m_h);
        m_h = nullptr;
    }

private:
    HANDLE m_h;
};

void Send(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wnd) SendMessageW(wnd->m_hWnd, message, wParam, lParam);
}

void SendProgress(CWnd* wnd, DWORD whole, DWORD done) {
    Send(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(whole), static_cast<LPARAM>(done));
}

// The pause between blocks gives a host's window a turn; with no window there is nobody to give it to.
void PauseForHost(CWnd* wnd) {
    HostTurn::Give(wnd);
}

void SendAborted(CWnd* wnd) {
    Send(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

}  // namespace

CImportWave::CImportWave() : dwReserved4(0), dwReserved5(0) { m_dwAudioFormat = AF_WAV; }

CImportWave::~CImportWave() = default;

int CImportWave::OpenFile(CString path, CSoundFileInfo* info) {
    if (!info) return 0;
    SF_INFO sf;
    if (!OpenSound(path, sf)) return 0;

    const unsigned long long frames = static_cast<unsigned long long>(sf.frames);
    const DWORD channels = static_cast<DWORD>(sf.channels);
    const DWORD rate = static_cast<DWORD>(sf.samplerate);
    const DWORD frameBytes = channels * static_cast<DWORD>(BytesPerStoredSample(sf.format));
    info->dwAudioFormat = AF_WAV;
    info->wfx.wFormatTag = WAVE_FORMAT_PCM;
    info->wfx.nChannels = static_cast<WORD>(channels);
    info->wfx.nSamplesPerSec = rate;
    info->wfx.nBlockAlign = static_cast<WORD>(frameBytes);
    info->wfx.nAvgBytesPerSec = frameBytes * rate;
    info->wfx.wBitsPerSample = static_cast<WORD>(static_cast<double>(frameBytes) / channels * 8);
    info->wChannels = static_cast<WORD>(channels);
    info->wSampleRate = static_cast<WORD>(rate);
    info->dwFrames = static_cast<DWORD>(frames);
    info->dwDuration = static_cast<DWORD>(frames / rate);
    info->dwReserved2 = 0;
    info->dwDataSize = static_cast<DWORD>(frames * frameBytes);
    return 1;
}

int CImportWave::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int) {
    if (!info) return 0;
    info->ReleaseData();
    SF_INFO sf;
    SndFile input = OpenSound(info->strFilePath, sf);
    if (!input) return 0;
    // Track files go into the temporary folder and nowhere else.
    if (info->strTempFolder.IsEmpty()) return 0;
    sf_seek(input.get(), 0, SEEK_SET);

    const sf_count_t frames = sf.frames;
    const DWORD channels = static_cast<DWORD>(sf.channels);
    const DWORD frameBytes = channels * 2;
    SendProgress(wnd, static_cast<DWORD>(frames), 0);

    const sf_count_t chunkFrames = static_cast<sf_count_t>(sf.samplerate) * 10;
    const sf_count_t blockFrames = std::max<sf_count_t>(1, std::min<sf_count_t>(chunkFrames, kBlockBytes / frameBytes));
    std::vector<short> block;
    if (!info->pTrackList) info->pTrackList = new (std::nothrow) CTrackList();
    try {
        block.assign(static_cast<std::size_t>(blockFrames) * channels, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!info->pTrackList) return 0;

    sf_count_t done = 0;
    bool failed = false;
    while (done < frames) {
        const sf_count_t chunk = std::min(frames - done, chunkFrames);
        if (StopRequested()) {
            SendAborted(wnd);
            return 0;
        }
        PauseForHost(wnd);
        std::unique_ptr<CTrack> track;
        try {
            track = std::make_unique<CTrack>(info, MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp"));
        } catch (const std::bad_alloc&) {
            failed = true;
            break;
        }
        ScopedFile out(CreateFileW(track->strFileName, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_ARCHIVE, nullptr));
        if (!out.Valid()) {
            failed = true;
            break;
        }
        // Read the chunk a block at a time; a short read means the file holds no more than that.
        sf_count_t got = 0;
        while (got < chunk) {
            const sf_count_t want = std::min(chunk - got, blockFrames);
            const sf_count_t n = sf_readf_short(input.get(), block.data(), want);
            if (n <= 0) break;
            const DWORD bytes = static_cast<DWORD>(n) * frameBytes;
            DWORD written = 0;
            if (!WriteFile(out.Get(), block.data(), bytes, &written, nullptr) || written != bytes) {
                failed = true;
                break;
            }
            got += n;
            if (n < want) break;
        }
        out.Close();
        if (failed || got == 0) {
            // Nothing of use was written: the file goes and no track claims frames it does not have.
            DeleteFileW(track->strFileName);
            break;
        }
        track->dwChannels = channels;
        track->dwFrames = static_cast<DWORD>(got);
        track->dwFileFrames = static_cast<DWORD>(got);
        track->dwSampleRate = static_cast<DWORD>(sf.samplerate);
        track->dwDataOffset = 0;
        info->pTrackList->Add(track.release());
        done += got;
        SendProgress(wnd, static_cast<DWORD>(frames), static_cast<DWORD>(done));
        if (got < chunk) break;
    }
    input.reset();
    SendProgress(wnd, static_cast<DWORD>(frames), static_cast<DWORD>(frames));
    return !failed && done == frames ? 1 : 0;
}

CImportWave::SaveRoute CImportWave::ChooseSaveRoute(const CSoundFileInfo& src, const CSoundFileInfo& dst) {
    if (dst.wSampleRate == src.wSampleRate && dst.wChannels == src.wChannels &&
        dst.wfx.wBitsPerSample == src.wfx.wBitsPerSample)
        return SaveRoute::Direct;
    if (src.dwAudioFormat == dst.dwAudioFormat) return SaveRoute::Resample;
    return SaveRoute::WriteAndConvert;
}

int CImportWave::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    if (!src || !dst || !dst->pTrackList || !dst->pTrackList->GetFirst()) return 0;
    const DWORD progressScale = dst->dwFrames + 1;
    int result = 0;
    switch (ChooseSaveRoute(*src, *dst)) {
    case SaveRoute::Direct: result = WriteTracks(dst, dst->strFilePath, wnd, progressScale); break;
    case SaveRoute::Resample: result = SaveResampled(src, dst, wnd, progressScale); break;
    case SaveRoute::WriteAndConvert: result = SaveConverted(src, dst, wnd, progressScale); break;
    }
    if (result != 1) return result;
    SendProgress(wnd, progressScale, progressScale);
    return 1;
}

int CImportWave::WriteTracks(CSoundFileInfo* dst, const CString& path, CWnd* wnd, DWORD progressScale) {
    CTrackList* list = dst->pTrackList;
    const DWORD channels = dst->wChannels;
    if (!list || !list->GetFirst() || channels == 0 || dst->wSampleRate == 0) return 0;
    // Every track is read in the file's frame layout, so each must have its channel count.
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        if (t->dwChannels != channels) return 0;
    // The record keeps only the low 16 bits of the rate; the tracks know a higher one in full.
    DWORD rate = dst->wSampleRate;
    const DWORD trackRate = list->GetFirst()->dwSampleRate;
    if (trackRate > 0xFFFF && (trackRate & 0xFFFF) == rate) rate = trackRate;

    const DWORD blockAlign = channels * 2;
    WAVEFORMATEX wfx{};
    wfx.wFormatTag = WAVE_FORMAT_PCM;
    wfx.nChannels = static_cast<WORD>(channels);
    wfx.nSamplesPerSec = rate;
    wfx.nBlockAlign = static_cast<WORD>(blockAlign);
    wfx.nAvgBytesPerSec = blockAlign * rate;
    wfx.wBitsPerSample = 16;
    std::vector<BYTE> buffer;
    const DWORD blockFrames = std::max<DWORD>(1, static_cast<DWORD>(kBlockBytes / blockAlign));
    try {
        buffer.resize(static_cast<std::size_t>(blockFrames) * blockAlign);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!WriteWaveInit(path, &wfx, 1)) return 0;
    SendProgress(wnd, dst->dwFrames, 0);

    DWORD done = 0;
    for (CTrack* t = list->GetFirst(); t; t = t->pNext) {
        if (StopRequested()) {
            WriteWaveAbandon();
            SendAborted(wnd);
            return 0;
        }
        PauseForHost(wnd);
        const bool hadHandle = t->hReadFile != nullptr;
        bool ok = true;
        for (DWORD position = 0; ok && position < t->dwFrames;) {
            const DWORD want = std::min(blockFrames, t->dwFrames - position);
            t->Get16PCMSamples(buffer.data(), position, want);
            ok = WriteWaveData(buffer.data(), want * blockAlign) != 0;
            position += want;
        }
        // A long list must not keep a file open per track once the save has read it.
        if (!hadHandle && t->hReadFile) {
            CloseHandle(t->hReadFile);
            t->hReadFile = nullptr;
        }
        if (!ok) {
            WriteWaveAbandon();
            return 0;
        }
        done += t->dwFrames;
        SendProgress(wnd, progressScale, done);
    }
    WriteWaveClose(dst, 1);
    return 1;
}

