// CImportMp3's decoding: libmad fed in 65,535-byte blocks, each decoded frame rounded to 16 bits and either
// collected into 100-second tracks (GetPCMData) or written into one WAV file (the conversions).
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "codecs/base/WaveWriter.h"
#include "codecs/mp3/ImportMp3.h"
#include "platform/riff/WaveFormat.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Files.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// ConvertToWaveStepped's progress: the step counter and the next step index, shared by every run.
std::atomic<int> g_stepCounter{0};
std::atomic<int> g_nextStepIndex{1};

constexpr DWORD kPcmSlackSamples = 6912;

void Post(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (wnd) PostMessageW(wnd->m_hWnd, message, wParam, lParam);
}

// Truncates a non-negative floating-point value to 32 bits, saturating instead of overflowing.
DWORD TruncateToDword(double value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<DWORD>(value);
}

// One sample rounded to 16 bits and clipped, as CImportMp3::ToPcm16, in a form the compiler vectorises:
// clipping before the rounding offset is added gives the same results without overflow.
inline std::int16_t Round16(mad_fixed_t s) {
    constexpr mad_fixed_t kOffset = 1 << (MAD_F_FRACBITS - 16);
    s = std::clamp<mad_fixed_t>(s, -MAD_F_ONE - kOffset, MAD_F_ONE - 1 - kOffset);
    return static_cast<std::int16_t>((s + kOffset) >> (MAD_F_FRACBITS + 1 - 16));
}

// Stores a 16-bit sample little-endian.
inline void Store16(unsigned char* p, std::int16_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
    } else {
        const auto u = static_cast<std::uint16_t>(v);
        p[0] = static_cast<unsigned char>(u & 0xFF);
        p[1] = static_cast<unsigned char>(u >> 8);
    }
}

// Writes a decoded frame as interleaved 16-bit little-endian samples in the layout of `channels` output
// channels: a second channel of the stream is mixed in for one output channel, a single stream channel is
// duplicated for two. Returns the bytes written (length x channels x 2).
std::size_t ConvertFrame(const mad_pcm& pcm, unsigned channels, unsigned char* out) {
    const unsigned length = pcm.length;
    const bool twoIn = pcm.channels >= 2;
    const mad_fixed_t* left = pcm.samples[0];
    const mad_fixed_t* right = twoIn ? pcm.samples[1] : pcm.samples[0];
    if (channels == 2) {
        for (unsigned i = 0; i < length; ++i) {
            Store16(out + 4 * i, Round16(left[i]));
            Store16(out + 4 * i + 2, Round16(right[i]));
        }
        return std::size_t{length} * 4;
    }
    if (twoIn) {
        for (unsigned i = 0; i < length; ++i)
            Store16(out + 2 * i,
                    Round16(static_cast<mad_fixed_t>((static_cast<std::int64_t>(left[i]) + right[i]) / 2)));
    } else {
        for (unsigned i = 0; i < length; ++i) Store16(out + 2 * i, Round16(left[i]));
    }
    return std::size_t{length} * 2;
}

// Moves the input past the ID3v2 tags at its start, so that no byte of a tag (a picture, say) is taken for
// audio. A tag that claims more than the file holds leaves the input at its start.
void SkipLeadingTags(HANDLE file, DWORD fileSize) {
    DWORD at = 0;
    while (true) {
        unsigned char head[10];
        DWORD got = 0;
        if (SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
            !ReadFile(file, head, sizeof head, &got, nullptr) || got != sizeof head ||
            std::memcmp(head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
            break;
        const std::uint64_t size = (std::uint64_t{head[6]} << 21) | (std::uint64_t{head[7]} << 14) |
                                   (std::uint64_t{head[8]} << 7) | head[9];
        const std::uint64_t next = at + 10 + size + ((head[5] & 0x10) ? 10 : 0);
        if (next > fileSize) break;
        at = static_cast<DWORD>(next);
    }
    SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN);
}

}  // namespace

