// The base of every codec object: its members and its table of operations (slots), each of which fails
// plainly (result 0) unless a codec class implements it.
//
// How to subclass: override the slots the format answers and leave the others to the base (0). Every slot
// takes the host's window, which may be null (then no message is sent), and reads StopRequested() between
// blocks, answering a stop with WM_IMPORT_ABORTED where the operation reports progress. Work inside in typed
// results (HRESULTs, a small enum) and turn them into the slot's int at its end; release every handle,
// graph and buffer before the slot returns; never let an exception out. Give the host's window its turn
// between blocks with HostTurn. Register the class in the factories, the one place that knows every codec.
#pragma once

#include <atomic>

#include "codecs/base/HostTurn.h"
#include "platform/win32/Sync.h"
#include "platform/win32/Window.h"
#include "record/SoundFileInfo.h"

class CImportAudio {
public:
    // Throws std::bad_alloc when the lock cannot be initialised; the factories turn that into null.
    CImportAudio();
    CImportAudio(const CImportAudio&) = delete;
    CImportAudio& operator=(const CImportAudio&) = delete;

    // Slot 0: asks the running operation to stop. May be called from another thread.
    virtual void SetStopProcess();
    // Slot 1: probes the file and fills the description fields of info.
    virtual int OpenFile(CString path, CSoundFileInfo* info);
    // Slot 2: decodes info's file, into tracks (loadTracks 1) or into the WAV file info->strWavePath (0).
    virtual int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks);
    // Slot 3: writes dst's tracks to dst->strFilePath in the class's format.
    virtual int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd);
    // Slot 4: encodes a PCM WAV file into dst->strFilePath in the class's format.
    virtual int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    // Slot 5: decodes src's file into the PCM WAV file dst->strFilePath at dst->wfx.
    virtual int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit);
    // Slot 6: decodes src's file and encodes it as AAC at dst->strFilePath.
    virtual int ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    // Slot 7: encodes src->strWavePath as MP3 at dst->strFilePath.
    virtual int ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value);
    // Slot 8: as slot 5, reporting progress in steps.
    virtual int ConvertToWaveStepped(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit, int step);
    // Slot 9.
    virtual ~CImportAudio();

    // The stop flag is written by another thread while a slot polls it, so it is atomic.
    std::atomic<int> m_bStop;
    int m_nReserved;
    int m_nErrorCode;
    DWORD m_dwAudioFormat;
    CRITICAL_SECTION m_csLock;

protected:
    bool StopRequested() const { return m_bStop.load(std::memory_order_relaxed) != 0; }
};
