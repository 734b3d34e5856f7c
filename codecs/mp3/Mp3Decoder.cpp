// CImportMp3's decoding: the stream decoder (libmad on as many threads as the machine gives) delivers each
// frame rounded to 16 bits, which is either collected into 100-second tracks (GetPCMData) or written into
// one WAV file (the conversions). A stream whose Info frame records the encoder's delay and padding is
// decoded gapless: the Info frame is skipped, and the delay (with the decoder's own) and the padding are
// trimmed, so that the samples come out as they went into the encoder.
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "codecs/base/TrackFileBridge.h"
#include "codecs/base/WaveWriter.h"
#include "codecs/mp3/ImportMp3.h"
#include "codecs/mp3/Mp3StreamDecoder.h"
#include "platform/riff/WaveFormat.h"
#include "platform/tag/MpegHeader.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// ConvertToWaveStepped's progress: the step counter and the next step index, shared by every run.
std::atomic<int> g_stepCounter{0};
std::atomic<int> g_nextStepIndex{1};

// Truncates a non-negative floating-point value to 32 bits, saturating instead of overflowing.
DWORD TruncateToDword(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(value);
}

// Writes samples as 16-bit little-endian bytes through the writer: straight from the decoded block on a
// little-endian machine, through `scratch` otherwise.
bool WriteSamples(CWaveWriter& writer, const std::int16_t* samples, std::size_t count,
                  std::vector<unsigned char>& scratch) {
    if (count == 0) return true;
    if constexpr (std::endian::native == std::endian::little) {
        return writer.WriteWaveData(samples, static_cast<DWORD>(count * 2)) != 0;
    } else {
        scratch.resize(count * 2);
        for (std::size_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::uint16_t>(samples[i]);
            scratch[2 * i] = static_cast<unsigned char>(u & 0xFF);
            scratch[2 * i + 1] = static_cast<unsigned char>(u >> 8);
        }
        return writer.WriteWaveData(scratch.data(), static_cast<DWORD>(scratch.size())) != 0;
    }
}

