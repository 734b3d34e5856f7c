// The WAV codec's conversions: a save to another rate, channel count or bit depth, and the re-encoding of a
// WAV file to 44100 Hz stereo 16-bit. A WAV source goes through the sample-rate converter; tracks of any
// other source are written into an intermediate WAV file that a converter graph turns into the target.
#include "codecs/wav/ImportWave.h"

#include "codecs/dshow/GraphToolkit.h"
#include "codecs/wav/SaveProgress.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/ScopeGuard.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Trace.h"
#include "record/DataSize.h"
#include "resampler/ChannelConverter.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

void Progress(CWnd* wnd, DWORD whole, DWORD done) {
    win32::SendToWindow(wnd, WM_IMPORT_PROGRESS, whole, static_cast<LPARAM>(done));
}

// The first free "saveNN.wav" in `folder` that is not `out` itself. The facade's temporary output for a WAV
// target is named by the same rule in the same folder and does not exist yet, so without this the
// intermediate file and the output would be one file, read and written at once. `out` is held by an empty
// file while the name is chosen; *reserved tells whether this call created it (the caller removes it when
// the conversion fails). Without a temporary folder the intermediate goes beside `out`.
CString IntermediateName(const CString& tempFolder, const CString& out, bool* reserved) {
    *reserved = false;
    const CString folder = tempFolder.IsEmpty() ? GetFolderOfPath(out) : tempFolder;
    if (folder.IsEmpty()) return CString();
    CString name = MakeUniqueFileName(folder, u"save", u"wav");
    if (name != out) return name;
    HANDLE h = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return CString();
    CloseHandle(h);
    *reserved = true;
    return MakeUniqueFileName(folder, u"save", u"wav");
}

// Rate conversion into `out` at `rate`, 16-bit, then, when the target has another channel count than the
// input, the channel step (mono to more channels by duplication, more channels to stereo or mono by the
// down-mix) through a second intermediate file that is removed afterwards. 1 or 0; nothing is left at `out`
// on failure.
int ResampleWithChannels(CWnd* wnd, const CString& input, int inputChannels, const CString& out, int rate,
                         int outChannels, const CString& tempFolder) {
    if (inputChannels == outChannels)
        return resampler::ResampleWaveChannels(wnd, input, inputChannels, out, rate, outChannels, CString());
    bool reserved = false;
    const CString rated = IntermediateName(tempFolder, out, &reserved);
    const int ok = resampler::ResampleWaveChannels(wnd, input, inputChannels, out, rate, outChannels, rated);
    if (!ok && reserved) DeleteFileW(out);
    return ok;
}

}  // namespace

// Writes dst's tracks as they are, at their own rate and channel count, into a 16-bit intermediate WAV file
// that a converter then turns into the target's format. Saving the tracks rather than re-reading the source
// file keeps the host's edits (cuts, copies, rewritten stretches). 1 or 0. The intermediate file is the
// save's own: its caller removes it once the converter is done with it, on success and failure alike.
int CImportWave::WriteTracksForConversion(CSoundFileInfo* dst, const CString& intermediate, CWnd* wnd, DWORD whole) {
    const CTrack* first = dst->pTrackList ? dst->pTrackList->GetFirst() : nullptr;
    SONVEY_FAIL_IF(!first, 0, "no tracks to write");
    CSoundFileInfo tracks(*dst);
    tracks.pData = nullptr;  // the copy must not release the record's block
    tracks.wChannels = static_cast<WORD>(first->dwChannels);
    tracks.wSampleRate = static_cast<WORD>(first->dwSampleRate);
    tracks.wfx.nSamplesPerSec = first->dwSampleRate;
    const int written = WriteTracks(&tracks, intermediate, wnd, whole);
    SetDataSize(*dst, tracks.ullDataSize);
    return written;
}

int CImportWave::SaveResampled(CSoundFileInfo* src, CSoundFileInfo* dst, CSaveProgress& progress) {
    const CString out = dst->strFilePath;
    const DWORD rate = SampleRateOf(*dst);
    SONVEY_FAIL_IF(rate == 0 || dst->wChannels == 0 || !dst->pTrackList || !dst->pTrackList->GetFirst(), 0,
                   "no tracks, channels or rate to resample to");
    const int trackChannels = static_cast<int>(dst->pTrackList->GetFirst()->dwChannels);
    CWnd* wnd = progress.Window();

    Progress(wnd, 1000, 0);
    bool reserved = false;
    const CString intermediate = IntermediateName(src->strTempFolder, out, &reserved);
    ScopeGuard removeIntermediate([&intermediate] {
        if (!intermediate.IsEmpty()) DeleteFileW(intermediate);
    });
    int ok = 0;
    // The track write takes the first half of the progress, the converter (which counts from 0 to 1000
    // itself) the second.
    if (!intermediate.IsEmpty() && WriteTracksForConversion(dst, intermediate, wnd, 2 * ListFrames(*dst) + 1) == 1) {
        progress.SetStage(0.5, 1.0);
        ok = ResampleWithChannels(wnd, intermediate, trackChannels, out, static_cast<int>(rate), dst->wChannels,
                                  src->strTempFolder);
        progress.SetStage(0.0, 1.0);
    }
    if (!ok && reserved) DeleteFileW(out);
    Progress(wnd, 1000, 1000);
    HostTurn::Give(wnd);
    // A failed conversion is reported as such (and leaves nothing at out), so the facade's copy is not asked
    // to report it for us.
    return ok;
}

int CImportWave::SaveConverted(CSoundFileInfo* src, CSoundFileInfo* dst, CSaveProgress& progress, DWORD whole) {
    const CString out = dst->strFilePath;
    CWnd* wnd = progress.Window();
    bool reserved = false;
    const CString intermediate = IntermediateName(src->strTempFolder, out, &reserved);
    SONVEY_FAIL_IF(intermediate.IsEmpty(), 0, "no name free for the intermediate file");
    ScopeGuard removeIntermediate([&intermediate] { DeleteFileW(intermediate); });
    if (WriteTracksForConversion(dst, intermediate, wnd, whole) != 1) {
        if (reserved) DeleteFileW(out);
        SONVEY_FAIL(0, "writing the intermediate file");
    }
    // The graph reports the second half of the progress on a scale of 1000 itself.
    const HRESULT converted = CGraphToolkit::ConvertWaveFile(m_bStop, intermediate, dst, out, wnd);
    if (converted != S_OK) {
        DeleteFileW(out);
        SONVEY_FAIL(0, "the converting graph failed");
    }
    Progress(wnd, whole, whole);
    return 1;
}

int CImportWave::EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD) {
    SONVEY_FAIL_IF(!dst, 0, "no target record");
    dst->wfx = riff::PcmWaveFormat(2, 44100, 16);
    dst->wSampleRate = 44100;
    dst->wChannels = 2;
    CSoundFileInfo probe;
    probe.strFilePath = wavPath;
    SONVEY_FAIL_IF(OpenFile(wavPath, &probe) != 1, 0, "the WAV file does not open");
    if (probe.wfx.nSamplesPerSec == 44100 && probe.wChannels == 2 && probe.wfx.nBlockAlign == dst->wfx.nBlockAlign)
        SONVEY_FAIL(0, "the WAV file is 44100 Hz stereo already");
    return ResampleWithChannels(wnd, wavPath, probe.wChannels, dst->strFilePath, 44100, 2, dst->strTempFolder);
}
