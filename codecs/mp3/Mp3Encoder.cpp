// CImportMp3's encoding: tracks (SaveFile) or a WAV file (EncodeFile) are handed chunk by chunk to the
// Blade-style encoder library, and the compressed bytes reach the output file through a 128 KiB staging
// buffer. The output is written under a temporary name beside the target and renamed over it only when the
// whole file is complete, so a failed or stopped encode leaves whatever stood at the target untouched.
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "codecs/mp3/ImportMp3.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Files.h"
#include "platform/win32/Library.h"
#include "platform/win32/Text.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

void Post(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wnd) PostMessageW(wnd->m_hWnd, message, wParam, lParam);
}

// Folder part of a path ("." when it has none).
CString FolderOf(const CString& path) {
    const int slash = path.ReverseFind(u'/');
    if (slash < 0) return CString(u".");
    if (slash == 0) return CString(u"/");
    return path.Left(slash);
}

// The output file with its staging buffer. Written under a temporary name; Commit renames it over the
// target. Whatever is not committed is deleted when the object goes.
class Mp3Output {
public:
    explicit Mp3Output(const CString& target)
        : m_target(target), m_temporary(MakeUniqueFileName(FolderOf(target), u"mp3part", u"tmp")) {}
    ~Mp3Output() {
        Close();
        if (!m_committed) DeleteFileW(m_temporary);
    }
    Mp3Output(const Mp3Output&) = delete;
    Mp3Output& operator=(const Mp3Output&) = delete;

    bool Create() {
        m_file = CreateFileW(m_temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_ARCHIVE, nullptr);
        if (m_file == INVALID_HANDLE_VALUE) m_file = nullptr;
        m_staging.assign(CImportMp3::kStagingSize, 0);
        m_fill = 0;
        return m_file != nullptr;
    }

    // Appends n encoded bytes; a full staging buffer is written as one block.
    bool Append(const BYTE* bytes, DWORD n) {
        const DWORD size = CImportMp3::kStagingSize;
        while (n > 0) {
            if (m_fill + n < size) {
                std::memcpy(m_staging.data() + m_fill, bytes, n);
                m_fill += n;
                return true;
            }
            const DWORD part = size - m_fill;
            std::memcpy(m_staging.data() + m_fill, bytes, part);
            if (!Write(m_staging.data(), size)) return false;
            m_fill = 0;
            bytes += part;
            n -= part;
        }
        return true;
    }

    // Writes what the staging buffer still holds and closes the file.
    bool Finish() {
        const bool ok = m_fill == 0 || Write(m_staging.data(), m_fill);
        m_fill = 0;
        m_staging.clear();
        m_staging.shrink_to_fit();
        return Close() && ok;
    }

    const CString& TemporaryPath() const { return m_temporary; }

    // Puts the finished file in place of the target.
    bool Commit() {
        m_committed = MoveFileExW(m_temporary, m_target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) != 0;
        return m_committed;
    }

private:
    bool Write(const BYTE* bytes, DWORD n) {
        DWORD written = 0;
        return m_file && WriteFile(m_file, bytes, n, &written, nullptr) && written == n;
    }
    bool Close() {
        if (!m_file) return true;
        const bool ok = CloseHandle(m_file) != 0;
        m_file = nullptr;
        return ok;
    }

    CString m_target;
    CString m_temporary;
    HANDLE m_file = nullptr;
    std::vector<BYTE> m_staging;
    DWORD m_fill = 0;
    bool m_committed = false;
};

// An open encoder stream, ended with beCloseStream on every path.
class EncoderStream {
public:
    EncoderStream(BEINITSTREAM init, BECLOSESTREAM close) : m_init(init), m_close(close) {}
    ~EncoderStream() {
        if (m_open) m_close(m_handle);
    }
    EncoderStream(const EncoderStream&) = delete;
    EncoderStream& operator=(const EncoderStream&) = delete;

