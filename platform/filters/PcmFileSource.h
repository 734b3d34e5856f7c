// The base of the in-house source filters that decode a file to 16-bit PCM themselves (the Ogg filter, the
// MP3 decoder and the media source filter): IFileSourceFilter, and one output pin with a streaming thread of
// its own that asks the filter for decoded PCM and delivers it.
//
// Load opens the file once (the filter keeps it open until it goes) and fixes the output format; the pin
// exists from then on. Each run starts at the beginning of the file: the pin's thread calls Rewind first.
// Decode runs on the streaming thread only, so the decoder's state needs no lock.
#pragma once

#include <memory>
#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/SourceStream.h"
#include "platform/dshow/StreamInterfaces.h"

namespace filters {

class CPcmFileSource : public dshow::CBaseFilter, public IFileSourceFilter {
public:
    explicit CPcmFileSource(REFCLSID clsid);
    ~CPcmFileSource() override;
    COM_DECLARE_IUNKNOWN

    // IFileSourceFilter. A filter loads one file in its life; the media type is not used.
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override;

    int GetPinCount() override;
    dshow::CBasePin* GetPin(int index) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // Opens the file and gives the 16-bit PCM format it decodes to. A failure refuses the Load.
    virtual HRESULT OpenFile(const std::u16string& path, WAVEFORMATEX* wfx) = 0;
    // Streaming thread: back to the start of the audio.
    virtual HRESULT Rewind() = 0;
    // Streaming thread: up to `size` bytes (whole frames) of PCM into `buffer`, their count in *written.
    // S_OK while there is more, S_FALSE at the end of the audio (with or without bytes), a failure for an
    // error that ends the run with EC_ERRORABORT.
    virtual HRESULT Decode(BYTE* buffer, LONG size, LONG* written) = 0;
    // Streaming thread, once its loop has ended (the end of the audio, a failure or Stop).
    virtual void EndStreaming() {}
    // Streaming thread: true once Stop asked the thread to end, for decoders that loop over damaged data
    // or wait for helpers of their own.
    bool StopRequested() const;

    const WAVEFORMATEX& OutputFormat() const { return m_wfx; }
    bool Loaded() const { return static_cast<bool>(m_pPin); }

private:
    class COutputPin;

    std::u16string m_fileName;
    WAVEFORMATEX m_wfx{};
    std::unique_ptr<COutputPin> m_pPin;
};

}  // namespace filters
