#include "facade/AudioImport.h"

#include <cerrno>
#include <cstdint>

#include "codecs/factories/CodecFactories.h"
#include "platform/com/ComInit.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"
#include "record/FailureReason.h"
#include "record/TempExtension.h"
#include "tracks/Track.h"
#include "tracks/TrackList.h"

namespace {

// Destroys a codec object when it leaves scope, unless released.
struct CodecOwner {
    CImportAudio* p = nullptr;
    explicit CodecOwner(CImportAudio* codec) : p(codec) {}
    ~CodecOwner() { DestroyImporter(p); }
    CodecOwner(const CodecOwner&) = delete;
    CodecOwner& operator=(const CodecOwner&) = delete;
};

// Puts a record's path aside for the time of a codec call and restores it on every path out.
class PathSwap {
public:
    PathSwap(CSoundFileInfo& record, const CString& temporary) : m_record(record), m_saved(record.strFilePath) {
        record.strFilePath = temporary;
    }
    ~PathSwap() { Restore(); }
    void Restore() { m_record.strFilePath = m_saved; }
    const CString& Saved() const { return m_saved; }

private:
    CSoundFileInfo& m_record;
    CString m_saved;
};

void LogFormat(const char16_t* side, const CSoundFileInfo& info) {
    const CString s(side);
    Dump2Notepad2((s + u"dwAudioFormat : %X").GetString(), info.dwAudioFormat);
    Dump2Notepad2((s + u"nAvgBytesPerSec : %d").GetString(), info.wfx.nAvgBytesPerSec);
    Dump2Notepad2((s + u"nSamplesPerSec : %d").GetString(), info.wfx.nSamplesPerSec);
    Dump2Notepad2((s + u"nChannels : %d").GetString(), info.wfx.nChannels);
    Dump2Notepad2((s + u"wBitsPerSample : %d").GetString(), info.wfx.wBitsPerSample);
}

// Puts the temporary output at the requested path; its result is the operation's result. On one file system
// the output is renamed over the target, between file systems it is copied in the kernel; either way an
// existing target stays as it was if this fails. A device or FIFO at the target is written into, never
// replaced by a regular file.
int CopyOver(const CString& temporary, const CString& target) {
    return MoveFileExW(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED) ? 1 : 0;
}

// What an exported call gives when something inside threw (an allocation that failed, a thread that could
// not start): each entry point below is wrapped whole, so that no exception reaches the host.
int Failed() { return 0; }

// Notes why the output could not be put at the target path, from the errno of the move.
void NoteMoveFailure(int error) {
    const int reason = ReasonOfWriteErrno(error);
    if (reason == SR_NO_SPACE)
        win32::trace::Note(reason, "no space is left on the target's file system");
    else if (reason == SR_NOT_FOUND)
        win32::trace::Note(reason, "the target's folder does not exist");
    else if (error == EISDIR)
        win32::trace::Note(reason, "the target is a folder");
    else if (error == EACCES || error == EPERM || error == EROFS)
        win32::trace::Note(reason, "the target cannot be written (permission denied or read-only)");
    else
        win32::trace::Note(reason, "the output could not be moved to the target");
}

// Moves the temporary output over the target (CopyOver), noting why when it fails.
int PutInPlace(const CString& temporary, const CString& target) {
    const int moved = CopyOver(temporary, target);
    if (moved == 0) NoteMoveFailure(errno);
    return moved;
}

// Notes why a codec's slot failed, where the codec's own exits left the note without a reason: a negative
// result is the HRESULT of the graph call that failed, which may say; otherwise `otherwise` stands.
void NoteSlotFailure(int slotResult, int otherwise, const char* why) {
    int reason = otherwise;
    switch (static_cast<std::uint32_t>(slotResult)) {
    case 0x80070002u:  // HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)
    case 0x80070003u:  // HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)
        reason = SR_NOT_FOUND;
        break;
    case 0x8007001Du:  // HRESULT_FROM_WIN32(ERROR_WRITE_FAULT)
        reason = SR_WRITE_FAILED;
        break;
    case 0x80004004u:  // E_ABORT
        reason = SR_STOPPED;
        break;
    case 0x8007000Eu:  // E_OUTOFMEMORY
        reason = SR_OUT_OF_MEMORY;
        break;
    default: break;
    }
    win32::trace::Note(reason, why);
}

// The check of a file an operation reads, before a codec is given it: nothing at the name is SR_NOT_FOUND.
bool ReadableFile(const CString& path) {
    SONVEY_FAIL_IF_FOR(!PathNameTakenW(path), SR_NOT_FOUND, false, "no such file");
    return true;
}

// Probes a conversion's source again through its codec. A name at which nothing stands is SR_NOT_FOUND, a
// file the codec cannot read SR_NOT_READABLE (unless its failing HRESULT says more).
bool OpenSource(CImportAudio* codec, CSoundFileInfo* src) {
    SONVEY_FAIL_IF(!ReadableFile(src->strFilePath), false, "the source cannot be read");
    const int opened = codec->OpenFile(src->strFilePath, src);
    if (opened != 0) return true;
    NoteSlotFailure(opened, SR_NOT_READABLE, "the source is not readable as its format code says");
    return false;
}

// The checks of a temporary folder an operation writes into.
bool UsableFolder(const CString& folder, const char* none) {
    SONVEY_FAIL_IF_FOR(folder.IsEmpty(), SR_BAD_PARAMETER, false, none);
    SONVEY_FAIL_IF_FOR(GetFileAttributesW(folder) != FILE_ATTRIBUTE_DIRECTORY, SR_NOT_FOUND, false,
                       "the temporary folder (strTempFolder) does not exist");
    return true;
}

// Removes what a failed decode added to info's list: the tracks after `last` (all when it is null) and
// their files, and the list itself when the decode made it (`list` was null).
void DropNewTracks(CSoundFileInfo* info, CTrackList* list, CTrack* last) {
    CTrackList* now = info->pTrackList;
    if (!now) return;
    if (now != list) last = nullptr;
    CTrack* track = last ? last->pNext : now->GetFirst();
    while (track) {
        CTrack* next = track->pNext;
        if (!track->strFileName.IsEmpty()) DeleteFileW(track->strFileName);
        now->Remove(track);
        track = next;
    }
    if (!list) {
        delete now;
        info->pTrackList = nullptr;
    }
}

}  // namespace

