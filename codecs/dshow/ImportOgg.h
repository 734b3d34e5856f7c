// The Ogg Vorbis codec: probes and decodes through the in-house Ogg filter, whose first output pin is
// connected straight to the encoder, and converts Ogg files to WAV, AAC or M4A. It does not save.
#pragma once

#include "codecs/base/ImportAudio.h"
#include "codecs/dshow/GraphToolkit.h"
#include "platform/com/ComPtr.h"

class CImportOgg : public CImportAudio {
public:
    CImportOgg();
    ~CImportOgg() override;

    // Slot 1: the file's description from the Ogg filter's IOggInfo.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 2: decodes into the WAV file info->strWavePath (a new temporary name), then into tracks when
    // loadTracks is non-zero. A graph that aborts, and a WAV file that cannot be opened, are shown in a
    // message box.
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Slot 3: saving into Ogg is not supported: WM_IMPORT_PROGRESS (1, 1), result 0.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    // Slot 5: decodes into the WAV file dst->strFilePath; limit in hundredths of a second (0: all).
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;
    // Slot 6: converts into the AAC or M4A file dst->strFilePath at dst->dwBitRate kbit/s; `value` is a
    // limit as in slot 5. Any other target fails with 0 and writes nothing.
    int ConvertToAAC(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;

    // The save of the codecs that do not save (Ogg, WMA).
    static int RefuseSave(CWnd* wnd);
    // The Ogg filter added to the toolkit's graph as "Tam OGG Filter", `path` loaded, and its first output.
    static HRESULT AddOggSource(CGraphToolkit& toolkit, const CString& path, com::ComPtr<IPin>* output);

private:
    // The Ogg filter with `source` loaded, its first output connected straight to the encoder writing
    // `target` with {kind, 0, coding, 0, 1} (and the bit rate, when given).
    HRESULT BuildGraph(const CString& source, const CString& target, LONG kind, LONG coding,
                       const EncoderBitrate* bitrate, com::ComPtr<IEncoderControl>* control);

    CGraphToolkit m_toolkit;
};
