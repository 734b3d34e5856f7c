// The Windows Media Audio codec: probes through the media source filter and decodes through the WMA front
// end (the WM ASF reader with one WMA decoder DMO per audio stream among its first two output pins). It
// does not save.
#pragma once

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "platform/com/ComPtr.h"

class CImportWma : public CImportAudio {
public:
    CImportWma();
    ~CImportWma() override;

    // Slot 1: the media source filter's description, as AF_WMA whatever the stream kind; kbit/s.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 2: decodes into the WAV file info->strWavePath (a new temporary name), then into tracks when
    // loadTracks is non-zero.
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Slot 3: saving into WMA is not supported: WM_IMPORT_PROGRESS (1, 1), result 0.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    // Slot 5: decodes into the WAV file dst->strFilePath; limit in hundredths of a second (0: all).
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;
    // Slot 6: converts into the AAC or M4A file dst->strFilePath; `value` is a limit as in slot 5, at which
    // the graph is stopped. Any other target fails with 0 and writes nothing.
    int ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;

    // The WMA decoding front end in the toolkit's graph: the ASF reader with `path` loaded, and for each of
    // its output pins 0 and 1 that carries audio a WMA decoder DMO connected to it. *decoderOutput is the
    // output of the last decoder added (null when no pin carried audio).
    static HRESULT AddWmaFrontEnd(CGraphToolkit& toolkit, const CString& path, com::ComPtr<IPin>* decoderOutput);

private:
    // Front end, encoder, and the decoder output connected to the encoder's input.
    HRESULT BuildDecodingGraph(const CString& source, const CString& target, LONG kind, LONG coding, bool needControl,
                               com::ComPtr<IEncoderControl>* control);

    CGraphToolkit m_toolkit;
};
