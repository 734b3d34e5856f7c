#include "codecs/opus/ImportOpus.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "codecs/base/TrackFileBridge.h"
#include "codecs/base/WaveWriter.h"
#include "codecs/opus/OggOpusReader.h"
#include "platform/filters/VorbisChannels.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

using opuscodec::COggOpusReader;

namespace {

// The longest packet decodes to 120 ms.
constexpr int kMaxPacketSamples = 5760;
constexpr DWORD kTrackFrames = CImportOpus::kRate * 10;

void SendProgress(CWnd* wnd, DWORD whole, DWORD done) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(whole), static_cast<LPARAM>(done));
}

// The samples of the stream from its start, less the pre-skip the decoder's first samples are, up to the
// last granule position.
long long SignalFrames(const COggOpusReader& reader) {
    return std::max(0ll, reader.LastGranule() - reader.Start() - reader.Head().preSkip);
}

struct DecoderDeleter {
    const opuslib::Entries* entries;
    void operator()(OpusMSDecoder* decoder) const { entries->opus_multistream_decoder_destroy(decoder); }
};
using Decoder = std::unique_ptr<OpusMSDecoder, DecoderDeleter>;

// The stream's frames in WAVE order, the pre-skip dropped and the end trimmed, pulled a block at a time.
class CDecodedFrames {
public:
    CDecodedFrames(const opuslib::Entries& entries, COggOpusReader& reader, OpusMSDecoder* decoder)
        : m_entries(entries),
          m_reader(reader),
          m_pDecoder(decoder),
          m_nChannels(reader.Head().channels),
          m_llSkip(reader.Head().preSkip),
          m_llLeft(SignalFrames(reader)),
          m_pcm(static_cast<std::size_t>(kMaxPacketSamples) * m_nChannels) {}

    // Up to `frames` frames into out; fewer only at the end of the stream. -1 when a packet does not decode.
    long Pull(short* out, long frames) {
        long given = 0;
        while (given < frames) {
            if (m_nAt == m_nHeld && !Decode()) return m_bFailed ? -1 : given;
            const long n = std::min(frames - given, m_nHeld - m_nAt);
            std::copy_n(m_pcm.data() + static_cast<std::size_t>(m_nAt) * m_nChannels,
                        static_cast<std::size_t>(n) * m_nChannels, out + static_cast<std::size_t>(given) * m_nChannels);
            m_nAt += n;
            given += n;
        }
        return given;
    }

private:
    // The next packet's frames that belong to the signal into m_pcm; false at the end or on failure.
    bool Decode() {
        ogg_packet packet;
        while (m_llLeft > 0 && m_reader.Next(&packet)) {
            const int got = m_entries.opus_multistream_decode(
                m_pDecoder, packet.packet, static_cast<opus_int32>(packet.bytes), m_pcm.data(), kMaxPacketSamples, 0);
            if (got < 0) {
                m_bFailed = true;
                return false;
            }
            const long long skipped = std::min<long long>(m_llSkip, got);
            m_llSkip -= skipped;
            const long long kept = std::min<long long>(got - skipped, m_llLeft);
            if (kept == 0) continue;
            if (skipped > 0)
                std::copy_n(m_pcm.data() + static_cast<std::size_t>(skipped) * m_nChannels,
                            static_cast<std::size_t>(kept) * m_nChannels, m_pcm.data());
            if (m_reader.Head().family == 1)
                filters::VorbisToWaveOrder(reinterpret_cast<BYTE*>(m_pcm.data()),
                                           static_cast<std::size_t>(kept) * m_nChannels * 2, m_nChannels);
            m_llLeft -= kept;
            m_nAt = 0;
            m_nHeld = static_cast<long>(kept);
            return true;
        }
        return false;
    }