void Dump2Notepad2(const char16_t*, ...) {}

CAudioImport::CAudioImport()
    : m_pImporter(nullptr), m_nErrorCode(0), m_nReason(SR_NONE), m_pszLastError(""), m_bStopAsked(false) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

CAudioImport::CAudioImport(const CAudioImport& other)
    : m_pImporter(other.m_pImporter),
      m_nErrorCode(other.m_nErrorCode),
      m_nReason(other.m_nReason),
      m_pszLastError(other.m_pszLastError),
      m_bStopAsked(false) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

CAudioImport& CAudioImport::operator=(const CAudioImport& other) {
    if (this != &other) {
        std::lock_guard guard(m_lock);
        m_pImporter = other.m_pImporter;
        m_nErrorCode = other.m_nErrorCode;
        m_nReason = other.m_nReason;
        m_pszLastError = other.m_pszLastError;
    }
    return *this;
}

CAudioImport::~CAudioImport() {
    Hold(nullptr, true);
    CoUninitialize();
}

void CAudioImport::Hold(CImportAudio* importer, bool destroyOld) {
    CImportAudio* old = nullptr;
    {
        std::lock_guard guard(m_lock);
        old = m_pImporter;
        m_pImporter = importer;
    }
    if (destroyOld && old != importer) DestroyImporter(old);
}

const char* CAudioImport::GetLastErrorText() const { return m_pszLastError; }

void CAudioImport::Begin() {
    win32::trace::ClearFailure();
    m_bStopAsked = false;
}

int CAudioImport::Settle(int result, bool succeeded) {
    if (succeeded) {
        m_nReason = SR_NONE;
        m_pszLastError = "";
        return result;
    }
    const win32::trace::LastFailure failure = win32::trace::ThreadFailure();
    m_nReason = failure.nReason != SR_NONE ? failure.nReason : SR_FAILED;
    m_pszLastError = failure.pszWhy ? failure.pszWhy : ReasonText(m_nReason);
    if (m_bStopAsked && m_nReason != SR_STOPPED) {
        m_nReason = SR_STOPPED;
        m_pszLastError = ReasonText(SR_STOPPED);
    }
    return result;
}

int CAudioImport::DeleteImporter(CImportAudio* importer) {
    DestroyImporter(importer);
    return 0;
}

