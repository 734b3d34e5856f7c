// CImportMp3's encoding: tracks (SaveFile) or a WAV file (EncodeFile) are handed chunk by chunk to the
// Blade-style encoder library, and the compressed bytes reach the output file through a 128 KiB staging
// buffer. The output is written under a temporary name beside the target and renamed over it only when the
// whole file is complete, so a failed or stopped encode leaves whatever stood at the target untouched.
//
// The encoder is always handed PCM labelled with its true rate. A target rate that MPEG audio cannot hold
// becomes the nearest one it holds, and PCM at another rate than the target's is first converted by the
// sample-rate converter through 16-bit WAV files in the temporary folder. Every file ends with its Info
// frame filled in (frame count, the encoder's delay and padding), so that decoders give back exactly the
// samples that went in.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "codecs/base/SndFile.h"
#include "codecs/base/WaveWriter.h"
#include "codecs/mp3/ImportMp3.h"
#include "platform/riff/ChannelMix.h"
#include "platform/riff/FloatSamples.h"
#include "platform/riff/WaveFormat.h"
#include "platform/tag/TamID3Tag.h"
#include "platform/win32/Files.h"
#include "platform/win32/Library.h"
#include "platform/win32/Text.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "resampler/RateConverter.h"
#include "resampler/WaveResampler.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// Folder part of a path ("." when it has none).
CString FolderOf(const CString& path) {
    const int slash = path.ReverseFind(u'/');
    if (slash < 0) return CString(u".");
    if (slash == 0) return CString(u"/");
    return path.Left(slash);
}

}  // namespace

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

    // Fills in the Info frame the encoder reserved at the start of the finished file. A library without the
    // entry point leaves the file as it is.
    bool WriteInfoFrame(BEWRITEINFOTAG writeInfoTag, HBE_STREAM stream) const {
        return !writeInfoTag || writeInfoTag(stream, m_temporary.ToUtf8().c_str()) == BE_ERR_SUCCESSFUL;
    }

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

    // The target's dwReserved says the rate mode (MP3_RATE_*); a constant rate goes as the plain MP3
    // configuration, a variable one as the rate-mode configuration.
    bool Open(DWORD rate, WORD channels, WORD kbps, DWORD rateMode) {
        BE_CONFIG config;
        std::memset(&config, 0, sizeof config);
        config.dwConfig = BE_CONFIG_MP3;
        if ((rateMode & 0xFFFF0000u) == MP3_RATE_VBR(0) && (rateMode & 0xFFFFu) <= 9) {
            config.dwConfig = BE_CONFIG_MP3_RATE_MODE;
            config.format.mp3.byRateMode = BE_MP3_RATE_VBR;
            config.format.mp3.byVbrQuality = static_cast<BYTE>(rateMode & 0xFFFFu);
        } else if (rateMode == MP3_RATE_ABR) {
            config.dwConfig = BE_CONFIG_MP3_RATE_MODE;
            config.format.mp3.byRateMode = BE_MP3_RATE_ABR;
        }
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

namespace {

// Reads up to `items` samples as 16-bit. Integer PCM comes as libsndfile converts it; float and double
// samples (full scale 1.0) are scaled, rounded and clipped here as every WAV reader does (a NaN reads as 0),
// since libsndfile would either truncate them to near silence or, with its float scaling command, normalise
// them to the file's peak.
class SampleReader {
public:
    SampleReader(SNDFILE* file, const SF_INFO& info)
        : m_file(file),
          m_float((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT ||
                  (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_DOUBLE) {}

    sf_count_t Read(short* out, sf_count_t items) {
        if (!m_float) return sf_read_short(m_file, out, items);
        m_buffer.resize(static_cast<std::size_t>(items));
        const sf_count_t got = sf_read_float(m_file, m_buffer.data(), items);
        for (sf_count_t i = 0; i < got; ++i) out[i] = riff::FloatToPcm16(m_buffer[static_cast<std::size_t>(i)]);
        return got;
    }

private:
    SNDFILE* m_file;
    bool m_float;
    std::vector<float> m_buffer;
};

// Copies frames of `inChannels` interleaved samples into the encoder's layout of `outChannels` (1 or 2): a
// single input channel goes into both sides; more channels than the encoder takes are mixed down (stereo to
// mono as (L+R)/2, more channels to stereo with the centre and surrounds at -3 dB), so none is lost.
void MapChannels(const short* in, unsigned inChannels, std::size_t frames, short* out, unsigned outChannels) {
    if (inChannels == outChannels) {
        std::memcpy(out, in, frames * inChannels * sizeof(short));
        return;
    }
    if (inChannels == 1) {
        for (std::size_t f = 0; f < frames; ++f)
            for (unsigned c = 0; c < outChannels; ++c) out[f * outChannels + c] = in[f];
        return;
    }
    const std::vector<double> gains = riff::DownmixGains(static_cast<int>(inChannels), static_cast<int>(outChannels));
    riff::MixFrames(gains, in, static_cast<int>(inChannels), frames, out, static_cast<int>(outChannels));
}

// A bit rate in bit/s as kbit/s: times 0.001 (a single-precision constant), truncated, at most 0xFFFF.
DWORD TruncateKbps(DWORD bitsPerSecond) {
    const double kbps = static_cast<double>(bitsPerSecond) * static_cast<double>(0.001f);
    return kbps >= 65535.0 ? 0xFFFFu : static_cast<DWORD>(kbps);
}

// Why the encoder refused to open a stream: a bit rate outside LAME's 8 to 320 kbit/s, which beInitStream
// refuses, is a bad parameter; anything else is told as the encoder's refusal.
int RefusalReason(WORD kbps) { return kbps < 8 || kbps > 320 ? SR_BAD_PARAMETER : SR_FAILED; }
const char* RefusalWords(WORD kbps) {
    return kbps < 8 || kbps > 320 ? "the MP3 bit rate is not one of LAME's 8 to 320 kbit/s (dwBitRate: kbit/s for "
                                    "SaveFile and ConvertToMP3, bit/s for WaveConvert)"
                                  : "the encoder refused the format";
}

// A save that a stop request ended: it ends with WM_IMPORT_ABORTED, after the reading held back, as every
// stopped operation that reports progress does.
int StoppedSave(CWnd* wnd, CProgressPacer& pacer) {
    pacer.Now(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
    SONVEY_FAIL_FOR(SR_STOPPED, 0, "stopped on request");
}

bool CarriesTag(DWORD format) { return format == AF_MP3 || format == AF_AAC || format == AF_M4A || format == AF_OGG; }

constexpr DWORD kMpegRates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool IsMpegRate(DWORD rate) {
    return std::find(std::begin(kMpegRates), std::end(kMpegRates), rate) != std::end(kMpegRates);
}

// The rate a record asks for, given the rate of the PCM it is made from. The record's 16-bit field cannot
// hold every rate: when it holds the PCM's own rate cut to 16 bits, the PCM's rate is meant; otherwise the
// full rate of its wave format when that agrees with the field; a record that names no rate keeps the PCM's.
DWORD WantedRate(WORD field, DWORD formatRate, DWORD actual) {
    if (field == 0) return formatRate != 0 ? formatRate : actual;
    if (field == static_cast<WORD>(actual)) return actual;
    if (formatRate != 0 && static_cast<WORD>(formatRate) == field) return formatRate;
    return field;
}

// The rate an MP3 file asked for at `wanted` gets when its PCM is at `source`: `wanted` itself when MPEG
// audio holds it, otherwise the nearest rate it holds that the converter reaches from `source` (0: none).
DWORD TargetRate(DWORD wanted, DWORD source) {
    if (IsMpegRate(wanted)) return wanted;
    std::vector<DWORD> rates(std::begin(kMpegRates), std::end(kMpegRates));
    std::stable_sort(rates.begin(), rates.end(), [&](DWORD a, DWORD b) {
        const auto da = a > wanted ? a - wanted : wanted - a;
        const auto db = b > wanted ? b - wanted : wanted - b;
        return da < db;
    });
    for (const DWORD r : rates)
        if (r == source ||
            (source <= 0x7FFFFFFF && resampler::RateRatioSupported(static_cast<int>(source), static_cast<int>(r))))
            return r;
    return 0;
}

// A temporary file that is deleted when the object goes.
class ScratchFile {
public:
    explicit ScratchFile(const CString& folder) : m_path(MakeUniqueFileName(folder, u"wav", u"tmp")) {}
    ~ScratchFile() { DeleteFileW(m_path); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    const CString& Path() const { return m_path; }

private:
    CString m_path;
};

// Converts the 16-bit WAV file `input` to `rate` into a new scratch file of `folder`; null when the
// converter fails.
std::unique_ptr<ScratchFile> Resample(const CString& input, int channels, DWORD rate, const CString& folder) {
    auto out = std::make_unique<ScratchFile>(folder);
    CWaveResampler resampler;
    resampler.SetHostWindow(nullptr);
    if (!resampler.ResampleFile(input, out->Path(), static_cast<int>(rate), channels, 2)) return nullptr;
    return out;
}

// Reports progress as a share of the whole operation.
using ShareProgress = std::function<void(double share)>;

// The share of an operation that a step of it covers.
struct Span {
    double from = 0;
    double width = 1;
    double At(double share) const { return from + width * share; }
};

}  // namespace

void CImportMp3::LoadEncoder(const CString& name) {
    if (m_encoderLibrary) return;
    m_encoderLibrary = LoadLibraryW(name);
    if (!m_encoderLibrary) return;
    m_beInitStream = reinterpret_cast<BEINITSTREAM>(GetProcAddress(m_encoderLibrary, "beInitStream"));
    m_beEncodeChunk = reinterpret_cast<BEENCODECHUNK>(GetProcAddress(m_encoderLibrary, "beEncodeChunk"));
    m_beDeinitStream = reinterpret_cast<BEDEINITSTREAM>(GetProcAddress(m_encoderLibrary, "beDeinitStream"));
    m_beCloseStream = reinterpret_cast<BECLOSESTREAM>(GetProcAddress(m_encoderLibrary, "beCloseStream"));
    m_beWriteVBRHeader = reinterpret_cast<BEWRITEVBRHEADER>(GetProcAddress(m_encoderLibrary, "beWriteVBRHeader"));
    m_beWriteInfoTag = reinterpret_cast<BEWRITEINFOTAG>(GetProcAddress(m_encoderLibrary, "beWriteInfoTag"));
}

void CImportMp3::UnloadEncoder() {
    if (m_encoderLibrary) FreeLibrary(m_encoderLibrary);
    m_encoderLibrary = nullptr;
    m_beInitStream = nullptr;
    m_beEncodeChunk = nullptr;
    m_beDeinitStream = nullptr;
    m_beCloseStream = nullptr;
    m_beWriteVBRHeader = nullptr;
    m_beWriteInfoTag = nullptr;
}

bool CImportMp3::EncoderAvailable() const {
    return m_encoderLibrary && m_beInitStream && m_beEncodeChunk && m_beDeinitStream && m_beCloseStream;
}

// Flushes the encoder into the output, closes it, fills in the Info frame, lets `beforeCommit` work on the
// finished file (the tag carry-over) and puts it in place of the target.
bool CImportMp3::FinishEncode(Mp3Output& output, EncoderStream& stream, const PathStep& beforeCommit) {
    DWORD produced = 0;
    if (m_beDeinitStream(stream.Handle(), stream.Output(), &produced) != BE_ERR_SUCCESSFUL) return false;
    if (!output.Append(stream.Output(), produced) || !output.Finish()) return false;
    if (!output.WriteInfoFrame(m_beWriteInfoTag, stream.Handle())) return false;
    if (beforeCommit) beforeCommit(output.TemporaryPath());
    return output.Commit();
}

// Writes the tracks as they are (their own rate and channel count) into a 16-bit WAV file. False when a
// track cannot deliver its frames, a write fails, or a stop is requested.
bool CImportMp3::WriteTracksAsWave(CSoundFileInfo* dst, const CString& path,
                                   const std::function<void(DWORD)>& progress) {
    const CTrack* first = dst->pTrackList->GetFirst();
    const auto channels = static_cast<WORD>(first->dwChannels);
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(channels, first->dwSampleRate, 16);
    CWaveWriter writer;
    if (!writer.WriteWaveInit(path, &wfx, 1)) return false;
    std::vector<short> block;
    DWORD written = 0;
    for (CTrack* track = dst->pTrackList->GetFirst(); track; track = track->pNext) {
        if (track->dwChannels != channels || track->dwSampleRate != first->dwSampleRate) {
            writer.WriteWaveAbandon();
            return false;
        }
        const DWORD blockFrames = std::max<DWORD>(track->dwSampleRate, 8000) * 5;
        for (DWORD start = 0; start < track->dwFrames;) {
            if (StopRequested()) {
                writer.WriteWaveAbandon();
                return false;
            }
            const DWORD want = std::min(blockFrames, track->dwFrames - start);
            block.assign(static_cast<std::size_t>(want) * channels, 0);
            track->Get16PCMSamples(reinterpret_cast<BYTE*>(block.data()), start, want);
            if (!track->LastReadComplete() || !writer.WriteWaveData(block.data(), want * channels * 2u)) {
                writer.WriteWaveAbandon();
                return false;
            }
            start += want;
            written += want;
            progress(written);
        }
    }
    CSoundFileInfo sizes;
    writer.WriteWaveClose(&sizes, 1);
    return true;
}

int CImportMp3::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!src || !dst || !dst->pTrackList || dst->pTrackList->GetCount() <= 0, 0, "no tracks to save");
    // A source without channels has no layout to read the tracks in.
    SONVEY_FAIL_IF(src->wChannels == 0, 0, "the source tells no channels");
    SONVEY_FAIL_IF(!EncoderAvailable(), 0, "the encoder library did not load");
    for (CTrack* t = dst->pTrackList->GetFirst(); t; t = t->pNext)
        SONVEY_FAIL_IF(t->dwChannels == 0 || t->dwSampleRate == 0, 0, "a track tells no channels or rate");

    // The tracks' own rate is what the encoder is told; a save at another rate converts them first.
    const DWORD trackRate = dst->pTrackList->GetFirst()->dwSampleRate;
    const DWORD rate = TargetRate(WantedRate(dst->wSampleRate, dst->wfx.nSamplesPerSec, trackRate), trackRate);
    SONVEY_FAIL_IF(rate == 0, 0, "no MPEG rate is reachable from the tracks' rate");
    const auto carryTag = [&](const CString& path) {
        if (!CarriesTag(src->dwAudioFormat)) return;
        auto tag = std::make_unique<CTamID3Tag>();
        tag->LoadMp3(src->strFilePath);
        tag->SaveMp3(path, 1);
    };
    const DWORD total = dst->dwFrames;
    if (rate != trackRate) return SaveConverted(src, dst, rate, wnd, carryTag);

    const unsigned outChannels = dst->wChannels > 1 ? 2 : 1;
    EncoderStream stream(m_beInitStream, m_beCloseStream);
    const auto kbps = static_cast<WORD>(std::min<DWORD>(dst->dwBitRate, 0xFFFF));
    SONVEY_FAIL_IF_FOR(!stream.Open(rate, dst->wChannels, kbps, dst->dwReserved), RefusalReason(kbps), 0,
                       RefusalWords(kbps));

    Mp3Output output(dst->strFilePath);
    SONVEY_FAIL_IF_FOR(!output.Create(), ReasonOfWriteError(), 0, "the output file could not be made");
    // A reading per encoder call (1,152 frames) is thousands a second: they are paced.
    CProgressPacer pacer;
    pacer.Now(wnd, WM_IMPORT_PROGRESS, total, 0);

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
                if (StopRequested()) return StoppedSave(wnd, pacer);
                const DWORD want = std::min(blockFrames, frames - start);
                track->Get16PCMSamples(reinterpret_cast<BYTE*>(read.data()), start, want);
                // A track whose file is gone or shorter than it claims fails the save instead of giving silence.
                SONVEY_FAIL_IF_FOR(!track->LastReadComplete(), SR_CUT_SHORT, 0,
                                   "a track's file does not hold its frames");
                MapChannels(read.data(), inChannels, want, mapped.data(), outChannels);
                for (DWORD done = 0; done < want;) {
                    if (StopRequested()) return StoppedSave(wnd, pacer);
                    const DWORD count = std::min(chunkFrames, want - done);
                    DWORD produced = 0;
                    if (m_beEncodeChunk(stream.Handle(), count * outChannels, mapped.data() + done * outChannels,
                                        stream.Output(), &produced) != BE_ERR_SUCCESSFUL)
                        SONVEY_FAIL(0, "encoding a chunk");
                    SONVEY_FAIL_IF_FOR(!output.Append(stream.Output(), produced), ReasonOfWriteError(), 0,
                                       "writing the output file");
                    done += count;
                    framesEncoded += count;
                    pacer.Reading(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(total) + 1, framesEncoded);
                }
                start += want;
            }
            if (framesEncoded >= total) break;
        }
    }

    SONVEY_FAIL_IF(!FinishEncode(output, stream, carryTag), 0, "finishing the output file");
    pacer.Now(wnd, WM_IMPORT_PROGRESS, total, total);
    return 1;
}

