// The Opus codec's writing side: tracks saved, and WAV files encoded, as Ogg Opus at 48 kHz. Tracks go into
// an intermediate WAV file first; a file at another rate is converted to 48 kHz (24-bit) by the
// sample-rate converter; libopus encodes 20 ms frames of it, and the Ogg pages are written with the encoder's
// look-ahead as the pre-skip and the last page's granule position ending the stream at its last frame, so
// that a decoder gives back exactly the frames saved.
#include "codecs/opus/ImportOpus.h"

#include <sndfile.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <vector>

#include "codecs/base/SndFile.h"
#include "codecs/base/TrackFileBridge.h"
#include "codecs/opus/OggOpusWriter.h"
#include "platform/com/HResult.h"
#include "platform/filters/VorbisChannels.h"
#include "platform/win32/Files.h"
#include "platform/win32/ScopeGuard.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "resampler/ChannelConverter.h"
#include "resampler/WaveResampler.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// 20 ms at 48 kHz, the frame size encoders use for music.
constexpr int kFrameSamples = 960;
// The largest packet libopus is asked to give.
constexpr int kMaxPacketBytes = 1275 * 3 * 8;

struct EncoderDeleter {
    const opuslib::Entries* entries;
    void operator()(OpusMSEncoder* encoder) const { entries->opus_multistream_encoder_destroy(encoder); }
};
using Encoder = std::unique_ptr<OpusMSEncoder, EncoderDeleter>;

void SendProgress(CWnd* wnd, DWORD whole, DWORD done) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(whole), static_cast<LPARAM>(done));
}

bool SendAbortedAndStop(CWnd* wnd) {
    win32::SendToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
    return false;
}

// The channels and rate of a WAV file, through libsndfile; false when it does not open.
bool DescribeWave(const CString& path, int* channels, DWORD* rate) {
    SF_INFO sf;
    if (!OpenSndFile(path, sf)) return false;
    *channels = sf.channels;
    *rate = static_cast<DWORD>(sf.samplerate);
    return true;
}

}  // namespace

int CImportOpus::BitRateOf(DWORD kbps, int channels) {
    if (channels <= 0) return 0;
    const auto count = static_cast<DWORD>(channels);
    if (kbps == 0) return static_cast<int>(64000 * count);
    return kbps >= 6 * count && kbps <= 256 * count ? static_cast<int>(kbps * 1000) : 0;
}

int CImportOpus::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF_FOR(!src || !dst || !dst->pTrackList || !dst->pTrackList->GetFirst(), SR_NO_TRACKS, 0,
                       "no tracks to save");
    // The intermediate files go into the temporary folder, or beside the output without one.
    const CString folder = !src->strTempFolder.IsEmpty()   ? src->strTempFolder
                           : !dst->strTempFolder.IsEmpty() ? dst->strTempFolder
                                                           : GetFolderOfPath(dst->strFilePath);
    // The tracks are written at their own rate and channel count, every frame of the list (which a host's
    // edits may have made more or fewer than the record's dwFrames); the encoder takes them to 48 kHz.
    const CTrack* first = dst->pTrackList->GetFirst();
    SONVEY_FAIL_IF_FOR(first->dwChannels == 0 || first->dwChannels > kMaxChannels, SR_BAD_PARAMETER, 0,
                       "Opus files of this codec hold one to eight channels");
    unsigned long long frames = 0;
    for (const CTrack* t = first; t; t = t->pNext) {
        SONVEY_FAIL_IF_FOR(t->dwChannels != first->dwChannels, SR_BAD_PARAMETER, 0,
                           "a track's channel count differs from the first track's");
        frames += t->dwFrames;
    }
    SONVEY_FAIL_IF_FOR(frames > 0xFFFFFFFFull, SR_BAD_PARAMETER, 0, "the tracks hold more frames than a record counts");
    // The intermediate file is the save's own, removed on every path out.
    const CString intermediate = MakeUniqueFileName(folder, u"opus", u"wav");
    const ScopeGuard removeIntermediate([&] { DeleteFileW(intermediate); });
    CSoundFileInfo tracks(*dst);
    tracks.pData = nullptr;  // the copy must not release the record's block
    tracks.wChannels = static_cast<WORD>(first->dwChannels);
    tracks.wSampleRate = static_cast<WORD>(first->dwSampleRate);
    tracks.wfx.nSamplesPerSec = first->dwSampleRate;
    tracks.dwFrames = static_cast<DWORD>(frames);
    errno = 0;
    const HRESULT hr = CTrackFileBridge::WriteTracksToWave(&tracks, &tracks, intermediate, m_bStop, nullptr);
    if (hr == E_ABORT) {
        SendAbortedAndStop(wnd);
        SONVEY_FAIL(0, "stopped on request");
    }
    // A write fails for want of space; otherwise a track's file is gone or shorter than the track.
    SONVEY_FAIL_IF_FOR(FAILED(hr), errno == ENOSPC || errno == EDQUOT ? SR_NO_SPACE : SR_CUT_SHORT, 0,
                       "a track's file does not hold its frames, or the intermediate file could not be written");
    return EncodeWave(intermediate, dst, wnd, folder, dst->wChannels);
}