    bool Open(DWORD rate, WORD channels, WORD kbps) {
        BE_CONFIG config;
        std::memset(&config, 0, sizeof config);
        config.dwConfig = BE_CONFIG_MP3;
        config.format.mp3.dwSampleRate = rate;
        config.format.mp3.byMode = channels > 1 ? BE_MP3_MODE_STEREO : BE_MP3_MODE_MONO;
        config.format.mp3.wBitrate = kbps;
        config.format.mp3.bPrivate = 0;
        config.format.mp3.bCRC = 0;
        config.format.mp3.bCopyright = 0;
        config.format.mp3.bOriginal = 0;
        m_open = m_init(&config, &m_samplesPerCall, &m_bufferSize, &m_handle) == BE_ERR_SUCCESSFUL &&
                 m_samplesPerCall > 0 && m_bufferSize > 0;
        if (m_open) m_output.assign(m_bufferSize, 0);
        return m_open;
    }

    HBE_STREAM Handle() const { return m_handle; }
    DWORD SamplesPerCall() const { return m_samplesPerCall; }
    BYTE* Output() { return m_output.data(); }

private:
    BEINITSTREAM m_init;
    BECLOSESTREAM m_close;
    bool m_open = false;
    DWORD m_samplesPerCall = 0;
    DWORD m_bufferSize = 0;
    HBE_STREAM m_handle = 0;
    std::vector<BYTE> m_output;
};

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// Copies frames of `inChannels` interleaved samples into the encoder's layout of `outChannels` (1 or 2):
// one output channel takes the first input channel, two take the first two (a single input channel twice).
void MapChannels(const short* in, unsigned inChannels, std::size_t frames, short* out, unsigned outChannels) {
    if (inChannels == outChannels) {
        std::memcpy(out, in, frames * inChannels * sizeof(short));
        return;
    }
    for (std::size_t f = 0; f < frames; ++f) {
        const short* frame = in + f * inChannels;
        out[f * outChannels] = frame[0];
        if (outChannels == 2) out[f * 2 + 1] = inChannels >= 2 ? frame[1] : frame[0];
    }
}

// A bit rate in bit/s as kbit/s: times 0.001 (a single-precision constant), truncated, at most 0xFFFF.
DWORD TruncateKbps(DWORD bitsPerSecond) {
    const double kbps = static_cast<double>(bitsPerSecond) * static_cast<double>(0.001f);
    return kbps >= 65535.0 ? 0xFFFFu : static_cast<DWORD>(kbps);
}

bool CarriesTag(DWORD format) {
    return format == AF_MP3 || format == AF_AAC || format == AF_M4A || format == AF_OGG;
}

}  // namespace

void CImportMp3::LoadEncoder(const CString& name) {
    if (m_hEncoder) return;
    m_hEncoder = LoadLibraryW(name);
    if (!m_hEncoder) return;
    m_beInitStream = reinterpret_cast<BEINITSTREAM>(GetProcAddress(m_hEncoder, "beInitStream"));
    m_beEncodeChunk = reinterpret_cast<BEENCODECHUNK>(GetProcAddress(m_hEncoder, "beEncodeChunk"));
    m_beDeinitStream = reinterpret_cast<BEDEINITSTREAM>(GetProcAddress(m_hEncoder, "beDeinitStream"));
    m_beCloseStream = reinterpret_cast<BECLOSESTREAM>(GetProcAddress(m_hEncoder, "beCloseStream"));
    m_beWriteVBRHeader = reinterpret_cast<BEWRITEVBRHEADER>(GetProcAddress(m_hEncoder, "beWriteVBRHeader"));
    m_beWriteInfoTag = reinterpret_cast<BEWRITEINFOTAG>(GetProcAddress(m_hEncoder, "beWriteInfoTag"));
}

void CImportMp3::UnloadEncoder() {
    if (m_hEncoder) FreeLibrary(m_hEncoder);
    m_hEncoder = nullptr;
    m_beInitStream = nullptr;
    m_beEncodeChunk = nullptr;
    m_beDeinitStream = nullptr;
    m_beCloseStream = nullptr;
    m_beWriteVBRHeader = nullptr;
    m_beWriteInfoTag = nullptr;
}