// The libmad callbacks; each receives the object's DecodeContext through its owner.
struct Mp3Callbacks {
    static CImportMp3::DecodeContext& Context(void* data) { return static_cast<CImportMp3*>(data)->m_context; }

    static mad_flow Header(void*, const mad_header*) { return MAD_FLOW_CONTINUE; }
    // A frame that fails to decode is skipped.
    static mad_flow Error(void*, mad_stream*, mad_frame*) { return MAD_FLOW_CONTINUE; }

    static mad_flow Refill(void* data, mad_stream* stream) {
        CImportMp3::DecodeContext& c = Context(data);
        if (c.bStop.load()) return MAD_FLOW_STOP;

        LONG high = 0;
        const DWORD low = SetFilePointer(c.hInput, 0, &high, FILE_CURRENT);
        if (low == INVALID_SET_FILE_POINTER && high == 0) {
            c.bStop = 0;
            c.bFailed = true;
            return MAD_FLOW_STOP;
        }
        const std::uint64_t position = (static_cast<std::uint64_t>(static_cast<DWORD>(high)) << 32) | low;

        // The unconsumed tail of the last block moves to the front.
        DWORD tail = 0;
        if (stream->next_frame) {
            const auto* base = c.input.data();
            const auto consumed = static_cast<DWORD>(stream->next_frame - base);
            tail = consumed < c.dwInputFill ? c.dwInputFill - consumed : 0;
            if (tail > 0) std::memmove(c.input.data(), stream->next_frame, tail);
        }

        if (position >= c.dwFileSize) {
            // End of file. libmad decodes a frame only once it sees the next one, so the last frame needs
            // guard bytes behind it: they are added once, and the next refill ends the run.
            if (c.bGuardAdded || tail == 0) {
                c.bStop = 0;
                return MAD_FLOW_STOP;
            }
            std::memset(c.input.data() + tail, 0, MAD_BUFFER_GUARD);
            c.dwInputFill = tail + MAD_BUFFER_GUARD;
            c.bGuardAdded = true;
            mad_stream_buffer(stream, c.input.data(), c.dwInputFill);
            return MAD_FLOW_CONTINUE;
        }

        if (c.pWnd) {
            if (c.bStepped) {
                PostStep(c, position);
            } else {
                const double share = static_cast<double>(position) / (static_cast<double>(c.dwFileSize) + 10.0);
                const auto permille = static_cast<LPARAM>(share * 1000.0);
                Post(c.pWnd, c.nMode == CImportMp3::DECODE_TO_TRACKS ? WM_IMPORT_PROGRESS : WM_CONVERT_PROGRESS,
                     1000, permille);
            }
        }

        DWORD got = 0;
        const DWORD room = CImportMp3::kInputBlock - tail;
        if (!ReadFile(c.hInput, c.input.data() + tail, room, &got, nullptr) || got == 0) {
            // The file is shorter than it was, or cannot be read: the run ends and fails instead of asking
            // for the same bytes again.
            c.bStop = 0;
            c.bFailed = true;
            return MAD_FLOW_STOP;
        }
        c.dwInputFill = tail + got;
        mad_stream_buffer(stream, c.input.data(), c.dwInputFill);
        return MAD_FLOW_CONTINUE;
    }

    // The step messages of ConvertToWaveStepped, from the share of the input read.
    static void PostStep(CImportMp3::DecodeContext& c, std::uint64_t position) {
        const DWORD kbps = c.pInfo->dwBitRate;
        const DWORD divisor = kbps <= 128 ? 30 : kbps <= 192 ? 60 : kbps <= 320 ? 90 : 30;
        const DWORD v =
            TruncateToDword(static_cast<double>(position) / (static_cast<double>(c.dwFramesPerTrack) + 10.0) * 900.0);
        const int index = g_nextStepIndex.load();
        if (static_cast<long long>(v / divisor) == index && index <= 10) {
            const int step = ++g_stepCounter;
            Post(c.pWnd, WM_CONVERT_STEP, static_cast<WPARAM>(step), 0);
            ++g_nextStepIndex;
        }
    }

