// The generic converter: converts whatever the platform plays by building the file's playback graph,
// taking out its sound renderer and putting the encoder in its place. ConvertToWave writes a WAV file;
// ConvertToAAC fixes the PCM format with the ACM wrapper first and writes AAC, M4A or AMR. It posts its
// window messages, so it never waits for the host's window.
#pragma once

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "platform/com/ComPtr.h"

class CImportConvert : public CImportAudio {
public:
    CImportConvert();
    ~CImportConvert() override;

    // Slot 1: the media source filter's description; dwBitRate in bit/s.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 5: the playback graph of src's file (RenderFile) into the WAV file dst->strFilePath; limit in
    // hundredths of a second (0: all).
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;
    // Slot 6: the playback graph chosen by src->dwAudioFormat, through the ACM wrapper at dst->wfx, into the
    // AAC, M4A or AMR file dst->strFilePath (value is not read). Any other target fails with 0 and writes
    // nothing.
    int ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;

    // The AMR mode index for a bit rate: 4,750 gives 0, 5,150 1, 5,900 2, 6,700 3, 7,400 4, 7,950 5,
    // 10,200 6, anything else 7.
    static LONG AmrModeIndex(DWORD bitRate);
    // The AAC bit rate asked for: the smaller of kbit/s x 1000 and six bits per sample and channel.
    static LONG AacBitRate(DWORD kbitRate, const WAVEFORMATEX& wfx);

private:
    // The playback graph for src's file by its format code: the MP3 decoder, the media source filter, the
    // Ogg filter or the WMA front end connected straight to a sound renderer, else RenderFile. A graph that
    // does not come together is left for the renderer search to find; RenderFile's failure is the result.
    HRESULT BuildPlaybackGraph(const CSoundFileInfo& src);
    // FindRenderer for audio, then both sides of its input's connection broken: *upstream is the output
    // that fed it. VFW_E_INVALIDMEDIATYPE when the graph has no sound renderer.
    HRESULT TakeOutRenderer(com::ComPtr<IPin>* upstream);

    CGraphToolkit m_toolkit;
};
