// The WAV codec: probes WAV files and reads them into 10-second tracks through libsndfile, and saves tracks
// as a WAV file. It also carries the RIFF WAVE writer, which is why other codecs make CImportWave objects:
// to write WAV files.
#pragma once

#include <memory>

#include "codecs/base/ImportAudio.h"
#include "codecs/base/WaveWriter.h"

class CSaveProgress;

class CImportWave : public CImportAudio, public CWaveWriter {
public:
    CImportWave();
    ~CImportWave() override;

    // Slot 1: fills info's description of the file. 1 or 0.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 2: reads info->strFilePath into 16-bit headerless track files of at most 10 seconds each, named
    // wavNN.tmp in info->strTempFolder, appended to info->pTrackList (created when null). loadTracks is
    // ignored. 1 when every frame was read, else 0.
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Slot 3: writes dst's tracks as a WAV file at dst->strFilePath. 1 or 0.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    // Slot 4: re-encodes a WAV file to 44100 Hz stereo 16-bit at dst->strFilePath.
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;

    // The ways a save can go: the tracks straight into the target, or through one of the converters when
    // the target asks for another rate, channel count or bit depth than the source had.
    enum class SaveRoute { Direct, Resample, WriteAndConvert };
    static SaveRoute ChooseSaveRoute(const CSoundFileInfo& src, const CSoundFileInfo& dst);
    // The real sample rate of a record: wSampleRate holds 16 bits only, wfx.nSamplesPerSec (or, when the
    // record's wfx does not agree, its first track's dwSampleRate) the full rate above 65535 Hz.
    static DWORD SampleRateOf(const CSoundFileInfo& info);
    // The frames of the record's track list.
    static DWORD ListFrames(const CSoundFileInfo& info);

    std::unique_ptr<BYTE[]> pSampleBuffer;
    DWORD dwReserved4;
    DWORD dwReserved5;

protected:
    // Writes dst's tracks in list order as a 16-bit WAV file at `path` with dst's channel count and rate,
    // sizes patched (dst->dwDataSize gets the data bytes). Progress goes out as WM_IMPORT_PROGRESS with
    // progressScale as the whole. 0, with nothing written, when a track's file cannot deliver the track's
    // frames (deleted or cut short); 1 on success.
    int WriteTracks(CSoundFileInfo* dst, const CString& path, CWnd* wnd, DWORD progressScale);
    // The save of a WAV source to another rate, channel count or bit depth: the tracks are written into an
    // intermediate file that the sample-rate converter turns into dst->strFilePath. Progress on a scale of
    // 1000: the track write takes the first half, the converter the second.
    int SaveResampled(CSoundFileInfo* src, CSoundFileInfo* dst, CSaveProgress& progress);
    // The save of any other source to another format: the tracks are written by WriteTracks into an
    // intermediate WAV file, which a converter graph turns into dst->strFilePath. Progress with `whole`
    // (2 x the list's frames + 1) as the whole, the graph taking the second half.
    int SaveConverted(CSoundFileInfo* src, CSoundFileInfo* dst, CSaveProgress& progress, DWORD whole);
    // The tracks at their own rate and channel count into the intermediate file of a conversion.
    int WriteTracksForConversion(CSoundFileInfo* dst, const CString& intermediate, CWnd* wnd, DWORD whole);
};