    // GetPCMData: collects frames into the PCM buffer and completes a track whenever it holds a full one.
    static mad_flow TrackOutput(void* data, const mad_header*, mad_pcm* pcm) {
        auto* self = static_cast<CImportMp3*>(data);
        CImportMp3::DecodeContext& c = self->m_context;
        if (!c.pOpenTrack && !self->StartTrack()) return MAD_FLOW_STOP;
        CTrack* last = c.pOpenTrack;

        const unsigned channels = c.pInfo->wChannels;
        const std::size_t frameBytes = channels * 2u;
        ConvertFrame(*pcm, channels, c.pcm.data() + static_cast<std::size_t>(c.dwFramesBuffered) * frameBytes);
        c.dwFramesBuffered += pcm->length;

        if (c.dwFramesBuffered >= c.dwFramesPerTrack) {
            if (!self->CompleteTrack(last, c.dwFramesPerTrack)) return MAD_FLOW_STOP;
            const DWORD surplus = c.dwFramesBuffered - c.dwFramesPerTrack;
            if (surplus > 0)
                std::memmove(c.pcm.data(), c.pcm.data() + static_cast<std::size_t>(c.dwFramesPerTrack) * frameBytes,
                             static_cast<std::size_t>(surplus) * frameBytes);
            c.dwFramesBuffered = surplus;
        }
        return MAD_FLOW_CONTINUE;
    }

    // The conversions: every frame goes straight into the WAV file, up to the frame limit.
    static mad_flow WaveOutput(void* data, const mad_header*, mad_pcm* pcm) {
        CImportMp3::DecodeContext& c = Context(data);
        const unsigned channels = c.pInfo->wChannels;
        const std::size_t frameBytes = channels * 2u;
        const std::size_t bytes = ConvertFrame(*pcm, channels, c.block.data());
        const DWORD length = pcm->length;
        if (c.dwFramesPerTrack != 0 && static_cast<std::uint64_t>(c.dwFramesBuffered) + length >= c.dwFramesPerTrack) {
            const DWORD wanted = c.dwFramesPerTrack - c.dwFramesBuffered;
            if (wanted > 0 && !c.pWriter->WriteWaveData(c.block.data(), static_cast<DWORD>(wanted * frameBytes)))
                c.bFailed = true;
            c.dwFramesBuffered += wanted;
            return MAD_FLOW_STOP;
        }
        if (bytes > 0 && !c.pWriter->WriteWaveData(c.block.data(), static_cast<DWORD>(bytes))) {
            c.bFailed = true;
            return MAD_FLOW_STOP;
        }
        c.dwFramesBuffered += length;
        return MAD_FLOW_CONTINUE;
    }
};

std::int16_t CImportMp3::ToPcm16(mad_fixed_t sample) {
    std::int64_t s = static_cast<std::int64_t>(sample) + (1 << (MAD_F_FRACBITS - 16));
    if (s > MAD_F_ONE - 1) s = MAD_F_ONE - 1;
    if (s < -MAD_F_ONE) s = -MAD_F_ONE;
    return static_cast<std::int16_t>(s >> (MAD_F_FRACBITS + 1 - 16));
}

void CImportMp3::RunDecoder(bool toTracks) {
    mad_decoder decoder;
    mad_decoder_init(&decoder, this, &Mp3Callbacks::Refill, &Mp3Callbacks::Header, nullptr,
                     toTracks ? &Mp3Callbacks::TrackOutput : &Mp3Callbacks::WaveOutput, &Mp3Callbacks::Error,
                     nullptr);
    decoder.options = 0;
    mad_decoder_run(&decoder, MAD_DECODER_MODE_SYNC);
    mad_decoder_finish(&decoder);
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
    const CString name = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    auto track = std::make_unique<CTrack>(info, name);
    track->dwFrames = 0;
    track->dwFileFrames = 0;
    track->dwDataOffset = 44;
    if (!c.pWriter || !c.pWriter->WriteWaveInit(name, &info->wfx, 1)) {
        c.pWriter.reset();
        c.bFailed = true;
        return false;
    }
    c.pOpenTrack = track.get();
    info->pTrackList->Add(track.release());
    return true;
}