// Offset past the ID3v2 tags at the start of a file, for a file in which no MPEG stream start was found.
std::uint64_t PastLeadingTags(HANDLE file, std::uint64_t fileSize) {
    std::uint64_t at = 0;
    while (true) {
        unsigned char head[10];
        DWORD got = 0;
        LONG high = static_cast<LONG>(at >> 32);
        if (SetFilePointer(file, static_cast<LONG>(at & 0xFFFFFFFFu), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(file, head, sizeof head, &got, nullptr) || got != sizeof head ||
            std::memcmp(head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
            return at;
        const std::uint64_t size =
            (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) | (std::uint64_t{head[8]} << 7) | head[9];
        const std::uint64_t next = at + 10 + size + ((head[5] & 0x10) ? 10 : 0);
        if (next > fileSize) return at;
        at = next;
    }
}

}  // namespace

std::int16_t CImportMp3::ToPcm16(mad_fixed_t sample) {
    std::int64_t s = static_cast<std::int64_t>(sample) + (1 << (MAD_F_FRACBITS - 16));
    if (s > MAD_F_ONE - 1) s = MAD_F_ONE - 1;
    if (s < -MAD_F_ONE) s = -MAD_F_ONE;
    return static_cast<std::int16_t>(s >> (MAD_F_FRACBITS + 1 - 16));
}

void CImportMp3::RunDecoder(const std::function<bool(const std::int16_t*, std::size_t)>& sink) {
    DecodeContext& c = m_context;
    Mp3StreamDecoder::Options options;
    options.path = c.pInfo->strFilePath;
    options.fileSize = c.dwFileSize;
    options.outChannels = c.pInfo->wChannels;
    options.threads = c.nThreads;
    const tamtag::StreamStart start = tamtag::FindStreamStart(c.pInfo->strFilePath.ToUtf8());
    if (start.found) {
        options.audioStart = start.audioStart;
        options.freeBytes = start.freeBytes;
        // The encoder's delay comes off the start even where the header frame's count is not believed; the
        // padding at the end only where the count says where the end is.
        if (start.gapless) {
            options.skipFrames = static_cast<std::uint64_t>(start.encoderDelay) + tamtag::kDecoderDelay;
            options.keepFrames = tamtag::GaplessSamples(start);
        }
    } else {
        options.audioStart = PastLeadingTags(c.hInput, c.dwFileSize);
    }
    Mp3StreamDecoder decoder(options);
    const auto result = decoder.Run(
        sink, [this](std::uint64_t position) { PostProgress(position); }, c.bStop);
    c.pacer.Flush();
    if (result == Mp3StreamDecoder::Result::kFailed) c.bFailed = true;
}

// Progress at the input offset reached: the share of the file read (paced), or ConvertToWaveStepped's steps
// (every one posted).
void CImportMp3::PostProgress(std::uint64_t position) {
    DecodeContext& c = m_context;
    if (!c.pWnd || position >= c.dwFileSize) return;
    if (c.bStepped) {
        const DWORD kbps = c.pInfo->dwBitRate;
        const DWORD divisor = kbps <= 128 ? 30 : kbps <= 192 ? 60 : kbps <= 320 ? 90 : 30;
        const DWORD v =
            TruncateToDword(static_cast<double>(position) / (static_cast<double>(c.dwFramesPerTrack) + 10.0) * 900.0);
        const int index = g_nextStepIndex.load();
        if (static_cast<long long>(v / divisor) == index && index <= 10) {
            const int step = ++g_stepCounter;
            win32::PostToWindow(c.pWnd, WM_CONVERT_STEP, static_cast<WPARAM>(step), 0);
            ++g_nextStepIndex;
        }
        return;
    }
    const double share = static_cast<double>(position) / (static_cast<double>(c.dwFileSize) + 10.0);
    c.pacer.Reading(c.pWnd, c.nMode == DECODE_TO_TRACKS ? WM_IMPORT_PROGRESS : WM_CONVERT_PROGRESS, 1000,
                    static_cast<LPARAM>(share * 1000.0));
}

void CImportMp3::CloseInput() {
    if (m_context.hInput) {
        CloseHandle(m_context.hInput);
        m_context.hInput = nullptr;
    }
}

// Opens a new track file (the first free wavNN.tmp of the temporary folder) behind a 44-byte header and
// appends its track to the list. A file that cannot be created ends the decode: the run fails.
bool CImportMp3::StartTrack() {
    DecodeContext& c = m_context;
    CSoundFileInfo* info = c.pInfo;
    c.pOpenTrack = CTrackFileBridge::AddTrackFile(info, [&](CTrack& track) {
        track.dwFrames = 0;
        track.dwFileFrames = 0;
        track.dwDataOffset = 44;
        return c.pWriter && c.pWriter->WriteWaveInit(track.strFileName, &info->wfx, 1);
    });
    if (!c.pOpenTrack) {
        c.pWriter.reset();
        c.bFailed = true;
        SONVEY_FAIL(false, "making a track file");
    }
    if (c.onTrackStarted) c.onTrackStarted(*c.pOpenTrack);
    return true;
}

// Closes the open track file, which holds `frames` frames, and completes its track.
void CImportMp3::CompleteTrack(CTrack* track, DWORD frames) {
    DecodeContext& c = m_context;
    c.pWriter->WriteWaveClose(c.pInfo, 0);
    track->dwFrames = frames;
    track->dwFileFrames = frames;
    c.pOpenTrack = nullptr;
}

int CImportMp3::OpenFile(CString path, CSoundFileInfo* info) {
    SONVEY_FAIL_IF(!info || !IsRegularFileW(path), 0, "no record, or the file is no regular file");
    auto tag = std::make_unique<CTamID3Tag>();
    tag->LoadMp3(path);
    const _music_header_t* header = tag->GetMusicHeader();
    if (!header->bValid) {
        info->dwAudioFormat = 0;
        SONVEY_FAIL(0, "no MPEG audio frame in the file");
    }
    info->dwBitRate = static_cast<DWORD>(header->nBitrate / 1000);
    info->wSampleRate = header->wSampleRate;
    info->wChannels = header->wChannels;
    info->dwDuration = header->dwDuration;
    info->dwFrames = static_cast<DWORD>(header->wSampleRate) * header->dwDuration;
    // A gapless stream's length is known to the sample: the frames a decode gives.
    if (const DWORD samples = tag->GetSampleCount(); samples > 0) info->dwFrames = samples;
    info->dwReserved3 = 0;
    info->dwAudioFormat = AF_MP3;
    return info->dwBitRate != 0 && info->wChannels != 0 && info->dwDuration != 0 ? 1 : 0;
}

// Readies the context for a run over info's file: a fresh writer, cleared run state and the input opened.
// False, with nothing left open, when the layout cannot be decoded or the file not opened.
bool CImportMp3::BeginDecode(const CSoundFileInfo& info, bool stepped) {
    DecodeContext& c = m_context;
    c.pWriter = std::make_unique<CWaveWriter>();
    c.bStop = 0;
    c.bFailed = false;
    c.bStepped = stepped;
    c.dwFramesBuffered = 0;
    c.pOpenTrack = nullptr;
    // One or two channels at a known rate are what the output layouts are built from.
    if (info.wChannels < 1 || info.wChannels > 2 || info.wSampleRate == 0) {
        c.pWriter.reset();
        SONVEY_FAIL(false, "the record tells no channel layout or rate");
    }
    HANDLE file = CreateFileW(info.strFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        c.pWriter.reset();
        SONVEY_FAIL(false, "opening the input file");
    }
    c.hInput = file;
    DWORD high = 0;
    const DWORD low = GetFileSize(file, &high);
    c.dwFileSize = (static_cast<std::uint64_t>(high) << 32) | low;
    return true;
}

// Releases the run's buffers and writer (the input is closed already) and reports a stop to the window.
// True when the run ended neither stopped nor failed.
bool CImportMp3::EndDecode(CWnd* wnd) {
    DecodeContext& c = m_context;
    const bool stopped = m_bStop.load() != 0;
    c.pWriter.reset();
    if (stopped) {
        win32::PostToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
        SONVEY_FAIL(false, "stopped on request");
    }
    return !c.bFailed;
}

int CImportMp3::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    // Track files and the decoded WAV file go into the temporary folder; there is none to fall back on.
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), 0, "no temporary folder for the track files");
    if (loadTracks == 0) {
        // Decode into a WAV file of the temporary folder, which an encoder then reads through strWavePath.
        const CString previous = info->strWavePath;
        const CString name = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
        info->strWavePath = name;
        const int result =
            DecodeToWave(info, name, riff::PcmWaveFormat(info->wChannels, info->wSampleRate, 16), wnd, 0, false);
        if (result != 1) info->strWavePath = previous;
        return result;
    }

    SONVEY_FAIL_IF(!BeginDecode(*info, false), 0, "starting the decode");
    DecodeContext& c = m_context;
    info->wfx = riff::PcmWaveFormat(info->wChannels, info->wSampleRate, 16);
    if (!info->pTrackList) info->pTrackList = new CTrackList();

    const unsigned channels = info->wChannels;
    c.dwFramesPerTrack = static_cast<DWORD>(info->wSampleRate) * 100u;
    c.pInfo = info;
    c.pWnd = wnd;
    c.nMode = DECODE_TO_TRACKS;

    win32::PostToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(c.dwFileSize), 0);
    // Frames go into the open track file; a track is complete at 100 seconds, and the next frame starts another.
    std::vector<unsigned char> scratch;
    RunDecoder([&](const std::int16_t* samples, std::size_t frames) {
        while (frames > 0) {
            if (!c.pOpenTrack && !StartTrack()) return false;
            const std::size_t n = std::min<std::size_t>(frames, c.dwFramesPerTrack - c.dwFramesBuffered);
            if (!WriteSamples(*c.pWriter, samples, n * channels, scratch)) {
                c.bFailed = true;
                return false;
            }
            c.dwFramesBuffered += static_cast<DWORD>(n);
            samples += n * channels;
            frames -= n;
            if (c.dwFramesBuffered == c.dwFramesPerTrack) {
                CompleteTrack(c.pOpenTrack, c.dwFramesPerTrack);
                c.dwFramesBuffered = 0;
            }
        }
        return true;
    });

    // The frames written into the open track make its length; a stopped decode keeps them too.
    if (c.pWriter && c.pOpenTrack) CompleteTrack(c.pOpenTrack, c.dwFramesBuffered);
    c.dwFramesBuffered = 0;
    c.pOpenTrack = nullptr;
    CloseInput();
    SONVEY_FAIL_IF(!EndDecode(wnd), 0, "the decode failed");
    win32::PostToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(c.dwFileSize), static_cast<LPARAM>(c.dwFileSize));
    info->dwFrames = info->pTrackList->GetTotalSampleSize();
    return 1;
}

