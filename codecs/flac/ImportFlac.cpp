#include "codecs/flac/ImportFlac.h"

#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "codecs/base/SndFile.h"
#include "codecs/flac/FlacEncoder.h"
#include "codecs/wav/SaveProgress.h"
#include "platform/riff/FloatSamples.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Handle.h"
#include "platform/win32/ScopeGuard.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// Frames read, converted and handed to the encoder per block: a few of its frames' worth, so that the calls
// are few and the buffers do not grow with a file's length.
constexpr DWORD kBlockFrames = 16384;
constexpr unsigned kDefaultLevel = 5;

void SendProgress(CWnd* wnd, DWORD whole, DWORD done) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, static_cast<WPARAM>(whole), static_cast<LPARAM>(done));
}

void SendAborted(CWnd* wnd) {
    win32::SendToWindow(wnd, WM_IMPORT_ABORTED, static_cast<WPARAM>(-1), static_cast<LPARAM>(-1));
}

// A FLAC stream written where its encoder could not go back to the STREAMINFO block tells no length; libsndfile
// then gives the largest count.
bool LengthUnknown(const SF_INFO& info) { return info.frames == SF_COUNT_MAX; }

// The frames of a file whose length is not told, counted by decoding it to its end.
unsigned long long CountFrames(SNDFILE* file, int channels) {
    std::vector<short> block(static_cast<std::size_t>(kBlockFrames) * static_cast<std::size_t>(channels));
    unsigned long long frames = 0;
    for (sf_count_t got; (got = sf_readf_short(file, block.data(), kBlockFrames)) > 0;)
        frames += static_cast<unsigned long long>(got);
    return frames;
}

// The limit of a conversion to WAV, as the generic converter takes it: hundredths of a second times the
// single-precision constant nearest 0.01, in whole seconds (below 101 none: the whole file).
DWORD LimitSeconds(DWORD limit) { return static_cast<DWORD>(static_cast<double>(limit) * static_cast<double>(0.01f)); }

DWORD ProgressFrames(unsigned long long frames) {
    return static_cast<DWORD>(std::min<unsigned long long>(frames, 0x7FFFFFFEull));
}

// The FLAC file being written: unless the write completed (Keep), the encoder is given up and the file
// removed, so that nothing of a failed or stopped write is left for the caller.
class CFlacOutput {
public:
    explicit CFlacOutput(const CString& path) : m_path(path) {}
    ~CFlacOutput() {
        if (m_bKeep) return;
        m_encoder.Abandon();
        DeleteFileW(m_path);
    }
    CFlacEncoder& Encoder() { return m_encoder; }
    void Keep() { m_bKeep = true; }

private:
    CString m_path;
    CFlacEncoder m_encoder;
    bool m_bKeep = false;
};

// Starts the encoder into `path`; 1, or 0 with the exit noted.
int OpenOutput(CFlacEncoder& encoder, const CString& path, unsigned channels, unsigned bits, unsigned rate,
               unsigned level, unsigned long long frames) {
    switch (encoder.Open(path, channels, bits, rate, level, frames)) {
    case CFlacEncoder::OpenResult::Opened: return 1;
    case CFlacEncoder::OpenResult::NoEncoder: SONVEY_FAIL(0, "libFLAC did not load");
    case CFlacEncoder::OpenResult::Refused:
        SONVEY_FAIL_FOR(SR_BAD_PARAMETER, 0, "libFLAC takes no stream of this channel count, width or rate");
    case CFlacEncoder::OpenResult::NotCreated:
        SONVEY_FAIL_FOR(ReasonOfWriteError(), 0, "the output file could not be made");
    }
    return 0;
}