// Writes `frames` frames from the start of the PCM buffer into the open track file and completes the track.
bool CImportMp3::CompleteTrack(CTrack* track, DWORD frames) {
    DecodeContext& c = m_context;
    if (!c.pWriter) return false;
    const DWORD bytes = frames * c.pInfo->wChannels * 2u;
    const bool written = c.pWriter->WriteWaveData(c.pcm.data(), bytes) != 0;
    c.pWriter->WriteWaveClose(c.pInfo, 0);
    track->dwFrames = frames;
    track->dwFileFrames = frames;
    c.pOpenTrack = nullptr;
    if (!written) c.bFailed = true;
    return written;
}

int CImportMp3::OpenFile(CString path, CSoundFileInfo* info) {
    if (!info || !IsRegularFileW(path)) return 0;
    auto tag = std::make_unique<CTamID3Tag>();
    tag->LoadMp3(path);
    const _music_header_t* header = tag->GetMusicHeader();
    if (!header->bValid) {
        info->dwAudioFormat = 0;
        return 0;
    }
    info->dwBitRate = static_cast<DWORD>(header->nBitrate / 1000);
    info->wSampleRate = header->wSampleRate;
    info->wChannels = header->wChannels;
    info->dwDuration = header->dwDuration;
    info->dwFrames = static_cast<DWORD>(header->wSampleRate) * header->dwDuration;
    info->dwReserved3 = 0;
    info->dwAudioFormat = AF_MP3;
    return info->dwBitRate != 0 && info->wChannels != 0 && info->dwDuration != 0 ? 1 : 0;
}

// Readies the context for a run over info's file: a fresh writer, cleared run state and the input opened past
// any leading tags. False, with nothing left open, when the layout cannot be decoded or the file not opened.
bool CImportMp3::BeginDecode(const CSoundFileInfo& info, bool stepped) {
    DecodeContext& c = m_context;
    c.pWriter = std::make_unique<CWaveWriter>();
    c.bStop = 0;
    c.bFailed = false;
    c.bGuardAdded = false;
    c.bStepped = stepped;
    c.dwInputFill = 0;
    c.dwFramesBuffered = 0;
    c.pOpenTrack = nullptr;
    // One or two channels at a known rate are what the output layouts are built from.
    if (info.wChannels < 1 || info.wChannels > 2 || info.wSampleRate == 0) {
        c.pWriter.reset();
        return false;
    }
    HANDLE file = CreateFileW(info.strFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        c.pWriter.reset();
        return false;
    }
    c.hInput = file;
    c.dwFileSize = GetFileSize(file, nullptr);
    SkipLeadingTags(file, c.dwFileSize);
    c.input.assign(kInputBlock + MAD_BUFFER_GUARD, 0);
    return true;
}

