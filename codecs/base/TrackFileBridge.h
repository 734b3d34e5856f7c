// The bridge between tracks and WAV files for codecs that decode into, or encode from, a whole WAV file
// (the graph codecs): a WAV file read into 100-second track files, and a record's tracks written into one
// WAV file. Both read the running operation's stop flag between blocks.
//
// Results: S_OK; E_ABORT after a stop request (WM_IMPORT_ABORTED sent); E_FAIL or E_OUTOFMEMORY otherwise.
#pragma once

#include <atomic>
#include <functional>

#include "platform/win32/WinTypes.h"
#include "platform/win32/Window.h"
#include "record/SoundFileInfo.h"

class CTrack;

class CTrackFileBridge {
public:
    // Makes a track of info for the first free wavNN.tmp of info->strTempFolder, has `make` write the track's
    // file and set its frames, and appends the track to info's list (which must exist) when `make` returns
    // true; otherwise the track is dropped. The track appended, or null.
    static CTrack* AddTrackFile(CSoundFileInfo* info, const std::function<bool(CTrack&)>& make);
    // Reads the WAV file into info's tracks of at most 100 seconds each (files wavNN.tmp in
    // info->strTempFolder, 44-byte header, 16-bit samples), after filling info's format fields from the
    // file. A file that gives fewer frames than it promised makes tracks of what it gave and fails. Sends
    // WM_IMPORT_PROGRESS (frames, frames) at the end.
    static HRESULT LoadWaveIntoTracks(const CString& wavPath, CSoundFileInfo* info, const std::atomic<int>& stopFlag,
                                      CWnd* wnd);
    // Makes the WAV file itself (16-bit, samples from byte 44, as the encoder writes it) info's one new
    // track, of its whole length, after filling info's format fields from its header; no sample is copied.
    // Sends WM_IMPORT_PROGRESS (frames, frames).
    static HRESULT AdoptWaveAsTrack(const CString& wavPath, CSoundFileInfo* info, CWnd* wnd);
    // Writes dst's tracks, in list order, into one 16-bit WAV file at src's rate and channel count (up to
    // dst->dwFrames; none when that is 0), sizes patched. The rate is the tracks' own when the record's 16-bit
    // field holds its low bits (rates above 65,535 Hz). A track that cannot deliver its frames (its file gone
    // or cut short) fails the write with E_FAIL, and the file is removed.
    static HRESULT WriteTracksToWave(const CSoundFileInfo* src, CSoundFileInfo* dst, const CString& wavPath,
                                     const std::atomic<int>& stopFlag, CWnd* wnd);
};