bool CImportMp3::EncoderAvailable() const {
    return m_hEncoder && m_beInitStream && m_beEncodeChunk && m_beDeinitStream && m_beCloseStream;
}

int CImportMp3::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    if (!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() <= 0) return 0;
    // A source without channels has no layout to read the tracks in.
    if (src->wChannels == 0) return 0;
    if (!EncoderAvailable()) return 0;
    for (CTrack* t = dst->pTrackList->GetFirst(); t; t = t->pNext)
        if (t->dwChannels == 0) return 0;

    const unsigned outChannels = dst->wChannels > 1 ? 2 : 1;
    EncoderStream stream(m_beInitStream, m_beCloseStream);
    if (!stream.Open(dst->wSampleRate, dst->wChannels, static_cast<WORD>(std::min<DWORD>(dst->dwBitRate, 0xFFFF)))) return 0;

    Mp3Output output(dst->strFilePath);
    if (!output.Create()) return 0;
    const DWORD total = dst->dwFrames;
    Post(wnd, WM_IMPORT_PROGRESS, total, 0);

    DWORD framesEncoded = 0;
    if (total != 0) {
        std::vector<short> read;
        std::vector<short> mapped;
        for (CTrack* track = dst->pTrackList->GetFirst(); track; track = track->pNext) {
            const unsigned inChannels = track->dwChannels;
            // Frames of the track per encoder call: the call takes samplesPerCall samples of the source's
            // layout (twice as many once a single channel is doubled).
            const DWORD chunkFrames = std::max<DWORD>(1, stream.SamplesPerCall() / inChannels);
            // The track is read a few seconds at a time, so memory does not grow with its length.
            const DWORD blockChunks = std::max<DWORD>(1, std::max<DWORD>(track->dwSampleRate, 8000) * 5 / chunkFrames);
            const DWORD blockFrames = chunkFrames * blockChunks;
            read.assign(static_cast<std::size_t>(blockFrames) * inChannels, 0);
            mapped.assign(static_cast<std::size_t>(blockFrames) * outChannels, 0);

            const DWORD frames = track->dwFrames;
            for (DWORD start = 0; start < frames;) {
                if (StopRequested()) return 0;
                const DWORD want = std::min(blockFrames, frames - start);
                track->Get16PCMSamples(reinterpret_cast<BYTE*>(read.data()), start, want);
                MapChannels(read.data(), inChannels, want, mapped.data(), outChannels);
                for (DWORD done = 0; done < want;) {
                    if (StopRequested()) return 0;
                    const DWORD count = std::min(chunkFrames, want - done);
                    DWORD produced = 0;
                    if (m_beEncodeChunk(stream.Handle(), count * outChannels, mapped.data() + done * outChannels,
                                        stream.Output(), &produced) != BE_ERR_SUCCESSFUL)
                        return 0;
                    if (!output.Append(stream.Output(), produced)) return 0;
                    done += count;
                    framesEncoded += count;
                    Post(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(total) + 1, framesEncoded);
                }
                start += want;
            }
            if (framesEncoded >= total) break;
        }
    }

    DWORD produced = 0;
    if (m_beDeinitStream(stream.Handle(), stream.Output(), &produced) != BE_ERR_SUCCESSFUL) return 0;
    if (!output.Append(stream.Output(), produced) || !output.Finish()) return 0;

    if (CarriesTag(src->dwAudioFormat)) {
        auto tag = std::make_unique<CTamID3Tag>();
        tag->LoadMp3(src->strFilePath);
        tag->SaveMp3(output.TemporaryPath(), 1);
    }
    if (!output.Commit()) return 0;
    Post(wnd, WM_IMPORT_PROGRESS, total, total);
    return 1;
}

