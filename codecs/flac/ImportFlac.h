// The FLAC codec: probes FLAC files and reads them into 16-bit tracks through libsndfile, as the WAV codec
// reads WAV files (channels in WAVE order, which is FLAC's own for one to eight channels; a wider file's
// samples narrowed to 16 bits), converts a whole FLAC file to WAV at its own width (16 or 24 bits), and writes
// FLAC files with libFLAC's encoder: a record's tracks (16-bit), or a WAV file (24-bit where the file carries
// more than 16 bits), at the compression level of the target's dwReserved (FLAC_LEVEL of
// record/SoundFileInfo.h).
#pragma once

#include "codecs/wav/ImportWave.h"

class CImportFlac : public CImportWave {
public:
    CImportFlac();

    // Slot 1: fills info's description of a FLAC file (dwBitRate in kbit/s). 1 or 0.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 2: with loadTracks 1, the file into 16-bit headerless tracks of at most 10 seconds each (as the WAV
    // codec makes them); with 0, into a 16-bit WAV file of info->strTempFolder named in info->strWavePath.
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Slot 3: writes dst's tracks as a 16-bit FLAC file at dst->strFilePath, at the tracks' rate and channel
    // count, or through a WAV file converted first where dst asks for another rate or channel count.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    // Slot 4: encodes a PCM or float WAV file as FLAC at dst->strFilePath, 24-bit where the file's samples are
    // wider than 16 bits. Fills dst's description from the file.
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;
    // Slot 5: decodes src's file into a PCM WAV file at dst->strFilePath at the file's own rate, channels and
    // width: 24-bit where the file's samples are wider than 16 bits, else 16-bit (dst->wfx is not read). With
    // a limit (hundredths of a second, counted in whole seconds as the generic converter counts them) the
    // output ends there. Progress as WM_CONVERT_PROGRESS (the seconds to write, the seconds written); a stop
    // sends WM_IMPORT_ABORTED and gives 0, as does a file that ends before its length. Nothing is left at
    // dst->strFilePath on failure. src->strWavePath names the output.
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;

    // The level a target record asks for (0 to 8), or -1 when its dwReserved names none.
    static int LevelOf(const CSoundFileInfo& dst);

private:
    // The tracks of dst, as they are, into a FLAC file at dst->strFilePath.
    int EncodeTracks(CSoundFileInfo* dst, CWnd* wnd, unsigned level);
    // How DecodeToWave writes and reports: GetPCMData's 16-bit file with WM_IMPORT_PROGRESS in frames, or
    // ConvertToWave's file at the source's width with WM_CONVERT_PROGRESS in seconds, up to its limit.
    struct WaveDecode {
        bool keepWidth = false;
        bool convertProgress = false;
        DWORD limitSeconds = 0;  // 0: the whole file
    };
    // Decodes info's file into a WAV file at `path`.
    int DecodeToWave(CSoundFileInfo* info, const CString& path, CWnd* wnd, const WaveDecode& how);
};
