// The exported facade: opens, describes, decodes, saves and converts audio files through codec objects.
#pragma once

#include <atomic>
#include <mutex>

#include <sonvey/platform/win32/Window.h>
#include <sonvey/record/SonveyExport.h>
#include <sonvey/record/SoundFileInfo.h>

class CImportAudio;

// FFmpeg's libraries (through which AAC, M4A, 3GP and WMA files and the inputs of the generic conversions are
// read, and AAC and M4A files written) are loaded when a call first needs them, and that call sets FFmpeg's
// log level to AV_LOG_QUIET, once per process, so that damaged input does not fill the host's standard error.
// FFmpeg keeps one level for the whole process: a host that uses FFmpeg's libraries itself sees its own
// messages silenced too, and sets its level again with av_log_set_level after that first call; the library
// does not set it a second time.
class SONVEY_API CAudioImport {
public:
    // Initialises COM for the calling thread; create and destroy the facade on the same thread.
    CAudioImport();
    // Copies the members, the last failure included: the two facades then share one codec object, and only
    // one of them may still hold it when it is destroyed.
    CAudioImport(const CAudioImport& other);
    CAudioImport& operator=(const CAudioImport& other);
    ~CAudioImport();

    // Every call below sets m_nReason and GetLastErrorText(): SR_NONE and "" when it succeeds, else why it
    // failed. A call that SetStopProcess stopped gives SR_STOPPED (after WM_IMPORT_ABORTED to a window).
    // A call given a window (null: none) reports its progress to it; to take the progress as calls on the
    // thread that runs the job, with no message pump, see "Progress as calls" in <sonvey/platform/win32/Window.h>.

    int OpenFile(CString path, CSoundFileInfo* info);
    // Decodes the file of the last OpenFile into info's tracks (wav00.tmp, ... in info->strTempFolder). The
    // track files are the host's once the call succeeds; a failed or stopped decode removes the tracks it
    // appended, with their files (and the list, when the call made it).
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd);
    // Writes the tracks of the target record, dst->pTrackList (not src's), to dst->strFilePath in the
    // format dst->dwAudioFormat names; src gives the temporary folder and the source's description. A target
    // without tracks fails with SR_NO_TRACKS. See CSoundFileInfo::dwBitRate for the unit of the bit rate.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd);
    // The one call meant for another thread: asks the running operation to stop. Always 0.
    int SetStopProcess();
    static int DeleteImporter(CImportAudio* importer);
    int WaveConvert(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    int ConvertToWave(CSoundFileInfo* src, CString targetPath, CWnd* wnd, DWORD limit, int resample44k, int step);
    int ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    int ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    // Does nothing; always 0.
    int WaveResample(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);

    // What the last call failed at, in a few English words; "" after a success. The text lives as long as
    // the library.
    const char* GetLastErrorText() const;

    CImportAudio* m_pImporter;
    int m_nErrorCode;
    // Why the last call failed: a SonveyReason (SoundFileInfo.h), SR_NONE after a success.
    int m_nReason;

private:
    int OpenJob(const CString& path, CSoundFileInfo* info);
    int DecodeJob(CSoundFileInfo* info, CWnd* wnd);
    int SaveJob(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd);
    int WaveConvertJob(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    int ConvertToWaveJob(CSoundFileInfo* src, const CString& targetPath, CWnd* wnd, DWORD limit, int resample44k,
                         int step);
    int ConvertToAacJob(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    int ConvertToMp3Job(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    // Forgets the last failure as a call begins.
    void Begin();
    // Ends a call with its result: on a failure m_nReason and the text take the failure the call noted (a
    // stop request made during the call wins); on a success both are cleared. `succeeded` says which.
    int Settle(int result, bool succeeded);

    // Replaces the held codec object; the old one is destroyed unless destroyOld is false.
    void Hold(CImportAudio* importer, bool destroyOld);
    // Guards m_pImporter against a stop request from another thread while it changes.
    std::mutex m_lock;
    const char* m_pszLastError;
    // Set by SetStopProcess while a call runs, so that its failure is told as a stop.
    std::atomic<bool> m_bStopAsked;
};

// The library's debug log. It does nothing.
SONVEY_API void Dump2Notepad2(const char16_t* format, ...);