// Encodes a WAV file into a FLAC file at `out`: 24-bit where the file's samples are wider than 16 bits,
// 16-bit otherwise (a float file's samples rounded to 16 bits, as the WAV codec's decode rounds them). dst gets the
// file's description. Progress on a scale of the file's frames + 1.
int EncodeWave(const CString& wavPath, CSoundFileInfo* dst, const CString& out, CWnd* wnd, unsigned level,
               const std::atomic<int>& stop) {
    SF_INFO sf;
    SndFile input = OpenSndFile(wavPath, sf);
    SONVEY_FAIL_IF_FOR(!input || sf.frames < 0, SR_NOT_READABLE, 0, "libsndfile did not open the WAV file");
    const int sub = sf.format & SF_FORMAT_SUBMASK;
    const bool isFloat = sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
    const unsigned bits = !isFloat && (sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32) ? 24 : 16;
    const auto channels = static_cast<unsigned>(sf.channels);
    const auto rate = static_cast<unsigned>(sf.samplerate);
    const auto frames = static_cast<unsigned long long>(sf.frames);
    dst->wfx = riff::PcmWaveFormat(static_cast<WORD>(channels), rate, static_cast<WORD>(bits));
    dst->wChannels = static_cast<WORD>(channels);
    dst->wSampleRate = static_cast<WORD>(rate);
    dst->dwFrames = static_cast<DWORD>(frames);
    dst->dwDuration = static_cast<DWORD>(frames / rate);

    // 16-bit samples are read as they are (a float file's rounded to them), wider ones as 32-bit values that
    // libsndfile left-justifies whatever the width: the shift takes them back to 24 bits.
    std::vector<std::int16_t> shorts;
    std::vector<std::int32_t> wide;
    std::vector<float> floats;
    try {
        const std::size_t block = static_cast<std::size_t>(kBlockFrames) * channels;
        if (bits == 24)
            wide.resize(block);
        else
            shorts.resize(block);
        if (isFloat) floats.resize(block);
    } catch (const std::bad_alloc&) {
        SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, 0, "no memory for the read buffers");
    }
    CFlacOutput output(out);
    if (!OpenOutput(output.Encoder(), out, channels, bits, rate, level, frames)) return 0;
    const DWORD whole = ProgressFrames(frames) + 1;
    SendProgress(wnd, whole, 0);
    unsigned long long done = 0;
    while (done < frames) {
        if (stop.load(std::memory_order_relaxed)) {
            SendAborted(wnd);
            SONVEY_FAIL(0, "stopped on request");
        }
        HostTurn::Give(wnd);
        const auto want = static_cast<sf_count_t>(std::min<unsigned long long>(kBlockFrames, frames - done));
        sf_count_t got = 0;
        if (bits == 24) {
            got = sf_readf_int(input.get(), wide.data(), want);
        } else if (isFloat) {
            got = sf_readf_float(input.get(), floats.data(), want);
            for (sf_count_t i = 0; i < std::max<sf_count_t>(got, 0) * sf.channels; ++i)
                shorts[static_cast<std::size_t>(i)] = riff::FloatToPcm16(floats[static_cast<std::size_t>(i)]);
        } else {
            got = sf_readf_short(input.get(), shorts.data(), want);
        }
        if (got <= 0) break;
        const auto count = static_cast<unsigned>(got);
        const bool encoded =
            bits == 24 ? output.Encoder().Write(wide.data(), count, 8) : output.Encoder().Write(shorts.data(), count);
        SONVEY_FAIL_IF_FOR(!encoded, ReasonOfWriteError(), 0, "encoding or writing the output file");
        done += static_cast<unsigned long long>(got);
        SendProgress(wnd, whole, ProgressFrames(done));
        if (got < want) break;
    }
    SONVEY_FAIL_IF_FOR(done != frames, SR_CUT_SHORT, 0, "the WAV file holds fewer frames than its header tells");
    SONVEY_FAIL_IF_FOR(!output.Encoder().Close(), ReasonOfWriteError(), 0, "ending the output file");
    output.Keep();
    SendProgress(wnd, whole, whole);
    return 1;
}

}  // namespace

CImportFlac::CImportFlac() { m_dwAudioFormat = AF_FLAC; }

int CImportFlac::LevelOf(const CSoundFileInfo& dst) {
    if (dst.dwReserved == 0) return kDefaultLevel;
    const DWORD level = dst.dwReserved - FLAC_LEVEL(0);
    return level <= 8 ? static_cast<int>(level) : -1;
}

