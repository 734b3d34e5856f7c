// "File Source (Async.)": opens a file and gives its bytes on one output pin that the downstream filter
// pulls from (IAsyncReader). The pin's type is a byte stream whose subtype says what the file holds.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/SampleInterfaces.h"
#include "platform/dshow/StreamInterfaces.h"

namespace dshow {

class CFileReader final : public CBaseFilter, public IFileSourceFilter {
public:
    CFileReader();
    ~CFileReader() override;
    COM_DECLARE_IUNKNOWN

    // IFileSourceFilter. A reader loads one file in its life.
    HRESULT Load(LPCWSTR fileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(WCHAR** fileName, AM_MEDIA_TYPE* pmt) override;

    // The output pin exists once a file is loaded.
    int GetPinCount() override;
    CBasePin* GetPin(int index) override;

    // Reading, for the pin (thread-safe).
    HRESULT ReadAt(LONGLONG position, LONG length, BYTE* buffer);
    LONGLONG FileLength() const { return m_llLength; }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    class COutputPin;

    std::mutex m_fileLock;
    HANDLE m_hFile = nullptr;
    LONGLONG m_llLength = 0;
    std::u16string m_fileName;
    CMediaType m_mt;
    std::unique_ptr<COutputPin> m_pPin;
};

}  // namespace dshow
