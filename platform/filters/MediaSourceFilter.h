// The in-house media source filter "File Source (Async.)": the first audio stream of any file libavformat
// opens (AAC, MP4, M4A, 3GP, AMR, QCP and the rest), decoded to 16-bit interleaved PCM at the stream's own
// rate and channel count on its one output pin, from a streaming thread of its own.
//
// Load opens the file and its decoder, so that the pin's format is known before it connects. A run delivers
// the audio from its start, then end of stream; a decode failure with more of the file to come puts
// EC_ERRORABORT on the graph's queue. Stop ends the thread at once, whatever it is doing.
// GetMediaInfo describes any file without a Load.
#pragma once

#include <memory>
#include <string>

#include "platform/filters/AudioFileDecoder.h"
#include "platform/filters/MediaInfo.h"
#include "platform/filters/PcmFileSource.h"

namespace filters {

class CMediaSourceFilter final : public CPcmFileSource, public IMediaInfo {
public:
    CMediaSourceFilter();
    ~CMediaSourceFilter() override;
    COM_DECLARE_IUNKNOWN

    // IMediaInfo. A file that libavformat does not read, or one without an audio stream, gives S_OK with
    // stream kind 0; a file that cannot be opened gives the file error.
    HRESULT GetInfoSize(ULONG* size) override;
    HRESULT GetMediaInfo(LPCWSTR path, MediaInfo* info) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;
    // Load: opens the file and its decoder; fails with the decoder's result (Open) when the file has no audio
    // that can be decoded.
    HRESULT OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) override;
    // The first run decodes with the decoder Load opened; every later run opens the file again.
    HRESULT Rewind() override;
    HRESULT Decode(BYTE* buffer, LONG size, LONG* written) override;

private:
    std::u16string m_path;
    std::unique_ptr<CAudioFileDecoder> m_pDecoder;
    bool m_bFresh = false;  // the decoder stands at the start of the file
};

}  // namespace filters
