#include "platform/filters/OggFilter.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/dshow/FilterClsids.h"
#include "platform/filters/OggLinkConverter.h"
#include "platform/filters/VorbisChannels.h"
#include "platform/riff/LittleEndian.h"
#include "platform/riff/RiffHeader.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/CString.h"
#include "platform/win32/Files.h"
#include "platform/win32/Processors.h"
#include "platform/win32/ScopeGuard.h"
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
// The highest sample rate taken, the top of what audio is recorded at. It bounds the chunks of the threaded
// decode (a few seconds of every channel) as the 16-bit rates once did.
constexpr long kMaxRate = 192000;
// Bytes read at a time from a link that is converted.
constexpr int kLinkBlock = 1 << 16;

std::atomic<IOggLinkConverter*> g_linkConverter{nullptr};

// A new empty file in the system's temporary folder, removed when this goes.
class CTemporaryFile {
public:
    CTemporaryFile() {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
        if (error) return;
        std::string pattern = (folder / "sonvey-ogg-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) return;
        ::close(fd);
        m_path = pattern;
    }
    ~CTemporaryFile() {
        if (!m_path.empty()) ::unlink(m_path.c_str());
    }
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;

    bool Made() const { return !m_path.empty(); }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

}  // namespace

void SetOggLinkConverter(IOggLinkConverter* converter) { g_linkConverter.store(converter); }

IOggLinkConverter* OggLinkConverter() { return g_linkConverter.load(); }

COggFilter::COggFilter() : CPcmFileSource(CLSID_TamOggFilter) {}

COggFilter::~COggFilter() {
    // The streaming thread has ended: the filter was stopped before its last reference went.
    CloseConverted();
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
    // Rates up to kMaxRate: the information record keeps their low 16 bits, the output's format the whole.
    if (!vi || vi->channels <= 0 || vi->channels > 255 || vi->rate <= 0 || vi->rate > kMaxRate) {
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
    CloseConverted();
    m_carry.clear();
    if (m_llChunkedFrames > 0) {
        // The processors the process may run on (its affinity mask and CPU quota), not the machine's.
        const unsigned cores = CapWorkerThreads(win32::ProcessorsAvailable());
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

void COggFilter::EndStreaming() {
    m_pChunks.reset();
    CloseConverted();
}

void COggFilter::CloseConverted() {
    if (m_pConverted) std::fclose(m_pConverted);
    m_pConverted = nullptr;
    m_llConvertedLeft = 0;
}

long COggFilter::ReadPcm(BYTE* buffer, int size, int* link) {
    int holes = 0;
    while (!StopRequested()) {
        const long got = ov_read(&m_vf, reinterpret_cast<char*>(buffer), size, 0, 2, 1, link);
        if (got == OV_HOLE) {
            if (++holes > kMaxHolesInARow) return 0;
            continue;
        }
        if (got <= 0) return 0;  // the end, or damage past which there is nothing to read
        // Every later step (the output, a converted link's channel step) takes WAVE order.
        const vorbis_info* vi = ov_info(&m_vf, *link);
        if (vi) VorbisToWaveOrder(buffer, static_cast<std::size_t>(got), vi->channels);
        return got;
    }
    return 0;
}

bool COggFilter::ConvertLink(const BYTE* pcm, long bytes, int link) {
    IOggLinkConverter* converter = OggLinkConverter();
    const vorbis_info* vi = ov_info(&m_vf, link);
    if (!converter || !vi || vi->channels <= 0 || vi->channels > 255 || vi->rate <= 0 || vi->rate > kMaxRate)
        return false;
    CTemporaryFile input, output, scratch;
    if (!input.Made() || !output.Made() || !scratch.Made()) return false;

    // The link as it is, behind a header whose sizes are set once its length is known.
    std::FILE* in = std::fopen(input.Path().c_str(), "wb");
    if (!in) return false;
    ScopeGuard closeInput([&in] {
        if (in) std::fclose(in);
    });
    const WAVEFORMATEX linkFormat =
        riff::PcmWaveFormat(static_cast<WORD>(vi->channels), static_cast<DWORD>(vi->rate), 16);
    const auto blank = riff::CanonicalHeader(linkFormat, 0, 0);
    bool ok = std::fwrite(blank.data(), 1, blank.size(), in) == blank.size() &&
              std::fwrite(pcm, 1, static_cast<std::size_t>(bytes), in) == static_cast<std::size_t>(bytes);
    unsigned long long data = static_cast<unsigned long long>(bytes);
    std::vector<BYTE> block(kLinkBlock);
    while (ok) {
        int next = link;
        const long got = ReadPcm(block.data(), kLinkBlock, &next);
        if (got <= 0) break;
        if (next != link) {
            m_carry.assign(block.data(), block.data() + got);
            m_nCarryLink = next;
            break;
        }
        ok = std::fwrite(block.data(), 1, static_cast<std::size_t>(got), in) == static_cast<std::size_t>(got);
        data += static_cast<unsigned long long>(got);
    }
    ok = ok && data <= riff::kMaxDataBytes;
    if (ok) {
        const auto header =
            riff::CanonicalHeader(linkFormat, static_cast<DWORD>(riff::RiffSizeFor(data)), static_cast<DWORD>(data));
        ok = std::fseek(in, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), in) == header.size();
    }
    ok = std::fclose(in) == 0 && ok;
    in = nullptr;
    if (!ok || StopRequested()) return false;

    const WAVEFORMATEX& wfx = OutputFormat();
    if (FAILED(converter->ConvertLink(input.Path(), linkFormat.nChannels, output.Path(), scratch.Path(),
                                      wfx.nSamplesPerSec, wfx.nChannels)))
        return false;
    // The converted link is read from its open stream; its name goes with `output`.
    std::FILE* converted = std::fopen(output.Path().c_str(), "rb");
    if (!converted) return false;
    BYTE header[44];
    if (std::fread(header, 1, sizeof header, converted) != sizeof header || std::memcmp(header, "RIFF", 4) != 0 ||
        std::memcmp(header + 36, "data", 4) != 0 || riff::GetLE16(header + 22) != wfx.nChannels ||
        riff::GetLE32(header + 24) != wfx.nSamplesPerSec || riff::GetLE16(header + 34) != 16) {
        std::fclose(converted);
        return false;
    }
    m_pConverted = converted;
    m_llConvertedLeft = riff::GetLE32(header + 40);
    return true;
}

HRESULT COggFilter::Decode(BYTE* buffer, LONG size, LONG* written) {
    *written = 0;
    if (m_bEnded) return S_FALSE;
    if (m_pChunks) return m_pChunks->Read(buffer, size, written, [this] { return StopRequested(); });
    m_bAtStart = false;
    const WAVEFORMATEX& wfx = OutputFormat();
    while (*written < size) {
        if (StopRequested()) return S_FALSE;
        BYTE* at = buffer + *written;
        const LONG room = size - *written;
        if (m_pConverted) {
            const auto want = static_cast<std::size_t>(std::min<unsigned long long>(m_llConvertedLeft, room));
            const std::size_t got = std::fread(at, 1, want, m_pConverted);
            *written += static_cast<LONG>(got);
            m_llConvertedLeft -= got;
            if (got < want || m_llConvertedLeft == 0) CloseConverted();
            continue;
        }
        // The next PCM: what was read past a converted link, else the file's.
        std::vector<BYTE> carried;
        const BYTE* pcm = at;
        long got = 0;
        int link = 0;
        if (!m_carry.empty()) {
            carried.swap(m_carry);
            pcm = carried.data();
            got = static_cast<long>(carried.size());
            link = m_nCarryLink;
        } else {
            got = ReadPcm(at, room, &link);
            if (got <= 0) break;
        }
        const vorbis_info* vi = ov_info(&m_vf, link);
        if (!vi) break;
        if (vi->channels == wfx.nChannels && vi->rate == static_cast<long>(wfx.nSamplesPerSec)) {
            if (pcm != at) {
                const long n = std::min<long>(got, room);
                std::memcpy(at, pcm, static_cast<std::size_t>(n));
                if (n < got) {
                    m_carry.assign(pcm + n, pcm + got);
                    m_nCarryLink = link;
                }
                got = n;
            }
            *written += static_cast<LONG>(got);
            continue;
        }
        // A link of another format: given converted, or the audio ends before it.
        if (!ConvertLink(pcm, got, link)) break;
    }
    if (*written < size) {
        m_bEnded = true;
        return S_FALSE;
    }
    return S_OK;
}

}  // namespace filters