    const opuslib::Entries& m_entries;
    COggOpusReader& m_reader;
    OpusMSDecoder* m_pDecoder;
    int m_nChannels;
    long long m_llSkip;
    long long m_llLeft;
    std::vector<opus_int16> m_pcm;
    long m_nAt = 0;
    long m_nHeld = 0;
    bool m_bFailed = false;
};

// Opens the reader on `path`: SR_NONE, or the reason it did not open.
int OpenReader(COggOpusReader& reader, const CString& path) {
    switch (reader.Open(path)) {
    case COggOpusReader::Opened::Ok: return SR_NONE;
    case COggOpusReader::Opened::NoFile: return SR_NOT_FOUND;
    default: return SR_NOT_READABLE;
    }
}

}  // namespace

CImportOpus::CImportOpus() { m_dwAudioFormat = AF_OPUS; }

CImportOpus::~CImportOpus() = default;

int CImportOpus::OpenFile(CString path, CSoundFileInfo* info) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    const opuslib::Entries* entries = opuslib::OpusLibrary();
    SONVEY_FAIL_IF(!entries, 0, "libopus or libogg could not be loaded");
    COggOpusReader reader(*entries);
    const int reason = OpenReader(reader, path);
    SONVEY_FAIL_IF_FOR(reason != SR_NONE, reason, 0, "the file holds no Ogg Opus stream");

    const auto channels = static_cast<WORD>(reader.Head().channels);
    const long long frames = SignalFrames(reader);
    info->dwAudioFormat = AF_OPUS;
    const WORD cbSize = info->wfx.cbSize;  // the probe leaves it as it was
    info->wfx = riff::PcmWaveFormat(channels, kRate, 16);
    info->wfx.cbSize = cbSize;
    info->wChannels = channels;
    info->wSampleRate = static_cast<WORD>(kRate);
    // A hostile last granule position may claim up to 2^63 samples: every count stops at its field's top.
    const long long counted = std::min<long long>(frames, 0xFFFFFFFFll);
    info->dwFrames = static_cast<DWORD>(counted);
    info->dwDuration = static_cast<DWORD>(std::min<long long>(frames / kRate, 0xFFFFFFFFll));
    info->dwReserved2 = 0;
    info->dwDataSize = static_cast<DWORD>(std::min<long long>(counted * channels * 2, 0xFFFFFFFFll));
    info->dwBitRate =
        frames > 0 ? static_cast<DWORD>(static_cast<double>(reader.FileBytes()) * 8 * kRate / frames / 1000 + 0.5) : 0;
    return 1;
}

