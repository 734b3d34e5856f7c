// The exported facade: opens, describes, decodes, saves and converts audio files through codec objects.
#pragma once

#include <mutex>

#include <sonvey/record/SonveyExport.h>
#include <sonvey/record/SoundFileInfo.h>
#include <sonvey/platform/win32/Window.h>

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
    // Copies both members: the two facades then share one codec object, and only one of them may still
    // hold it when it is destroyed.
    CAudioImport(const CAudioImport& other);
    CAudioImport& operator=(const CAudioImport& other);
    ~CAudioImport();

    int OpenFile(CString path, CSoundFileInfo* info);
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd);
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

    CImportAudio* m_pImporter;
    int m_nErrorCode;

private:
    // Replaces the held codec object; the old one is destroyed unless destroyOld is false.
    void Hold(CImportAudio* importer, bool destroyOld);
    // Guards m_pImporter against a stop request from another thread while it changes.
    std::mutex m_lock;
};

// The library's debug log. It does nothing.
SONVEY_API void Dump2Notepad2(const char16_t* format, ...);
