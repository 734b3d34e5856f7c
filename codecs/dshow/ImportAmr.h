// The AMR codec: AMR narrow-band speech files and QCP files (QCELP-13K), probed and decoded through the
// media source filter and encoded by the encoder filter, in graphs built with the graph toolkit.
//
// Unlike the AAC codec, a decoded file becomes one track: the decoded WAV file itself. dwBitRate is in bit/s
// here, snapped to an AMR mode rate by the probe; a save takes the AMR mode from it. Results: 1, 0 (failure,
// no audio, stop or abort) or the negative HRESULT of a failing graph step.
#pragma once

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"

class CImportAmr : public CImportAudio {
public:
    // The object carries AF_AMR, also when made for AF_QCP.
    CImportAmr();
    ~CImportAmr() override;

    int OpenFile(CString path, CSoundFileInfo* info) override;
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Encode dst's tracks (SaveFile) or a WAV file (EncodeFile) into dst->strFilePath as AMR or, for a target
    // of AF_QCP, as QCELP-13K in a QCP file (variable rate; every frame at full rate for a dwBitRate of 14000).
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;

    // The probe's format code for a MediaInfo stream kind: 0 none, 2 AF_AMR, 13 AF_QCP, others (1 included)
    // AF_AAC.
    static DWORD FormatOfStreamKind(LONG kind);
    // The reported bit rate snapped to an AMR mode rate (6,700 to 7,000 bit/s stay as they are).
    static DWORD SnapBitRate(DWORD bitsPerSecond);
    // The AMR mode index 0 to 7 of a mode rate in bit/s; any other rate gives 7 (12.2 kbit/s).
    static LONG ModeIndex(DWORD bitsPerSecond);
    // The encoder's bit rate record for a target: the AMR mode, or QCP's bit rate.
    static EncoderBitrate BitrateOf(const CSoundFileInfo& dst);

private:
    HRESULT Decode(CSoundFileInfo* info, CWnd* wnd, int loadTracks);
    HRESULT Save(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd);
    HRESULT Encode(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd);

    CGraphToolkit m_toolkit;
};
