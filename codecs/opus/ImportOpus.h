// The Opus codec: probes Ogg Opus files and decodes them into 16-bit track files at 48 kHz (channels in
// WAVE order, the pre-skip dropped and the end trimmed where the last page's granule position says, a stream
// cut from the middle of another starting where its first page's granule position says), and
// saves tracks or encodes a WAV file as Ogg Opus through libopus, converting other rates to 48 kHz first.
// libopus and libogg are loaded on the first use of a codec object's slot.
#pragma once

#include "codecs/base/ImportAudio.h"

class CImportOpus : public CImportAudio {
public:
    CImportOpus();
    ~CImportOpus() override;

    // The rate every Opus stream decodes at and is encoded from.
    static constexpr DWORD kRate = 48000;
    // The most channels written (channel mapping family 1, the Vorbis layouts).
    static constexpr int kMaxChannels = 8;

    // Slot 1: the file's description: 48 kHz, its channels, its length from the last granule position less
    // the stream's start and the pre-skip, its mean bit rate in kbit/s. 1 or 0.
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // Slot 2: decodes info->strFilePath into 16-bit headerless track files of at most 10 seconds each (wavNN.tmp
    // in info->strTempFolder), appended to info->pTrackList (created when null); with loadTracks 0, into the
    // 16-bit WAV file info->strWavePath (a new wavNN.tmp there) instead. 1 when every frame the stream
    // promises was decoded, else 0 (and no WAV file is left).
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    // Slot 3: writes dst's tracks as Ogg Opus at dst->strFilePath with dst->wChannels channels (down-mixed or
    // duplicated where the tracks have another count), at dst->dwBitRate kbit/s (0: 64 per channel). 1 or 0.
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    // Slot 4: encodes the PCM WAV file at wavPath as Ogg Opus at dst->strFilePath, at dst->dwBitRate kbit/s
    // as slot 3; value is not read. 1 or 0.
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;

    // The encoder's bit rate in bit/s for a record's dwBitRate (kbit/s; 0 gives 64 per channel); 0 for a rate
    // outside 6 to 256 kbit/s per channel.
    static int BitRateOf(DWORD kbps, int channels);

private:
    // Encodes the WAV file at `wavPath` into dst->strFilePath with outChannels channels (0: the file's), converted
    // to 48 kHz and that count first, in `tempFolder`, where it has another rate or count (another count only
    // from a 16-bit file).
    int EncodeWave(const CString& wavPath, CSoundFileInfo* dst, CWnd* wnd, const CString& tempFolder, int outChannels);
    // Encodes the 48 kHz WAV file at `wavPath` into `out`; inputRate goes into the header.
    int EncodeAtRate(const CString& wavPath, const CString& out, int bitRate, DWORD inputRate, CWnd* wnd);
};