// Releases the run's buffers and writer (the input is closed already) and reports a stop to the window.
// True when the run ended neither stopped nor failed.
bool CImportMp3::EndDecode(CWnd* wnd) {
    DecodeContext& c = m_context;
    const bool stopped = m_bStop.load() != 0;
    c.input.clear();
    c.input.shrink_to_fit();
    c.pcm.clear();
    c.pcm.shrink_to_fit();
    c.block.clear();
    c.pWriter.reset();
    if (stopped) {
        Post(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
        return false;
    }
    return !c.bFailed;
}

int CImportMp3::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    if (!info) return 0;
    if (loadTracks == 0) {
        // Decode into a WAV file of the temporary folder, which an encoder then reads through strWavePath.
        const CString previous = info->strWavePath;
        const CString name = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
        info->strWavePath = name;
        const int result = DecodeToWave(info, name, riff::PcmWaveFormat(info->wChannels, info->wSampleRate, 16), wnd, 0, false);
        if (result != 1) info->strWavePath = previous;
        return result;
    }

    if (!BeginDecode(*info, false)) return 0;
    DecodeContext& c = m_context;
    info->wfx = riff::PcmWaveFormat(info->wChannels, info->wSampleRate, 16);
    if (!info->pTrackList) info->pTrackList = new CTrackList();

    c.dwFramesPerTrack = static_cast<DWORD>(info->wSampleRate) * 100u;
    c.pcm.assign((static_cast<std::size_t>(info->wChannels) * c.dwFramesPerTrack + kPcmSlackSamples) * 2, 0);
    c.pInfo = info;
    c.pWnd = wnd;
    c.nMode = DECODE_TO_TRACKS;

    Post(wnd, WM_IMPORT_PROGRESS, c.dwFileSize, 0);
    RunDecoder(true);

    // Frames left in the buffer belong to the open track, or to a new one when the last block completed it.
    if (c.dwFramesBuffered > 0 && c.pWriter && (c.pOpenTrack || StartTrack()))
        CompleteTrack(c.pOpenTrack, c.dwFramesBuffered);
    c.dwFramesBuffered = 0;
    c.pOpenTrack = nullptr;
    CloseInput();
    if (!EndDecode(wnd)) return 0;
    Post(wnd, WM_IMPORT_PROGRESS, c.dwFileSize, c.dwFileSize);
    info->dwFrames = info->pTrackList->GetTotalSampleSize();
    return 1;
}

int CImportMp3::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    if (!src || !dst) return 0;
    return DecodeToWave(src, dst->strFilePath, dst->wfx, wnd, limit, false);
}

int CImportMp3::ConvertToWaveStepped(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit, int step) {
    if (!src || !dst) return 0;
    g_stepCounter = step;
    return DecodeToWave(src, dst->strFilePath, dst->wfx, wnd, limit, true);
}

// Decodes src's file into the WAV file `target`. The header describes the PCM as written: the stream's own
// rate in the probe's channel layout; it is the caller's `wfx` whenever that agrees with it.
int CImportMp3::DecodeToWave(CSoundFileInfo* src, const CString& target, const WAVEFORMATEX& wfx, CWnd* wnd,
                             DWORD limit, bool stepped) {
    if (!BeginDecode(*src, stepped)) return 0;
    DecodeContext& c = m_context;
    src->strWavePath = target;

    c.dwFramesPerTrack = TruncateToDword(static_cast<double>(limit) * static_cast<double>(0.01f) * src->wSampleRate);
    c.block.assign(static_cast<std::size_t>(1152) * src->wChannels * 2, 0);
    c.pInfo = src;
    c.pWnd = wnd;
    c.nMode = DECODE_TO_WAV;

    Post(wnd, WM_CONVERT_PROGRESS, 1000, 0);
    WAVEFORMATEX header = wfx;
    if (header.wFormatTag != WAVE_FORMAT_PCM || header.nChannels != src->wChannels ||
        header.nSamplesPerSec != src->wSampleRate || header.wBitsPerSample != 16 ||
        header.nBlockAlign != src->wChannels * 2)
        header = riff::PcmWaveFormat(src->wChannels, src->wSampleRate, 16);
    if (!c.pWriter->WriteWaveInit(target, &header, 1)) {
        c.pWriter.reset();
        CloseInput();
        return 0;
    }

    RunDecoder(false);

    CloseInput();
    c.pWriter->WriteWaveClose(src, 1);
    if (stepped) {
        int missing = 11 - g_nextStepIndex.load();
        for (; missing > 0; --missing) {
            const int stepValue = ++g_stepCounter;
            Post(wnd, WM_CONVERT_STEP, static_cast<WPARAM>(stepValue), 0);
        }
    }
    if (!EndDecode(wnd)) return 0;
    Post(wnd, WM_CONVERT_PROGRESS, 1000, 1000);
    if (stepped) {
        g_stepCounter = 0;
        g_nextStepIndex = 1;
    }
    return 1;
}