// A save at another rate than the tracks': the tracks go into a 16-bit WAV file, the converter takes it to
// the target rate, and that file is encoded. Progress runs over the three steps in turn.
int CImportMp3::SaveConverted(CSoundFileInfo* src, CSoundFileInfo* dst, DWORD rate, CWnd* wnd,
                              const PathStep& carryTag) {
    // The intermediate files go into the temporary folder; there is none to fall back on.
    const CString folder = src->strTempFolder;
    SONVEY_FAIL_IF(folder.IsEmpty(), 0, "no temporary folder for the intermediate files");
    const DWORD total = dst->dwFrames;
    DWORD reached = 0;
    CProgressPacer pacer;
    const auto post = [&](double share) {
        const auto at = static_cast<DWORD>(std::clamp(share, 0.0, 1.0) * total);
        if (at < reached) return;
        reached = at;
        pacer.Reading(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(total) + 1, at);
    };
    pacer.Now(wnd, WM_IMPORT_PROGRESS, total, 0);
    DWORD trackFrames = 0;
    for (const CTrack* t = dst->pTrackList->GetFirst(); t; t = t->pNext) trackFrames += t->dwFrames;

    ScratchFile tracks(folder);
    if (!WriteTracksAsWave(dst, tracks.Path(), [&](DWORD written) {
            post(trackFrames ? static_cast<double>(written) / trackFrames / 3.0 : 0.0);
        })) {
        if (StopRequested()) return StoppedSave(wnd, pacer);
        SONVEY_FAIL(0, "writing the tracks as WAV");
    }
    if (StopRequested()) return StoppedSave(wnd, pacer);
    const auto resampled =
        Resample(tracks.Path(), static_cast<int>(dst->pTrackList->GetFirst()->dwChannels), rate, folder);
    SONVEY_FAIL_IF(!resampled, 0, "converting the rate");
    post(2.0 / 3.0);
    if (EncodeSound(
            resampled->Path(), dst, rate, static_cast<WORD>(std::min<DWORD>(dst->dwBitRate, 0xFFFF)), nullptr, false,
            [&](double share) { post(2.0 / 3.0 + share / 3.0); }, carryTag) != 1) {
        if (StopRequested()) return StoppedSave(wnd, pacer);
        SONVEY_FAIL(0, "encoding the converted file");
    }
    pacer.Now(wnd, WM_IMPORT_PROGRESS, total, total);
    return 1;
}