int CImportOpus::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    SONVEY_FAIL_IF_FOR(!dst, SR_BAD_PARAMETER, 0, "no target record");
    const CString folder = dst->strTempFolder.IsEmpty() ? GetFolderOfPath(dst->strFilePath) : dst->strTempFolder;
    return EncodeWave(wavPath, dst, wnd, folder, 0);
}

int CImportOpus::EncodeWave(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd, const CString& tempFolder,
                            int outChannels) {
    int channels = 0;
    DWORD rate = 0;
    SONVEY_FAIL_IF_FOR(!DescribeWave(wavPath, &channels, &rate), SR_NOT_READABLE, 0,
                       "libsndfile did not open the WAV file");
    if (outChannels == 0) outChannels = channels;
    SONVEY_FAIL_IF_FOR(channels > kMaxChannels || outChannels > kMaxChannels, SR_BAD_PARAMETER, 0,
                       "Opus files of this codec hold one to eight channels");
    const int bitRate = BitRateOf(dst->dwBitRate, outChannels);
    SONVEY_FAIL_IF_FOR(bitRate == 0, SR_BAD_PARAMETER, 0, "the bit rate is outside 6 to 256 kbit/s per channel");
    if (rate == kRate && outChannels == channels) return EncodeAtRate(wavPath, dst->strFilePath, bitRate, rate, wnd);

    const CString converted = MakeUniqueFileName(tempFolder, u"opus", u"wav");
    const ScopeGuard removeConverted([&] { DeleteFileW(converted); });
    if (outChannels == channels) {
        // 24 bits, so that the conversion adds no rounding of its own before the encoder.
        CWaveResampler resampler;
        resampler.SetHostWindow(nullptr);
        SONVEY_FAIL_IF(!resampler.ResampleFile(wavPath, converted, static_cast<int>(kRate), channels, 3), 0,
                       "converting the input to 48 kHz");
    } else {
        // The 16-bit tracks of a save to another channel count: the rate, then the channel step.
        const CString rated = MakeUniqueFileName(tempFolder, u"opus-rated", u"wav");
        SONVEY_FAIL_IF(!resampler::ResampleWaveChannels(nullptr, wavPath, channels, converted, static_cast<int>(kRate),
                                                        outChannels, rated),
                       0, "converting the tracks to 48 kHz and the target's channels");
    }
    return EncodeAtRate(converted, dst->strFilePath, bitRate, rate, wnd);
}

