// The WM ASF reader: opens an ASF file (WMA, WMV) with libavformat and gives one output pin per audio or
// video stream, in the file's order, each delivering the stream's compressed payloads, one packet per
// sample, under the stream's media type (audio: the stream's wave format with its codec data after it).
//
// Every connected pin has a streaming thread of its own. The pins share one demuxer: a thread that needs a
// packet of its stream reads the file on, keeping packets of the other connected streams for their pins
// (a bounded number; a thread waits while another pin is that far behind) and dropping those of streams
// nobody takes. Damage that the demuxer cannot get past ends every stream there. Each run starts at the
// beginning of the file.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/SourceStream.h"
#include "platform/dshow/StreamInterfaces.h"

namespace dshow {

class CAsfReader final : public CBaseFilter, public IFileSourceFilter {
public:
    CAsfReader();
    ~CAsfReader() override;
    COM_DECLARE_IUNKNOWN

    // IFileSourceFilter. A reader loads one file in its life; the pins exist from then on.
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override;

    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;
    HRESULT OnStartStreaming() override;

private:
    class CDemuxer;
    class COutputPin;

    std::u16string m_fileName;
    std::unique_ptr<CDemuxer> m_pDemuxer;
    std::vector<std::unique_ptr<COutputPin>> m_pins;
};

}  // namespace dshow
