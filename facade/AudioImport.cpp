#include "facade/AudioImport.h"

#include "codecs/factories/CodecFactories.h"
#include "platform/com/ComInit.h"
#include "platform/riff/WaveFormat.h"
#include "platform/win32/Files.h"
#include "platform/win32/Trace.h"
#include "record/TempExtension.h"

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

}  // namespace

void Dump2Notepad2(const char16_t*, ...) {}

CAudioImport::CAudioImport() : m_pImporter(nullptr), m_nErrorCode(0) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

CAudioImport::CAudioImport(const CAudioImport& other)
    : m_pImporter(other.m_pImporter), m_nErrorCode(other.m_nErrorCode) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

CAudioImport& CAudioImport::operator=(const CAudioImport& other) {
    if (this != &other) {
        std::lock_guard guard(m_lock);
        m_pImporter = other.m_pImporter;
        m_nErrorCode = other.m_nErrorCode;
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

int CAudioImport::DeleteImporter(CImportAudio* importer) {
    DestroyImporter(importer);
    return 0;
}

int CAudioImport::SetStopProcess() try {
    std::lock_guard guard(m_lock);
    if (m_pImporter) m_pImporter->SetStopProcess();
    return 0;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::OpenFile(CString path, CSoundFileInfo* info) try {
    const int dot = path.ReverseFind(u'.');
    const CString extension = dot < 0 ? path : path.Mid(dot + 1);
    Hold(nullptr, true);
    CImportAudio* importer = CreateImporterByExtension(extension);
    if (!importer) {
        m_nErrorCode = 1;
        SONVEY_FAIL(0, "no codec reads the extension");
    }
    importer->m_bStop = 0;
    Hold(importer, true);
    return importer->OpenFile(path, info) == 1 ? 1 : 0;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::GetPCMData(CSoundFileInfo* info, CWnd* wnd) try {
    CImportAudio* importer = m_pImporter;
    SONVEY_FAIL_IF(!importer, 0, "no file is open");
    importer->m_bStop = 0;
    const int result = importer->GetPCMData(info, wnd, 1) == 1 ? 1 : 0;
    if (wnd && (result == 1 || importer->m_bStop == 0)) SendMessageW(wnd->m_hWnd, WM_IMPORT_PROGRESS, 100, 100);
    return result;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) try {
    Hold(nullptr, true);
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    CImportAudio* importer = CreateImporterByFormat(dst->dwAudioFormat);
    Hold(importer, true);
    LogFormat(u"Sound - ", *src);
    LogFormat(u"Save - ", *dst);
    // The temporary output goes into the source's temporary folder; without one it would land in "/".
    SONVEY_FAIL_IF(!importer, 0, "no codec writes the target format");
    SONVEY_FAIL_IF(src->strTempFolder.IsEmpty(), 0, "the source names no temporary folder");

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
    if (written != 0) result = CopyOver(temporary, target);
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
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::WaveConvert(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF(!dst, 0, "no target record");
    SONVEY_FAIL_IF(!IsRegularFileW(wavPath), 0, "the WAV file is no regular file");
    SONVEY_FAIL_IF(dst->strTempFolder.IsEmpty(), 0, "the target names no temporary folder");
    CodecOwner reader(CreateImporterByFormat(AF_WAV));
    CodecOwner target(CreateImporterByFormat(dst->dwAudioFormat));
    SONVEY_FAIL_IF(!reader.p || !target.p, 0, "no codec writes the target format");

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
        dst->dwFrames = probe.dwFrames;
        dst->dwDuration = probe.dwDuration;
        dst->dwReserved2 = 0;
        Hold(target.p, true);
        encoded = target.p->EncodeFile(wavPath, dst, wnd, value);
        Hold(nullptr, false);
    }
    int result = 0;
    if (encoded != 0) result = CopyOver(temporary, requested);
    if (result == 0) DeleteFileW(temporary);
    SONVEY_FAIL_IF(encoded == 0, result, "the codec did not encode the WAV file");
    SONVEY_FAIL_IF(result == 0, result, "moving the output over the target");
    return result;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToWave(CSoundFileInfo* src, CString targetPath, CWnd* wnd, DWORD limit, int resample44k,
                                int step) try {
    SONVEY_FAIL_IF(!src || targetPath.IsEmpty(), 0, "no source record or no target path");
    SONVEY_FAIL_IF(src->strTempFolder.IsEmpty(), 0, "the source names no temporary folder");
    CodecOwner codec(CreateConverterByFormat(src->dwAudioFormat));
    SONVEY_FAIL_IF(!codec.p, 0, "no codec converts the source format");
    SONVEY_FAIL_IF(codec.p->OpenFile(src->strFilePath, src) == 0, 0, "the codec did not open the source");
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
    if (converted == 1) result = CopyOver(temporary, targetPath);
    if (result == 0) DeleteFileW(temporary);
    SONVEY_FAIL_IF(converted != 1, result, "the codec did not convert the source");
    SONVEY_FAIL_IF(result == 0, result, "moving the output over the target");
    return result;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    CodecOwner decoder(CreateConverterByFormat(src->dwAudioFormat));
    CodecOwner encoder(CreateAacConverter());
    SONVEY_FAIL_IF(!decoder.p || !encoder.p, 0, "no codec converts the source format");
    SONVEY_FAIL_IF(decoder.p->OpenFile(src->strFilePath, src) == 0, 0, "the codec did not open the source");
    decoder.p->m_bStop = 0;
    dst->wfx = riff::PcmWaveFormat(2, riff::FullSampleRate(src->wSampleRate, src->wfx.nSamplesPerSec), 16);
    Hold(encoder.p, true);
    const int result = encoder.p->ConvertToAAC(src, dst, wnd, value) == 1 ? 1 : 0;
    Hold(nullptr, false);
    return result;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) try {
    SONVEY_FAIL_IF(!src || !dst, 0, "no source or target record");
    CodecOwner decoder(CreateImporterByFormat(src->dwAudioFormat));
    CodecOwner encoder(CreateImporterByFormat(AF_MP3));
    SONVEY_FAIL_IF(!decoder.p || !encoder.p, 0, "no codec reads the source format");
    SONVEY_FAIL_IF(decoder.p->OpenFile(src->strFilePath, src) == 0, 0, "the codec did not open the source");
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
    const int result = encoder.p->ConvertToMP3(src, dst, wnd, value) == 1 ? 1 : 0;
    Hold(nullptr, false);
    return result;
} catch (...) {
    SONVEY_FAIL(Failed(), "an allocation or a thread failed inside");
}

int CAudioImport::WaveResample(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) {
    SONVEY_FAIL(0, "resampling is CWaveResampler's");
}