int CImportFlac::OpenFile(CString path, CSoundFileInfo* info) {
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    SF_INFO sf;
    SndFile sound = OpenSndFile(path, sf);
    SONVEY_FAIL_IF_FOR(!sound || (sf.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC, SR_NOT_READABLE, 0,
                       "libsndfile does not read the file as FLAC");
    SONVEY_FAIL_IF(CImportWave::OpenFile(path, info) != 1, 0, "libsndfile did not describe the file");
    info->dwAudioFormat = AF_FLAC;
    // A stream that tells no length is counted. STREAMINFO's length has 36 bits, the record's fields 32: where
    // it does not fit they tell their largest value, not its low bits.
    const unsigned long long frames =
        LengthUnknown(sf) ? CountFrames(sound.get(), sf.channels) : static_cast<unsigned long long>(sf.frames);
    sound.reset();
    const auto fit = [](unsigned long long value) {
        return static_cast<DWORD>(std::min<unsigned long long>(value, 0xFFFFFFFFull));
    };
    const DWORD rate = SampleRateOf(*info);
    info->dwFrames = fit(frames);
    info->dwDuration = fit(frames / rate);
    info->dwDataSize = fit(frames * info->wfx.nBlockAlign);
    // The average bit rate of the whole file, in kbit/s as for the other compressed formats.
    win32::ScopedHandle file(
        CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LONGLONG size = 0;
    if (file.Valid() && GetFileSizeEx(file.Get(), &size) && frames > 0)
        info->dwBitRate = fit(static_cast<unsigned long long>(
            static_cast<double>(size) * 8.0 * rate / static_cast<double>(frames) / 1000.0 + 0.5));
    return 1;
}

int CImportFlac::GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) {
    if (loadTracks != 0) return CImportWave::GetPCMData(info, wnd, loadTracks);
    SONVEY_FAIL_IF(!info, 0, "no record to fill");
    SONVEY_FAIL_IF_FOR(info->strTempFolder.IsEmpty(), SR_BAD_PARAMETER, 0, "no temporary folder for the WAV file");
    // Decoded into a WAV file of the temporary folder, which an encoder then reads through strWavePath.
    const CString name = MakeUniqueFileName(info->strTempFolder, u"wav", u"tmp");
    SONVEY_FAIL_IF(DecodeToWave(info, name, wnd, WaveDecode{}) != 1, 0, "decoding into a WAV file");
    info->strWavePath = name;
    return 1;
}

int CImportFlac::ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) {
    SONVEY_FAIL_IF_FOR(!src || !dst, SR_BAD_PARAMETER, 0, "no source or target record");
    src->strWavePath = dst->strFilePath;
    WaveDecode how;
    how.keepWidth = true;
    how.convertProgress = true;
    how.limitSeconds = LimitSeconds(limit);
    return DecodeToWave(src, dst->strFilePath, wnd, how);
}

