/*
 * Supplies the codec base's shared state and the fallback for each operation slot, which fails
 * with 0 and a reason text, so a subclass overrides just the slots its format supports.
 */
#include "codecs/base/ImportAudio.h"

#include <new>

#include "platform/win32/Trace.h"

CImportAudio::CImportAudio() : m_bStop(0), m_nReserved(1), m_nErrorCode(0), m_dwAudioFormat(0), m_csLock{} {
    // When this throws, the destructor does not run, so DeleteCriticalSection is never called on a
    // lock that was not initialised.
    if (!InitializeCriticalSectionAndSpinCount(&m_csLock, 0)) throw std::bad_alloc();
}

CImportAudio::~CImportAudio() { DeleteCriticalSection(&m_csLock); }

// Raises the flag and returns without waiting; the running operation ends when its own loop next
// polls StopRequested(). Nothing in this base lowers the flag again.
void CImportAudio::SetStopProcess() { m_bStop = 1; }
int CImportAudio::OpenFile(CString, CSoundFileInfo*) { SONVEY_FAIL(0, "this codec opens no files"); }
int CImportAudio::GetPCMData(CSoundFileInfo*, CWnd*, int) { SONVEY_FAIL(0, "this codec decodes no files"); }
int CImportAudio::SaveFile(CSoundFileInfo*, CSoundFileInfo*, CWnd*) {
    SONVEY_FAIL_FOR(SR_UNSUPPORTED_TARGET, 0, "this codec saves no tracks");
}
int CImportAudio::EncodeFile(CString, CSoundFileInfo*, CWnd*, DWORD) {
    SONVEY_FAIL_FOR(SR_UNSUPPORTED_TARGET, 0, "this codec encodes no WAV files");
}
int CImportAudio::ConvertToWave(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) {
    SONVEY_FAIL(0, "this codec converts nothing to WAV");
}
int CImportAudio::ConvertToAAC(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) {
    SONVEY_FAIL(0, "this codec converts nothing to AAC");
}
int CImportAudio::ConvertToMP3(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) {
    SONVEY_FAIL(0, "this codec converts nothing to MP3");
}
int CImportAudio::ConvertToWaveStepped(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD, int) {
    SONVEY_FAIL(0, "this codec converts nothing to WAV in steps");
}
