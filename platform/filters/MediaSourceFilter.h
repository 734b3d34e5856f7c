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

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/StreamInterfaces.h"
#include "platform/filters/AudioFileDecoder.h"
#include "platform/filters/MediaInfo.h"

namespace filters {

class CMediaSourceFilter final : public dshow::CBaseFilter, public IFileSourceFilter, public IMediaInfo {
public:
    CMediaSourceFilter();
    ~CMediaSourceFilter() override;
    COM_DECLARE_IUNKNOWN

    // IFileSourceFilter: one file in the filter's life. Fails with the decoder's result (Open) when the
    // file has no audio that can be decoded.
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override;

    // IMediaInfo. A file that libavformat does not read, or one without an audio stream, gives S_OK with
    // stream kind 0; a file that cannot be opened gives the file error.
    HRESULT GetInfoSize(ULONG* size) override;
    HRESULT GetMediaInfo(LPCWSTR path, MediaInfo* info) override;

    int GetPinCount() override;
    dshow::CBasePin* GetPin(int index) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    class COutputPin;

    std::u16string m_fileName;
    WAVEFORMATEX m_wfx{};
    std::unique_ptr<COutputPin> m_pPin;
};

}  // namespace filters
