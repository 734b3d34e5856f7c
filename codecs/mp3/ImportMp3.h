// The MPEG audio codec: decodes layers I to III with libmad into 100-second tracks or a WAV file, and encodes
// tracks or a WAV file to MP3 through the Blade-style encoder library "lame_enc.dll", loaded by name when
// the object is constructed. Tags of the opened file are carried into saved MP3 files by the tag library.
#pragma once

#include <mad.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "codecs/base/ImportAudio.h"
#include "codecs/base/ProgressPacer.h"
#include "platform/lame_enc/BladeEnc.h"

class CWaveWriter;
class CTrack;
class Mp3Output;
class EncoderStream;

class CImportMp3 : public CImportAudio {
public:
    // Modes of a decode run.
    static constexpr int DECODE_TO_TRACKS = 1;
    static constexpr int DECODE_TO_WAV = 2;
    // Bytes of the staging buffer in front of the MP3 output file.
    static constexpr DWORD kStagingSize = 131072;

    CImportMp3();
    // Loads the named encoder library instead of "lame_enc.dll" (tests use it for a missing library).
    explicit CImportMp3(const CString& encoderLibrary);
    ~CImportMp3() override;

    void SetStopProcess() override;
    int OpenFile(CString path, CSoundFileInfo* info) override;
    // With loadTracks non-zero: decodes into 100-second tracks of info->pTrackList. With 0: decodes into a
    // new WAV file in info->strTempFolder, named in info->strWavePath (what ConvertToMP3 then encodes).
    int GetPCMData(CSoundFileInfo* info, CWnd* wnd, int loadTracks) override;
    int SaveFile(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd) override;
    int EncodeFile(CString wavPath, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;
    int ConvertToWave(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit) override;
    int ConvertToMP3(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD value) override;
    int ConvertToWaveStepped(CSoundFileInfo* src, CSoundFileInfo* dst, CWnd* wnd, DWORD limit, int step) override;

    // True when the encoder library and the four entry points that encoding calls were found.
    bool EncoderAvailable() const;

    // One libmad sample (28 fraction bits) as a 16-bit sample: rounded, clipped, no dither.
    static std::int16_t ToPcm16(mad_fixed_t sample);

    // The state of one decoding run.
    struct DecodeContext {
        HANDLE hInput = nullptr;
        std::unique_ptr<CWaveWriter> pWriter;  // the RIFF writer of the track files and WAV output
        std::uint64_t dwFileSize = 0;
        DWORD dwFramesBuffered = 0;  // GetPCMData: frames in the open track; conversions: frames written
        DWORD dwFramesPerTrack = 0;  // GetPCMData: a track's length; conversions: the limit (0: none)
        CSoundFileInfo* pInfo = nullptr;
        CWnd* pWnd = nullptr;
        std::atomic<std::uint8_t> bStop{0};
        int nMode = 0;

        bool bFailed = false;          // a read, a track file or a write failed: the run fails
        bool bStepped = false;         // ConvertToWaveStepped's progress
        CTrack* pOpenTrack = nullptr;  // GetPCMData: the track this run is filling (not yet complete)
        unsigned nThreads = 0;         // decoding threads (0: one per processor)
        // Told of every track GetPCMData starts (SetTrackStartedHook).
        std::function<void(CTrack&)> onTrackStarted;
        // The readings of a run, posted at a rate a window takes; none is held once the run has ended.
        CProgressPacer pacer;
    };

    // Called on the decoding thread each time GetPCMData has opened the file of a new track and added the
    // track to the list, before any frame goes into it. A stop requested from here ends the decode once the
    // piece of output being written is in (at most 16 MPEG frames), so tests know where a decode stops.
    void SetTrackStartedHook(std::function<void(CTrack&)> hook) { m_context.onTrackStarted = std::move(hook); }

private:
    // Decoding (Mp3Decoder.cpp).
    int DecodeToWave(CSoundFileInfo* src, const CString& target, const WAVEFORMATEX& wfx, CWnd* wnd, DWORD limit,
                     bool stepped);
    bool BeginDecode(const CSoundFileInfo& info, bool stepped);
    bool EndDecode(CWnd* wnd);
    // Decodes the record's file through the stream decoder, gapless where the file says how, handing the
    // samples (in the record's channel layout) to sink.
    void RunDecoder(const std::function<bool(const std::int16_t*, std::size_t)>& sink);
    void PostProgress(std::uint64_t position);
    bool StartTrack();
    void CompleteTrack(CTrack* track, DWORD frames);
    void CloseInput();

    // Encoding (Mp3Encoder.cpp).
    void LoadEncoder(const CString& name);
    void UnloadEncoder();
    using PathStep = std::function<void(const CString&)>;
    bool FinishEncode(Mp3Output& output, EncoderStream& stream, const PathStep& beforeCommit);
    bool WriteTracksAsWave(CSoundFileInfo* dst, const CString& path, const std::function<void(DWORD)>& progress);
    int SaveConverted(CSoundFileInfo* src, CSoundFileInfo* dst, DWORD rate, CWnd* wnd, const PathStep& carryTag);
    int EncodeSound(const CString& wavPath, CSoundFileInfo* dst, DWORD rate, WORD kbps, CWnd* wnd, bool postAborted,
                    const std::function<void(double)>& progress, const PathStep& beforeCommit);
    bool CopyAsPcm16(const CString& input, const CString& output);

    DecodeContext m_context;

    HMODULE m_encoderLibrary = nullptr;
    BEINITSTREAM m_beInitStream = nullptr;
    BEENCODECHUNK m_beEncodeChunk = nullptr;
    BEDEINITSTREAM m_beDeinitStream = nullptr;
    BECLOSESTREAM m_beCloseStream = nullptr;
    BEWRITEVBRHEADER m_beWriteVBRHeader = nullptr;
    BEWRITEINFOTAG m_beWriteInfoTag = nullptr;
};