int CAudioImport::SetStopProcess() try {
    std::lock_guard guard(m_lock);
    if (m_pImporter) {
        m_bStopAsked = true;
        m_pImporter->SetStopProcess();
    }
    return 0;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::OpenFile(CString path, CSoundFileInfo* info) {
    Begin();
    const int result = OpenJob(path, info);
    return Settle(result, result == 1);
}

int CAudioImport::OpenJob(const CString& path, CSoundFileInfo* info) try {
    const int dot = path.ReverseFind(u'.');
    const CString extension = dot < 0 ? path : path.Mid(dot + 1);
    Hold(nullptr, true);
    CImportAudio* importer = CreateImporterByExtension(extension);
    if (!importer) {
        m_nErrorCode = 1;
        SONVEY_FAIL_FOR(SR_UNKNOWN_EXTENSION, 0, "no codec reads files of this extension");
    }
    importer->m_bStop = 0;
    Hold(importer, true);
    SONVEY_FAIL_IF(!ReadableFile(path), 0, "the file cannot be opened");
    const int opened = importer->OpenFile(path, info);
    if (opened != 1) NoteSlotFailure(opened, SR_NOT_READABLE, "the file is not readable as its extension says");
    return opened == 1 ? 1 : 0;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::GetPCMData(CSoundFileInfo* info, CWnd* wnd) {
    Begin();
    const int result = DecodeJob(info, wnd);
    return Settle(result, result == 1);
}

int CAudioImport::DecodeJob(CSoundFileInfo* info, CWnd* wnd) try {
    CImportAudio* importer = m_pImporter;
    SONVEY_FAIL_IF_FOR(!importer, SR_BAD_PARAMETER, 0, "no file is open (OpenFile first)");
    importer->m_bStop = 0;
    CTrackList* const list = info ? info->pTrackList : nullptr;
    CTrack* const last = list ? list->GetLast() : nullptr;
    int result = 0;
    if (info && UsableFolder(info->strTempFolder, "the record names no temporary folder (strTempFolder)")) {
        const int decoded = importer->GetPCMData(info, wnd, 1);
        if (decoded != 1) NoteSlotFailure(decoded, SR_FAILED, "the file did not decode");
        result = decoded == 1 ? 1 : 0;
    } else if (!info) {
        win32::trace::Note(SR_BAD_PARAMETER, "no record to fill");
    }
    // The tracks are the host's once the decode succeeded; a failed or stopped one leaves none of its own.
    if (result != 1 && info) DropNewTracks(info, list, last);
    if (wnd && (result == 1 || importer->m_bStop == 0)) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 100, 100);
    return result;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) {
    Begin();
    const int result = SaveJob(src, dst, wnd);
    return Settle(result, result != 0);
}

int CAudioImport::SaveJob(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) try {
    Hold(nullptr, true);
    SONVEY_FAIL_IF_FOR(!src || !dst, SR_BAD_PARAMETER, 0, "no source or target record");
    CImportAudio* importer = CreateImporterByFormat(dst->dwAudioFormat);
    Hold(importer, true);
    LogFormat(u"Sound - ", *src);
    LogFormat(u"Save - ", *dst);
    // The temporary output goes into the source's temporary folder; without one it would land in "/".
    SONVEY_FAIL_IF_FOR(!importer, SR_UNSUPPORTED_TARGET, 0, "no codec writes the target format (dwAudioFormat)");
    SONVEY_FAIL_IF(!UsableFolder(src->strTempFolder, "the source names no temporary folder (strTempFolder)"), 0,
                   "no temporary folder for the output");
    // The codecs write the target record's tracks, not the source's.
    SONVEY_FAIL_IF_FOR(!dst->pTrackList || dst->pTrackList->GetCount() <= 0, SR_NO_TRACKS, 0,
                       "the target record has no tracks (dst->pTrackList is null or empty)");

    importer->m_bStop = 0;
    const CString temporary =
        MakeUniqueFileName(src->strTempFolder, u"save", TempExtensionForFormat(dst->dwAudioFormat, true));
    int written = 0;
    CString target;
    {
        PathSwap swap(*dst, temporary);
        target = swap.Saved();
        written = importer->SaveFile(src, dst, wnd);
    }
    Dump2Notepad2(u"tmpfilePath:%s   \r\n orifilePath: %s", temporary.GetString(), target.GetString());
    int result = 0;
    if (written == 0) NoteSlotFailure(written, SR_FAILED, "the codec did not save the tracks");
    if (written != 0) result = PutInPlace(temporary, target);
    // The temporary name was free before the codec ran, so whatever stands there now is the codec's own
    // output, complete or not: it is removed when it was not moved to the target. After a move the name is
    // free again and may already be another job's file.
    if (result == 0) DeleteFileW(temporary);
    m_nErrorCode = importer->m_nErrorCode;
    Dump2Notepad2(u"CAudioImport::SaveFile m_nErrorCode %d ", m_nErrorCode);
    Dump2Notepad2(u"CAudioImport::SaveFile result %d ", result);
    SONVEY_FAIL_IF(written == 0, result, "the codec did not save the tracks");
    SONVEY_FAIL_IF(result == 0, result, "moving the output over the target");
    return result;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::WaveConvert(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    Begin();
    const int result = WaveConvertJob(wavPath, dst, wnd, value);
    return Settle(result, result != 0);
}

int CAudioImport::WaveConvertJob(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF_FOR(!dst, SR_BAD_PARAMETER, 0, "no target record");
    SONVEY_FAIL_IF(!ReadableFile(wavPath), 0, "the WAV file cannot be read");
    SONVEY_FAIL_IF_FOR(!IsRegularFileW(wavPath), SR_NOT_READABLE, 0, "the WAV file is no regular file");
    SONVEY_FAIL_IF(!UsableFolder(dst->strTempFolder, "the target names no temporary folder (strTempFolder)"), 0,
                   "no temporary folder for the output");
    CodecOwner reader(CreateImporterByFormat(AF_WAV));
    CodecOwner target(CreateImporterByFormat(dst->dwAudioFormat));
    SONVEY_FAIL_IF_FOR(!reader.p || !target.p, SR_UNSUPPORTED_TARGET, 0,
                       "no codec writes the target format (dwAudioFormat)");

    CSoundFileInfo probe;
    probe.strFilePath = wavPath;
    reader.p->OpenFile(wavPath, &probe);

    const CString temporary =
        MakeUniqueFileName(dst->strTempFolder, u"save", TempExtensionForFormat(dst->dwAudioFormat, false));
    int encoded = 0;
    CString requested;
    {
        PathSwap swap(*dst, temporary);
        requested = swap.Saved();
        dst->wfx = probe.wfx;
        dst->wSampleRate = probe.wSampleRate;
        dst->wChannels = probe.wChannels;
        dst->dwDataSize = probe.dwDataSize;
        dst->ullDataSize = probe.ullDataSize;
        dst->dwFrames = probe.dwFrames;
        dst->dwDuration = probe.dwDuration;
        dst->dwReserved2 = 0;
        Hold(target.p, true);
        encoded = target.p->EncodeFile(wavPath, dst, wnd, value);
        Hold(nullptr, false);
    }
    int result = 0;
    if (encoded == 0) NoteSlotFailure(encoded, SR_FAILED, "the codec did not encode the WAV file");
    if (encoded != 0) result = PutInPlace(temporary, requested);
    if (result == 0) DeleteFileW(temporary);
    SONVEY_FAIL_IF(encoded == 0, result, "the codec did not encode the WAV file");
    SONVEY_FAIL_IF(result == 0, result, "moving the output over the target");
    return result;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToWave(CSoundFileInfo* src, CString targetPath, CWnd* wnd, DWORD limit, int resample44k,
                                int step) {
    Begin();
    const int result = ConvertToWaveJob(src, targetPath, wnd, limit, resample44k, step);
    return Settle(result, result == 1);
}

int CAudioImport::ConvertToWaveJob(CSoundFileInfo* src, const CString& targetPath, CWnd* wnd, DWORD limit,
                                   int resample44k, int step) try {
    SONVEY_FAIL_IF_FOR(!src || targetPath.IsEmpty(), SR_BAD_PARAMETER, 0, "no source record or no target path");
    SONVEY_FAIL_IF(!UsableFolder(src->strTempFolder, "the source names no temporary folder (strTempFolder)"), 0,
                   "no temporary folder for the output");
    CodecOwner codec(CreateConverterByFormat(src->dwAudioFormat));
    // The converter factory has a codec for every format code; only an allocation that failed gives none.
    SONVEY_FAIL_IF_FOR(!codec.p, SR_OUT_OF_MEMORY, 0, "no codec object could be made");
    SONVEY_FAIL_IF(!OpenSource(codec.p, src), 0, "the codec did not open the source");
    codec.p->m_bStop = 0;

    CSoundFileInfo target;
    target.dwAudioFormat = AF_WAV;
    target.strFilePath = targetPath;
    target.strTempFolder = src->strTempFolder;
    const CString temporary = MakeUniqueFileName(src->strTempFolder, u"save", u"tmp");
    int converted = 0;
    {
        PathSwap swap(target, temporary);
        target.wfx = riff::PcmWaveFormat(
            src->wChannels, resample44k ? 44100u : riff::FullSampleRate(src->wSampleRate, src->wfx.nSamplesPerSec), 16);
        Hold(codec.p, true);
        if (resample44k == 0 && step > 0)
            converted = codec.p->ConvertToWaveStepped(src, &target, wnd, limit, step) == 1 ? 1 : 0;
        else
            converted = codec.p->ConvertToWave(src, &target, wnd, limit) == 1 ? 1 : 0;
        Hold(nullptr, false);
    }
    int result = 0;
    if (converted != 1) win32::trace::Note(SR_FAILED, "the codec did not convert the source");
    if (converted == 1) result = PutInPlace(temporary, targetPath);
    if (result == 0) DeleteFileW(temporary);
    SONVEY_FAIL_IF(converted != 1, result, "the codec did not convert the source");
    SONVEY_FAIL_IF(result == 0, result, "moving the output over the target");
    return result;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    Begin();
    const int result = ConvertToAacJob(src, dst, wnd, value);
    return Settle(result, result == 1);
}

int CAudioImport::ConvertToAacJob(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF_FOR(!src || !dst, SR_BAD_PARAMETER, 0, "no source or target record");
    CodecOwner decoder(CreateConverterByFormat(src->dwAudioFormat));
    CodecOwner encoder(CreateAacConverter());
    SONVEY_FAIL_IF_FOR(!decoder.p || !encoder.p, SR_OUT_OF_MEMORY, 0, "no codec object could be made");
    SONVEY_FAIL_IF(!OpenSource(decoder.p, src), 0, "the codec did not open the source");
    decoder.p->m_bStop = 0;
    dst->wfx = riff::PcmWaveFormat(2, riff::FullSampleRate(src->wSampleRate, src->wfx.nSamplesPerSec), 16);
    Hold(encoder.p, true);
    const int converted = encoder.p->ConvertToAAC(src, dst, wnd, value);
    Hold(nullptr, false);
    if (converted != 1) NoteSlotFailure(converted, SR_FAILED, "the codec did not convert the source");
    return converted == 1 ? 1 : 0;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) {
    Begin();
    const int result = ConvertToMp3Job(src, dst, wnd, value);
    return Settle(result, result == 1);
}

int CAudioImport::ConvertToMp3Job(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF_FOR(!src || !dst, SR_BAD_PARAMETER, 0, "no source or target record");
    CodecOwner decoder(CreateImporterByFormat(src->dwAudioFormat));
    CodecOwner encoder(CreateImporterByFormat(AF_MP3));
    SONVEY_FAIL_IF_FOR(!decoder.p || !encoder.p, SR_BAD_PARAMETER, 0,
                       "no codec reads the source's format code (dwAudioFormat)");
    SONVEY_FAIL_IF(!OpenSource(decoder.p, src), 0, "the codec did not open the source");
    decoder.p->m_bStop = 0;
    if (src->dwAudioFormat == AF_WAV) {
        src->strWavePath = src->strFilePath;
    } else {
        // The decode step is held like the encode step, so that a stop request reaches it; a stopped or
        // failed decode ends the conversion.
        Hold(decoder.p, true);
        const int decoded = decoder.p->GetPCMData(src, wnd, 0);
        Hold(nullptr, false);
        SONVEY_FAIL_IF(decoded != 1, 0, "the codec did not decode the source");
    }
    dst->wfx = riff::PcmWaveFormat(src->wChannels, riff::FullSampleRate(src->wSampleRate, src->wfx.nSamplesPerSec), 16);
    dst->dwBitRate = dst->dwBitRate * 1000;
    dst->wSampleRate = src->wSampleRate;
    dst->wChannels = src->wChannels;
    Hold(encoder.p, true);
    const int converted = encoder.p->ConvertToMP3(src, dst, wnd, value);
    Hold(nullptr, false);
    if (converted != 1) NoteSlotFailure(converted, SR_FAILED, "the codec did not convert the source");
    return converted == 1 ? 1 : 0;
} catch (...) {
    SONVEY_FAIL_FOR(SR_OUT_OF_MEMORY, Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::WaveResample(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) {
    Begin();
    win32::trace::Note(SR_FAILED, "WaveResample does nothing: resampling is CWaveResampler's");
    Settle(0, false);
    SONVEY_FAIL(0, "resampling is CWaveResampler's");
}
