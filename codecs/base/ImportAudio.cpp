/*
 * Sets up the state that codec objects share and gives each operation a default answer of 0. A
 * stop request only sets a flag, which a running operation has to poll; nothing here clears it
 * again.
 */
#include "codecs/base/ImportAudio.h"

#include <new>

CImportAudio::CImportAudio() : m_bStop(0), m_nReserved(1), m_nErrorCode(0), m_dwAudioFormat(0), m_csLock{} {
    // Throwing here means the destructor never runs, so a lock that was not initialised is never
    // deleted.
    if (!InitializeCriticalSectionAndSpinCount(&m_csLock, 0)) throw std::bad_alloc();
}

CImportAudio::~CImportAudio() { DeleteCriticalSection(&m_csLock); }

void CImportAudio::SetStopProcess() { m_bStop = 1; }
int CImportAudio::OpenFile(CString, CSoundFileInfo*) { return 0; }
int CImportAudio::GetPCMData(CSoundFileInfo*, CWnd*, int) { return 0; }
int CImportAudio::SaveFile(CSoundFileInfo*, CSoundFileInfo*, CWnd*) { return 0; }
int CImportAudio::EncodeFile(CString, CSoundFileInfo*, CWnd*, DWORD) { return 0; }
int CImportAudio::ConvertToWave(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) { return 0; }
int CImportAudio::ConvertToAAC(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) { return 0; }
int CImportAudio::ConvertToMP3(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD) { return 0; }
int CImportAudio::ConvertToWaveStepped(CSoundFileInfo*, CSoundFileInfo*, CWnd*, DWORD, int) { return 0; }