// Encodes the WAV file at wavPath (any sound file libsndfile reads: integer PCM, float, extensible records) as dst's
// MP3 at `rate`, which must be the file's own rate, at kbps kbit/s. Progress goes to `progress` as the share of frames
// read.
int CImportMp3::EncodeSound(const CString& wavPath, CSoundFileInfo* dst, DWORD rate, WORD kbps, CWnd* wnd,
                            bool postAborted, const std::function<void(double)>& progress,
                            const PathStep& beforeCommit) {
    SF_INFO sfinfo;
    SndFile sound = OpenSndFile(wavPath, sfinfo);
    SONVEY_FAIL_IF(!sound || static_cast<DWORD>(sfinfo.samplerate) != rate, 0,
                   "the WAV file does not open at the rate asked");
    sf_seek(sound.get(), 0, SEEK_SET);
    SampleReader reader(sound.get(), sfinfo);

    const unsigned outChannels = dst->wChannels > 1 ? 2 : 1;
    const auto inChannels = static_cast<unsigned>(sfinfo.channels);
    EncoderStream stream(m_beInitStream, m_beCloseStream);
    SONVEY_FAIL_IF_FOR(!stream.Open(rate, dst->wChannels, kbps, dst->dwReserved), RefusalReason(kbps), 0,
                       RefusalWords(kbps));

    Mp3Output output(dst->strFilePath);
    SONVEY_FAIL_IF_FOR(!output.Create(), ReasonOfWriteError(), 0, "the output file could not be made");

    // Five seconds of the file per read.
    const std::size_t itemsPerRead =
        static_cast<std::size_t>(inChannels) * static_cast<std::size_t>(sfinfo.samplerate) * 5;
    std::vector<short> read(itemsPerRead, 0);
    std::vector<short> mapped(itemsPerRead / inChannels * outChannels + outChannels, 0);
    const DWORD callFrames = std::max<DWORD>(1, stream.SamplesPerCall() / outChannels);
    const sf_count_t frameCount = sfinfo.frames;
    sf_count_t framesDone = 0;

    while (frameCount > 0 && framesDone < frameCount) {
        if (StopRequested()) {
            if (postAborted) win32::PostToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), -1);
            SONVEY_FAIL(0, "stopped on request");
        }
        sf_count_t got = 0;
        {
            win32::CriticalSectionLock lock(m_csLock);
            got = reader.Read(read.data(), static_cast<sf_count_t>(itemsPerRead));
        }
        HostTurn::Give(wnd);
        // A file that ends before the frame count its header gave (truncated, damaged): the encode fails
        // instead of asking for the missing frames again and again.
        const sf_count_t gotFrames = got > 0 ? got / inChannels : 0;
        SONVEY_FAIL_IF(gotFrames <= 0, 0, "the WAV file ends before its frame count");
        MapChannels(read.data(), inChannels, static_cast<std::size_t>(gotFrames), mapped.data(), outChannels);

        for (sf_count_t position = 0; position < gotFrames;) {
            SONVEY_FAIL_IF(StopRequested(), 0, "stopped on request");
            win32::CriticalSectionLock lock(m_csLock);
            const auto count = static_cast<DWORD>(std::min<sf_count_t>(callFrames, gotFrames - position));
            DWORD produced = 0;
            if (m_beEncodeChunk(stream.Handle(), count * outChannels, mapped.data() + position * outChannels,
                                stream.Output(), &produced) != BE_ERR_SUCCESSFUL)
                SONVEY_FAIL(0, "encoding a chunk");
            SONVEY_FAIL_IF_FOR(!output.Append(stream.Output(), produced), ReasonOfWriteError(), 0,
                               "writing the output file");
            position += count;
        }
        framesDone += gotFrames;
        if (!StopRequested()) progress(static_cast<double>(framesDone) / static_cast<double>(frameCount));
    }

    win32::CriticalSectionLock lock(m_csLock);
    sound.reset();
    return FinishEncode(output, stream, beforeCommit) ? 1 : 0;
}

