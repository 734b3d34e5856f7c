/*
 * Keeps the encoder library loaded for the codec object's lifetime and signals a stop to running
 * work.
 */
#include "codecs/mp3/ImportMp3.h"

#include "codecs/base/WaveWriter.h"
#include "platform/win32/Handle.h"

CImportMp3::CImportMp3() : CImportMp3(CString(u"lame_enc.dll")) {}

CImportMp3::CImportMp3(const CString& encoderLibrary) {
    m_dwAudioFormat = AF_MP3;
    LoadEncoder(encoderLibrary);
}

CImportMp3::~CImportMp3() {
    CloseInput();
    UnloadEncoder();
}

void CImportMp3::SetStopProcess() {
    win32::CriticalSectionLock lock(m_csLock);
    m_bStop = 1;
    // The stream decoder is handed this flag, while EndDecode tests m_bStop.
    m_context.bStop = 1;
}