int CImportMp3::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    if (!dst || !EncoderAvailable()) return 0;
    const WORD kbps = static_cast<WORD>(TruncateKbps(dst->dwBitRate));

    SF_INFO sfinfo;
    std::memset(&sfinfo, 0, sizeof sfinfo);
    const int fd = OpenRegularFileW(wavPath);
    std::unique_ptr<SNDFILE, SndfileCloser> sound(fd < 0 ? nullptr : sf_open_fd(fd, SFM_READ, &sfinfo, SF_TRUE));
    if (!sound || sfinfo.channels <= 0 || sfinfo.samplerate <= 0) return 0;
    sf_seek(sound.get(), 0, SEEK_SET);

    const DWORD rate = dst->wSampleRate != 0 ? dst->wSampleRate : static_cast<DWORD>(sfinfo.samplerate);
    const unsigned outChannels = dst->wChannels > 1 ? 2 : 1;
    const auto inChannels = static_cast<unsigned>(sfinfo.channels);
    EncoderStream stream(m_beInitStream, m_beCloseStream);
    if (!stream.Open(rate, dst->wChannels, kbps)) return 0;

    Mp3Output output(dst->strFilePath);
    if (!output.Create()) return 0;
    Post(wnd, WM_CONVERT_PROGRESS, 1000, 0);

    // Five seconds of the file per read.
    const std::size_t itemsPerRead = static_cast<std::size_t>(inChannels) * static_cast<std::size_t>(sfinfo.samplerate) * 5;
    std::vector<short> read(itemsPerRead, 0);
    std::vector<short> mapped(itemsPerRead / inChannels * outChannels + outChannels, 0);
    const DWORD callFrames = std::max<DWORD>(1, stream.SamplesPerCall() / outChannels);
    const sf_count_t frameCount = sfinfo.frames;
    sf_count_t framesDone = 0;

    while (frameCount > 0 && framesDone < frameCount) {
        if (StopRequested()) {
            Post(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
            return 0;
        }
        sf_count_t got = 0;
        {
            win32::CriticalSectionLock lock(m_csLock);
            got = sf_read_short(sound.get(), read.data(), static_cast<sf_count_t>(itemsPerRead));
        }
        HostTurn::Give(wnd);
        // A file that ends before the frame count its header gave (truncated, damaged): the encode fails
        // instead of asking for the missing frames again and again.
        const sf_count_t gotFrames = got > 0 ? got / inChannels : 0;
        if (gotFrames <= 0) return 0;
        MapChannels(read.data(), inChannels, static_cast<std::size_t>(gotFrames), mapped.data(), outChannels);

        for (sf_count_t position = 0; position < gotFrames;) {
            if (StopRequested()) return 0;
            win32::CriticalSectionLock lock(m_csLock);
            const auto count = static_cast<DWORD>(std::min<sf_count_t>(callFrames, gotFrames - position));
            DWORD produced = 0;
            if (m_beEncodeChunk(stream.Handle(), count * outChannels, mapped.data() + position * outChannels,
                                stream.Output(), &produced) != BE_ERR_SUCCESSFUL)
                return 0;
            if (!output.Append(stream.Output(), produced)) return 0;
            position += count;
        }
        framesDone += gotFrames;
        if (wnd && !StopRequested()) {
            const double share = static_cast<double>(framesDone) / static_cast<double>(frameCount);
            Post(wnd, WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(share * 1000.0));
        }
    }

    {
        win32::CriticalSectionLock lock(m_csLock);
        sound.reset();
        DWORD produced = 0;
        if (m_beDeinitStream(stream.Handle(), stream.Output(), &produced) != BE_ERR_SUCCESSFUL) return 0;
        if (!output.Append(stream.Output(), produced) || !output.Finish()) return 0;
    }
    if (!output.Commit()) return 0;
    Post(wnd, WM_CONVERT_PROGRESS, 1000, 1000);
    return 1;
}

int CImportMp3::ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    if (!src) return 0;
    return EncodeFile(src->strWavePath, dst, wnd, value);
}