// Writes the sound file at `input` as 16-bit PCM into `output`.
bool CImportMp3::CopyAsPcm16(const CString& input, const CString& output) {
    SF_INFO sfinfo;
    const SndFile sound = OpenSndFile(input, sfinfo);
    if (!sound || sfinfo.channels > 0xFFFF) return false;
    SampleReader reader(sound.get(), sfinfo);
    const WAVEFORMATEX wfx =
        riff::PcmWaveFormat(static_cast<WORD>(sfinfo.channels), static_cast<DWORD>(sfinfo.samplerate), 16);
    CWaveWriter writer;
    if (!writer.WriteWaveInit(output, &wfx, 1)) return false;
    std::vector<short> block(static_cast<std::size_t>(sfinfo.channels) * 65536);
    sf_count_t done = 0;
    while (done < sfinfo.frames) {
        if (StopRequested()) {
            writer.WriteWaveAbandon();
            return false;
        }
        const sf_count_t got = reader.Read(block.data(), static_cast<sf_count_t>(block.size())) / sfinfo.channels;
        if (got <= 0 || !writer.WriteWaveData(block.data(), static_cast<DWORD>(got * sfinfo.channels * 2))) {
            writer.WriteWaveAbandon();
            return false;
        }
        done += got;
    }
    CSoundFileInfo sizes;
    writer.WriteWaveClose(&sizes, 1);
    return true;
}