int CImportFlac::DecodeToWave(CSoundFileInfo* info, const CString& path, CWnd* wnd, const WaveDecode& how) {
    SF_INFO sf;
    SndFile input = OpenSndFile(info->strFilePath, sf);
    SONVEY_FAIL_IF_FOR(!input || sf.frames < 0 || sf.samplerate <= 0, SR_NOT_READABLE, 0,
                       "libsndfile did not open the file");
    const auto channels = static_cast<DWORD>(sf.channels);
    const auto rate = static_cast<DWORD>(sf.samplerate);
    const bool known = !LengthUnknown(sf);
    // A stream that tells no length is read to its end; its progress is on the record's count of its frames.
    auto frames = static_cast<unsigned long long>(known ? sf.frames : SF_COUNT_MAX);
    const unsigned long long limitFrames = static_cast<unsigned long long>(how.limitSeconds) * rate;
    const bool limited = how.limitSeconds != 0 && limitFrames < frames;
    if (limited) frames = limitFrames;
    // libsndfile gives FLAC's 8-bit samples as PCM_S8, its wider ones (up to 24 bits) as PCM_24.
    const WORD bits = how.keepWidth && (sf.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24 ? 24 : 16;
    const DWORD frameBytes = channels * bits / 8;
    std::vector<short> shorts;
    std::vector<std::int32_t> wide;
    std::vector<BYTE> packed;
    try {
        const std::size_t block = static_cast<std::size_t>(kBlockFrames) * channels;
        if (bits == 24) {
            wide.resize(block);
            packed.resize(block * 3);
        } else {
            shorts.resize(block);
        }
    } catch (const std::bad_alloc&) {
        SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, 0, "no memory for the read buffer");
    }
    const WAVEFORMATEX wfx = riff::PcmWaveFormat(static_cast<WORD>(channels), rate, bits);
    SONVEY_FAIL_IF_FOR(!WriteWaveInit(path, &wfx, 1, known ? frames * frameBytes : 0), ReasonOfWriteError(), 0,
                       "the WAV file could not be made");
    ScopeGuard remove([&] {
        WriteWaveAbandon();
        DeleteFileW(path);
    });
    // GetPCMData's progress counts frames; ConvertToWave's counts seconds, against the seconds it is to write.
    const DWORD whole = known ? ProgressFrames(frames) : std::max<DWORD>(info->dwFrames, 1);
    const auto wholeSeconds =
        static_cast<WPARAM>(limited ? how.limitSeconds : (known ? frames / rate : info->dwDuration));
    unsigned long long done = 0;
    const auto progress = [&] {
        if (how.convertProgress)
            win32::SendToWindow(wnd, WM_CONVERT_PROGRESS, wholeSeconds, static_cast<LPARAM>(done / rate));
        else
            SendProgress(wnd, whole, std::min(whole, ProgressFrames(done)));
    };
    progress();
    unsigned long long lastSecond = 0;
    while (done < frames) {
        if (StopRequested()) {
            SendAborted(wnd);
            SONVEY_FAIL(0, "stopped on request");
        }
        HostTurn::Give(wnd);
        const auto want = static_cast<sf_count_t>(std::min<unsigned long long>(kBlockFrames, frames - done));
        sf_count_t got = 0;
        bool written = false;
        if (bits == 24) {
            // libsndfile left-justifies every width in its 32-bit values: the top three bytes are the sample.
            got = sf_readf_int(input.get(), wide.data(), want);
            const std::size_t count = static_cast<std::size_t>(std::max<sf_count_t>(got, 0)) * channels;
            for (std::size_t i = 0; i < count; ++i) {
                const auto v = static_cast<std::uint32_t>(wide[i]);
                packed[i * 3] = static_cast<BYTE>(v >> 8);
                packed[i * 3 + 1] = static_cast<BYTE>(v >> 16);
                packed[i * 3 + 2] = static_cast<BYTE>(v >> 24);
            }
            if (got > 0) written = WriteWaveData(packed.data(), static_cast<DWORD>(got) * frameBytes) != 0;
        } else {
            got = sf_readf_short(input.get(), shorts.data(), want);
            if (got > 0) written = WriteWaveData(shorts.data(), static_cast<DWORD>(got) * frameBytes) != 0;
        }
        if (got <= 0) break;
        SONVEY_FAIL_IF_FOR(!written, ReasonOfWriteError(), 0, "writing the WAV file");
        done += static_cast<unsigned long long>(got);
        // The frames' progress goes out with every block, the seconds' once for each second reached.
        if (!how.convertProgress || done / rate != lastSecond) progress();
        lastSecond = done / rate;
        if (got < want) break;
    }
    SONVEY_FAIL_IF_FOR(known && done != frames, SR_CUT_SHORT, 0, "the file holds fewer frames than its header tells");
    WriteWaveClose(nullptr, 1);
    remove.Dismiss();
    return 1;
}

