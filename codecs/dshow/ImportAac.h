// The AAC codec: AAC in its own files (ADTS) and in MP4, M4A and 3GP containers, probed and decoded through
// the media source filter and encoded by the encoder filter, in graphs built with the graph toolkit.
//
// Decoded audio reaches the system as a WAV file in the temporary folder that becomes 100-second tracks (or
// stays named in strWavePath); audio to encode leaves it as a WAV file written from tracks, or one the caller
// names. Results: 1, 0 (failure, no audio, stop or abort) or the negative HRESULT of a failing graph step.
#pragma once

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"

class CImportAac : public CImportAudio {
public:
    // The object carries AF_AAC, also when made for AF_M4A.
    CImportAac();
    ~CImportAac() override;

    int OpenFile(CString path, CSoundFileInfo* info) override;
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Encodes dst's tracks into dst->strFilePath as AAC (ADTS) or M4A by dst->dwAudioFormat, at
    // dst->wSampleRate stereo, and carries the source's tag over into an AAC target.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;

    // The probe's format code for a MediaInfo stream kind: 0 none, 1 AF_M4A, 2 AF_AMR, 13 AF_QCP, others
    // AF_AAC.
    static DWORD FormatOfStreamKind(LONG kind);
    // The encoder's bit rate in bit/s: the smaller of kbps x 1000 and 6 bits per sample per channel at the
    // format's rate, compared as signed 32-bit values.
    static LONG EncoderBitRate(DWORD kbps, const WAVEFORMATEX& wfx);

private:
    HRESULT Save(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd);
    HRESULT Encode(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd);

    CGraphToolkit m_toolkit;
};