int CImportMp3::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    SONVEY_FAIL_IF(!dst || !EncoderAvailable(), 0, "no target record, or the encoder library did not load");
    SF_INFO sfinfo;
    SONVEY_FAIL_IF(!OpenSndFile(wavPath, sfinfo), 0, "libsndfile did not open the WAV file");
    const auto source = static_cast<DWORD>(sfinfo.samplerate);
    const DWORD rate = TargetRate(WantedRate(dst->wSampleRate, dst->wfx.nSamplesPerSec, source), source);
    SONVEY_FAIL_IF(rate == 0, 0, "no MPEG rate is reachable from the file's rate");
    const auto kbps = static_cast<WORD>(TruncateKbps(dst->dwBitRate));
    const auto permille = [&](double share) {
        win32::PostToWindow(wnd, WM_CONVERT_PROGRESS, 1000, static_cast<LPARAM>(std::clamp(share, 0.0, 1.0) * 1000.0));
    };
    win32::PostToWindow(wnd, WM_CONVERT_PROGRESS, 1000, 0);
    int result = 0;
    if (rate == source) {
        result = EncodeSound(wavPath, dst, rate, kbps, wnd, true, permille, nullptr);
    } else {
        // Converted first: a 16-bit copy (the converter reads integer PCM), then the rate.
        SONVEY_FAIL_IF(dst->strTempFolder.IsEmpty(), 0, "no temporary folder for the intermediate files");
        ScratchFile pcm(dst->strTempFolder);
        SONVEY_FAIL_IF(!CopyAsPcm16(wavPath, pcm.Path()), 0, "copying the WAV file as 16-bit PCM");
        SONVEY_FAIL_IF(StopRequested(), 0, "stopped on request");
        permille(1.0 / 3.0);
        const auto resampled = Resample(pcm.Path(), sfinfo.channels, rate, dst->strTempFolder);
        SONVEY_FAIL_IF(!resampled, 0, "converting the rate");
        permille(2.0 / 3.0);
        result = EncodeSound(
            resampled->Path(), dst, rate, kbps, wnd, true, [&](double share) { permille(2.0 / 3.0 + share / 3.0); },
            nullptr);
    }
    SONVEY_FAIL_IF(result != 1, 0, "encoding the WAV file");
    win32::PostToWindow(wnd, WM_CONVERT_PROGRESS, 1000, 1000);
    return 1;
}

int CImportMp3::ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    SONVEY_FAIL_IF(!src, 0, "no source record");
    return EncodeFile(src->strWavePath, dst, wnd, value);
}