int CImportOpus::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    info->ReleaseData();
    SONVEY_FAIL_IF(info->strTempFolder.IsEmpty(), 0, "no temporary folder for the decoded frames");
    const opuslib::Entries* entries = opuslib::OpusLibrary();
    SONVEY_FAIL_IF(!entries, 0, "libopus or libogg could not be loaded");
    COggOpusReader reader(*entries);
    const int reason = OpenReader(reader, info->strFilePath);
    SONVEY_FAIL_IF_FOR(reason != SR_NONE, reason, 0, "the file holds no Ogg Opus stream");
    const opuscodec::OpusHead& head = reader.Head();
    int error = 0;
    Decoder decoder(entries->opus_multistream_decoder_create(static_cast<opus_int32>(kRate), head.channels,
                                                             head.streams, head.coupled, head.mapping, &error),
                    DecoderDeleter{entries});
    SONVEY_FAIL_IF_FOR(!decoder || error != OPUS_OK, SR_NOT_READABLE, 0, "libopus refused the stream's layout");
    entries->opus_multistream_decoder_ctl(decoder.get(), OPUS_SET_GAIN(head.gain));

    const auto channels = static_cast<DWORD>(head.channels);
    const long long total = SignalFrames(reader);
    const auto whole = static_cast<DWORD>(std::min<long long>(total, 0x7FFFFFFFll));
    CDecodedFrames frames(*entries, reader, decoder.get());
    // A second of frames per write, and no more than 1 MB whatever channel count a header gives.
    const long blockFrames = std::min<long>(kRate, (1 << 20) / static_cast<long>(2 * channels));
    std::vector<short> block(static_cast<std::size_t>(blockFrames) * channels);
    long long done = 0;
    bool stopped = false, writeFailed = false, undecodable = false;
    int writeError = 0;
    // Up to `limit` frames, a second at a time, through `write`; the frames written.
    const auto drain = [&](long long limit, const auto& write) {
        long long got = 0;
        while (got < limit) {
            if (StopRequested()) {
                stopped = true;
                break;
            }
            HostTurn::Give(wnd);
            const long want = static_cast<long>(std::min<long long>(blockFrames, limit - got));
            const long n = frames.Pull(block.data(), want);
            if (n < 0) undecodable = true;
            if (n <= 0) break;
            if (!write(static_cast<DWORD>(n) * channels * 2)) {
                writeFailed = true;
                writeError = errno;
                break;
            }
            got += n;
            SendProgress(wnd, whole, static_cast<DWORD>(std::min<long long>(done + got, whole)));
            if (n < want) break;
        }
        return got;
    };
    SendProgress(wnd, whole, 0);

    if (!loadTracks) {
        // The whole stream into one WAV file, which the caller encodes.
        const CString wavPath = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
        info->strWavePath = wavPath;
        const WAVEFORMATEX wfx = riff::PcmWaveFormat(static_cast<WORD>(channels), kRate, 16);
        CWaveWriter writer;
        SONVEY_FAIL_IF_FOR(!writer.WriteWaveInit(wavPath, &wfx, 1), ReasonOfWriteError(), 0,
                           "the decoded WAV file could not be made");
        done = drain(total, [&](DWORD bytes) { return writer.WriteWaveData(block.data(), bytes) != 0; });
        writer.WriteWaveClose(nullptr, 1);
        if (stopped || writeFailed || undecodable || done < total) DeleteFileW(wavPath);
    } else {
        if (!info->pTrackList) info->pTrackList = new CTrackList();
        while (done < total && !stopped && !writeFailed && !undecodable) {
            long long got = 0;
            const auto writeTrack = [&](CTrack& track) {
                win32::ScopedHandle out(CreateFileW(track.strFileName, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                    FILE_ATTRIBUTE_ARCHIVE, nullptr));
                if (!out.Valid()) {
                    writeFailed = true;
                    writeError = errno;
                    return false;
                }
                got = drain(kTrackFrames, [&](DWORD bytes) {
                    DWORD written = 0;
                    return WriteFile(out.Get(), block.data(), bytes, &written, nullptr) && written == bytes;
                });
                out.Close();
                if (writeFailed || got == 0) {
                    // Nothing of use was written: the file goes and no track claims frames it does not have.
                    DeleteFileW(track.strFileName);
                    return false;
                }
                track.dwChannels = channels;
                track.dwFrames = track.dwFileFrames = static_cast<DWORD>(got);
                track.dwSampleRate = kRate;
                track.dwDataOffset = 0;
                return true;
            };
            if (!CTrackFileBridge::AddTrackFile(info, writeTrack)) break;
            done += got;
            if (got < kTrackFrames) break;
        }
    }
    if (stopped) {
        win32::SendToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
        SONVEY_FAIL(0, "stopped on request");
    }
    SONVEY_FAIL_IF_FOR(writeFailed, writeError ? ReasonOfWriteErrno(writeError) : SR_FAILED, 0,
                       "writing the decoded frames");
    SONVEY_FAIL_IF_FOR(undecodable, SR_NOT_READABLE, 0, "a packet of the stream did not decode");
    SONVEY_FAIL_IF_FOR(done < total || reader.Broken(), SR_CUT_SHORT, 0,
                       "the stream is damaged or ends before the length its last page gives");
    SendProgress(wnd, whole, whole);
    return 1;
}