int CImportMp3::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    return DecodeToWave(src, dst->strFilePath, dst->wfx, wnd, limit, false);
}

int CImportMp3::ConvertToWaveStepped(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit, int step) {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    g_stepCounter = step;
    return DecodeToWave(src, dst->strFilePath, dst->wfx, wnd, limit, true);
}

// Decodes src's file into the WAV file `target`. The header describes the PCM as written: the stream's own
// rate in the probe's channel layout; it is the caller's `wfx` whenever that agrees with it.
int CImportMp3::DecodeToWave(CSoundFileInfo* src, const CString& target, const WAVEFORMATEX& wfx, CWnd* wnd,
                             DWORD limit, bool stepped) {
    SONVEY_FAIL_IF(!BeginDecode(*src, stepped), 0, "starting the decode");
    DecodeContext& c = m_context;
    src->strWavePath = target;

    c.dwFramesPerTrack = TruncateToDword(static_cast<double>(limit) * static_cast<double>(0.01f) * src->wSampleRate);
    c.pInfo = src;
    c.pWnd = wnd;
    c.nMode = DECODE_TO_WAV;

    win32::PostToWindow(wnd, WM_CONVERT_PROGRESS, 1000, 0);
    WAVEFORMATEX header = wfx;
    if (header.wFormatTag != WAVE_FORMAT_PCM || header.nChannels != src->wChannels ||
        header.nSamplesPerSec != src->wSampleRate || header.wBitsPerSample != 16 ||
        header.nBlockAlign != src->wChannels * 2)
        header = riff::PcmWaveFormat(src->wChannels, src->wSampleRate, 16);
    if (!c.pWriter->WriteWaveInit(target, &header, 1)) {
        c.pWriter.reset();
        CloseInput();
        SONVEY_FAIL(0, "opening the output file");
    }

    // Frames go straight into the WAV file, up to the frame limit.
    const unsigned channels = src->wChannels;
    std::vector<unsigned char> scratch;
    RunDecoder([&](const std::int16_t* samples, std::size_t frames) {
        bool more = true;
        if (c.dwFramesPerTrack != 0 && c.dwFramesBuffered + frames >= c.dwFramesPerTrack) {
            frames = c.dwFramesPerTrack - c.dwFramesBuffered;
            more = false;
        }
        if (!WriteSamples(*c.pWriter, samples, frames * channels, scratch)) {
            c.bFailed = true;
            return false;
        }
        c.dwFramesBuffered += static_cast<DWORD>(frames);
        return more;
    });

    CloseInput();
    c.pWriter->WriteWaveClose(src, 1);
    if (stepped) {
        int missing = 11 - g_nextStepIndex.load();
        for (; missing > 0; --missing) {
            const int stepValue = ++g_stepCounter;
            win32::PostToWindow(wnd, WM_CONVERT_STEP, static_cast<WPARAM>(stepValue), 0);
        }
    }
    SONVEY_FAIL_IF(!EndDecode(wnd), 0, "the decode failed");
    win32::PostToWindow(wnd, WM_CONVERT_PROGRESS, 1000, 1000);
    if (stepped) {
        g_stepCounter = 0;
        g_nextStepIndex = 1;
    }
    return 1;
}