int CImportFlac::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    SONVEY_FAIL_IF(!src || !dst || !dst->pTrackList || !dst->pTrackList->GetFirst(), 0, "no tracks to save");
    const int level = LevelOf(*dst);
    SONVEY_FAIL_IF_FOR(level < 0, SR_BAD_PARAMETER, 0, "the compression level is not one of 0 to 8");
    const CTrack* first = dst->pTrackList->GetFirst();
    const DWORD rate = SampleRateOf(*dst);
    const DWORD channels = dst->wChannels;
    if ((rate == 0 || rate == first->dwSampleRate) && (channels == 0 || channels == first->dwChannels))
        return EncodeTracks(dst, wnd, static_cast<unsigned>(level));

    // Another rate or channel count: the WAV codec's save makes a WAV file at those, which is then encoded.
    // Each step takes half of the progress.
    const CString folder = src->strTempFolder.IsEmpty() ? GetFolderOfPath(dst->strFilePath) : src->strTempFolder;
    const CString intermediate = MakeUniqueFileName(folder, u"save", u"wav");
    ScopeGuard removeIntermediate([&] { DeleteFileW(intermediate); });
    CSoundFileInfo from(*src), wave(*dst);
    from.pData = nullptr;  // the copies must not release the records' blocks
    wave.pData = nullptr;
    from.dwAudioFormat = AF_WAV;
    wave.dwAudioFormat = AF_WAV;
    wave.strFilePath = intermediate;
    wave.wfx.wBitsPerSample = 16;
    from.wfx.wBitsPerSample = 16;
    CSaveProgress progress(wnd);
    progress.SetStage(0.0, 0.5);
    SONVEY_FAIL_IF(CImportWave::SaveFile(&from, &wave, progress.Window()) != 1, 0,
                   "converting the tracks to the target's rate and channels");
    progress.SetStage(0.5, 1.0);
    return EncodeWave(intermediate, dst, dst->strFilePath, progress.Window(), static_cast<unsigned>(level), m_bStop);
}

int CImportFlac::EncodeTracks(CSoundFileInfo* dst, CWnd* wnd, unsigned level) {
    CTrackList* list = dst->pTrackList;
    const DWORD channels = list->GetFirst()->dwChannels;
    const DWORD rate = list->GetFirst()->dwSampleRate;
    // Every track is read in the first one's frame layout, so each must have its channel count.
    for (const CTrack* t = list->GetFirst(); t; t = t->pNext)
        SONVEY_FAIL_IF(t->dwChannels != channels, 0, "a track's channel count differs from the first's");
    const DWORD frames = ListFrames(*dst);
    std::vector<std::int16_t> read;
    try {
        read.resize(static_cast<std::size_t>(kBlockFrames) * channels);
    } catch (const std::bad_alloc&) {
        SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, 0, "no memory for the read buffers");
    }
    CFlacOutput output(dst->strFilePath);
    if (!OpenOutput(output.Encoder(), dst->strFilePath, channels, 16, rate, level, frames)) return 0;
    const DWORD whole = frames + 1;
    SendProgress(wnd, whole, 0);
    DWORD done = 0;
    for (CTrack* t = list->GetFirst(); t; t = t->pNext) {
        for (DWORD start = 0; start < t->dwFrames;) {
            if (StopRequested()) {
                SendAborted(wnd);
                SONVEY_FAIL(0, "stopped on request");
            }
            HostTurn::Give(wnd);
            const DWORD want = std::min(kBlockFrames, t->dwFrames - start);
            t->Get16PCMSamples(reinterpret_cast<BYTE*>(read.data()), start, want);
            // A track whose file is gone or shorter than it claims fails the save instead of giving silence.
            SONVEY_FAIL_IF_FOR(!t->LastReadComplete(), SR_CUT_SHORT, 0, "a track's file does not hold its frames");
            SONVEY_FAIL_IF_FOR(!output.Encoder().Write(read.data(), want), ReasonOfWriteError(), 0,
                               "encoding or writing the output file");
            start += want;
            done = std::min(done + want, frames);
            SendProgress(wnd, whole, done);
        }
    }
    SONVEY_FAIL_IF_FOR(!output.Encoder().Close(), ReasonOfWriteError(), 0, "ending the output file");
    output.Keep();
    SendProgress(wnd, whole, whole);
    return 1;
}

int CImportFlac::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    SONVEY_FAIL_IF(!dst, 0, "no target record");
    const int level = LevelOf(*dst);
    SONVEY_FAIL_IF_FOR(level < 0, SR_BAD_PARAMETER, 0, "the compression level is not one of 0 to 8");
    return EncodeWave(wavPath, dst, dst->strFilePath, wnd, static_cast<unsigned>(level), m_bStop);
}
