#include "platform/filters/OggFilter.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <thread>

#include "platform/dshow/FilterClsids.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/CString.h"
#include "platform/win32/Files.h"
#include "platform/win32/WorkerThreads.h"

namespace filters {

namespace {
// A file with more holes in a row than this is taken as ending there.
constexpr int kMaxHolesInARow = 1024;
// Chunks of the threaded decode, and the least number of them that makes threads worth their start.
constexpr long kChunkSeconds = 4;
constexpr long long kMinChunks = 3;
constexpr unsigned kMaxWorkers = 4;
// Below any rate Vorbis codes at (its floor is some kbit/s): a length that would need less is not believed.
constexpr double kMinBitsPerSecond = 500.0;
}  // namespace

COggFilter::COggFilter() : CPcmFileSource(CLSID_TamOggFilter) {}

COggFilter::~COggFilter() {
    // The streaming thread has ended: the filter was stopped before its last reference went.
    if (m_bOpen) ov_clear(&m_vf);
}

HRESULT COggFilter::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IOggInfo) return GetInterface(static_cast<IOggInfo*>(this), out);
    return CPcmFileSource::NonDelegatingQueryInterface(riid, out);
}

HRESULT COggFilter::OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) {
    const std::string narrow = win32::Utf16ToUtf8(path);
    if (!IsRegularFileW(CString(path))) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    const int err = ov_fopen(narrow.c_str(), &m_vf);
    if (err != 0) {
        // ov_fopen leaves nothing open when it fails.
        return err == OV_EREAD && ::access(narrow.c_str(), R_OK) != 0 ? HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
                                                                      : VFW_E_INVALID_FILE_FORMAT;
    }
    m_bOpen = true;
    const vorbis_info* vi = ov_info(&m_vf, 0);
    if (!vi || vi->channels <= 0 || vi->channels > 255 || vi->rate <= 0 || vi->rate > 0xFFFF) {
        ov_clear(&m_vf);
        m_bOpen = false;
        return VFW_E_UNSUPPORTED_STREAM;
    }
    *wfx = riff::PcmWaveFormat(static_cast<WORD>(vi->channels), static_cast<DWORD>(vi->rate), 16);

    m_info = OggInfo{};
    m_info.wChannels = wfx->nChannels;
    m_info.wSampleRate = static_cast<WORD>(vi->rate);
    // The stream's nominal rate when it gives one, else the file's average.
    long bitRate = vi->bitrate_nominal > 0 ? vi->bitrate_nominal : ov_bitrate(&m_vf, -1);
    m_info.nBitRate = bitRate > 0 && bitRate < 0x7FFFFFFF ? static_cast<LONG>(bitRate) : 0;
    // The length comes from the last page's granule position. One that no stream of this file's size can
    // reach (below kMinBitsPerSecond) is a lie: the file then has no duration and decodes on one thread.
    const double seconds = ov_time_total(&m_vf, -1);
    const long long fileBytes = ov_raw_total(&m_vf, -1);
    const bool believable = std::isfinite(seconds) && seconds > 0 && fileBytes > 0 &&
                            seconds <= static_cast<double>(fileBytes) * 8.0 / kMinBitsPerSecond;
    m_info.dDurationMs = believable ? seconds * 1000.0 : 0.0;
    // After the open, libvorbisfile reads nothing of a file whose streams are multiplexed (two logical
    // streams at once, as ffmpeg writes them) until it is seeked: the first run seeks to the start as well.
    m_bAtStart = false;
    m_path = narrow;
    const long long total = ov_pcm_total(&m_vf, -1);
    if (believable && ov_seekable(&m_vf) && ov_streams(&m_vf) == 1 && total > kMinChunks * kChunkSeconds * vi->rate)
        m_llChunkedFrames = total;
    return S_OK;
}

HRESULT COggFilter::GetOggInfo(OggInfo* info) {
    if (!info) return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(StateLock());
    if (!m_bOpen) return E_UNEXPECTED;
    *info = m_info;
    return S_OK;
}

HRESULT COggFilter::Rewind() {
    m_bEnded = false;
    m_pChunks.reset();
    if (m_llChunkedFrames > 0) {
        const unsigned cores = CapWorkerThreads(std::thread::hardware_concurrency());
        const int workers = static_cast<int>(std::clamp(cores > 1 ? cores - 1 : 1u, 1u, kMaxWorkers));
        const WAVEFORMATEX& wfx = OutputFormat();
        try {
            m_pChunks = std::make_unique<COggChunkDecoder>(
                m_path, m_llChunkedFrames, wfx.nChannels, static_cast<long>(wfx.nSamplesPerSec),
                static_cast<long long>(kChunkSeconds) * wfx.nSamplesPerSec, workers);
        } catch (const std::exception&) {
            // Without threads the file is decoded on the streaming thread.
            m_pChunks.reset();
        }
        if (m_pChunks) return S_OK;
    }
    if (m_bAtStart) return S_OK;
    if (ov_raw_seek(&m_vf, 0) != 0) return E_FAIL;
    m_bAtStart = true;
    return S_OK;
}

void COggFilter::EndStreaming() { m_pChunks.reset(); }

HRESULT COggFilter::Decode(BYTE* buffer, LONG size, LONG* written) {
    *written = 0;
    if (m_bEnded) return S_FALSE;
    if (m_pChunks) return m_pChunks->Read(buffer, size, written, [this] { return StopRequested(); });
    m_bAtStart = false;
    const WAVEFORMATEX& wfx = OutputFormat();
    int holes = 0;
    while (*written < size) {
        if (StopRequested()) return S_FALSE;
        int link = 0;
        char* at = reinterpret_cast<char*>(buffer + *written);
        const long got = ov_read(&m_vf, at, static_cast<int>(size - *written), 0, 2, 1, &link);
        if (got == OV_HOLE) {
            if (++holes > kMaxHolesInARow) break;
            continue;
        }
        if (got <= 0) break;  // the end, or damage past which there is nothing to read
        holes = 0;
        const vorbis_info* vi = ov_info(&m_vf, link);
        if (!vi || vi->channels != wfx.nChannels || vi->rate != static_cast<long>(wfx.nSamplesPerSec)) break;
        *written += static_cast<LONG>(got);
    }
    if (*written < size) {
        m_bEnded = true;
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace filters