int CImportOpus::EncodeAtRate(const CString& wavPath, const CString& out, int bitRate, DWORD inputRate, CWnd* wnd) {
    const opuslib::Entries* entries = opuslib::OpusLibrary();
    SONVEY_FAIL_IF(!entries, 0, "libopus or libogg could not be loaded");
    SF_INFO sf;
    SndFile input = OpenSndFile(wavPath, sf);
    SONVEY_FAIL_IF_FOR(!input || sf.frames < 0, SR_NOT_READABLE, 0, "libsndfile did not open the WAV file");
    const int channels = sf.channels;

    opuscodec::OpusHead head;
    head.channels = channels;
    head.inputRate = inputRate;
    // Family 0 for mono and stereo, 1 (the Vorbis layouts, coupled where the surround encoder pairs them)
    // above.
    head.family = channels > 2 ? 1 : 0;
    int error = 0;
    Encoder encoder(entries->opus_multistream_surround_encoder_create(static_cast<opus_int32>(kRate), channels,
                                                                      head.family, &head.streams, &head.coupled,
                                                                      head.mapping, OPUS_APPLICATION_AUDIO, &error),
                    EncoderDeleter{entries});
    SONVEY_FAIL_IF(!encoder || error != OPUS_OK, 0, "libopus made no encoder for the channel count");
    SONVEY_FAIL_IF_FOR(entries->opus_multistream_encoder_ctl(encoder.get(), OPUS_SET_BITRATE(bitRate)) != OPUS_OK,
                       SR_BAD_PARAMETER, 0, "libopus refused the bit rate");
    opus_int32 lookahead = 0;
    SONVEY_FAIL_IF(entries->opus_multistream_encoder_ctl(encoder.get(), OPUS_GET_LOOKAHEAD(&lookahead)) != OPUS_OK, 0,
                   "libopus gave no look-ahead");
    // The decoder drops the samples the encoder's look-ahead delays the signal by.
    head.preSkip = lookahead;

    opuscodec::COggOpusWriter writer(*entries);
    ScopeGuard abandon([&] { writer.Abandon(); });
    const std::string vendor = entries->opus_get_version_string();
    SONVEY_FAIL_IF_FOR(!writer.Open(out, head, opuscodec::MakeOpusTags(vendor, {})), ReasonOfWriteError(), 0,
                       "the output file could not be written");

    // The frames of the signal and the pre-skip before them, in whole frames of the encoder: the tail of
    // the last one is silence that the last granule position cuts off.
    const long long frames = sf.frames;
    const long long end = frames + lookahead;
    const auto whole = static_cast<DWORD>(std::min<long long>(frames, 0x7FFFFFFEll)) + 1;
    std::vector<float> pcm(static_cast<std::size_t>(kFrameSamples) * channels);
    std::vector<unsigned char> packet(kMaxPacketBytes);
    SendProgress(wnd, whole, 0);
    long long read = 0, encoded = 0;
    int frameCount = 0;
    do {
        if (StopRequested()) {
            SendAbortedAndStop(wnd);
            SONVEY_FAIL(0, "stopped on request");
        }
        std::fill(pcm.begin(), pcm.end(), 0.0f);
        const long long want = std::min<long long>(kFrameSamples, frames - read);
        if (want > 0) {
            const sf_count_t got = sf_readf_float(input.get(), pcm.data(), want);
            SONVEY_FAIL_IF_FOR(got != want, SR_CUT_SHORT, 0, "the WAV file holds fewer frames than its header tells");
            read += got;
            filters::WaveToVorbisOrder(pcm.data(), static_cast<std::size_t>(got), channels);
        }
        const opus_int32 bytes = entries->opus_multistream_encode_float(encoder.get(), pcm.data(), kFrameSamples,
                                                                        packet.data(), kMaxPacketBytes);
        SONVEY_FAIL_IF(bytes < 0, 0, "libopus did not encode a frame");
        encoded += kFrameSamples;
        const bool last = encoded >= end;
        SONVEY_FAIL_IF_FOR(!writer.Write(packet.data(), bytes, std::min(encoded, end), last), ReasonOfWriteError(), 0,
                           "writing the output file");
        if (++frameCount % 50 == 0) {
            SendProgress(wnd, whole, static_cast<DWORD>(std::min<long long>(read, whole - 1)));
            HostTurn::Give(wnd);
        }
    } while (encoded < end);
    SONVEY_FAIL_IF_FOR(!writer.Close(), ReasonOfWriteError(), 0, "closing the output file");
    abandon.Dismiss();
    SendProgress(wnd, whole, whole);
    return 1;
}
