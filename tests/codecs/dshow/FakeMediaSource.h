// A test double of the media source filter: IMediaInfo that checks the record comes zeroed and fills it.
#pragma once

#include <string>

#include "platform/com/ClassRegistry.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterClsids.h"
#include "platform/filters/MediaInfo.h"

namespace toolkittest {

// Stands for the media source filter: GetMediaInfo checks that the record comes zeroed and fills it.
class CFakeMediaSource final : public dshow::CBaseFilter, public IMediaInfo {
public:
    CFakeMediaSource(MediaInfo fill, HRESULT result, std::u16string* seenPath)
        : CBaseFilter(CLSID_MediaSourceFilter), m_fill(fill), m_result(result), m_seenPath(seenPath) {}
    COM_DECLARE_IUNKNOWN
    int GetPinCount() override { return 0; }
    dshow::CBasePin* GetPin(int) override { return nullptr; }
    HRESULT GetInfoSize(ULONG* size) override;
    HRESULT GetMediaInfo(LPCWSTR path, MediaInfo* info) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    MediaInfo m_fill;
    HRESULT m_result;
    std::u16string* m_seenPath;
};

// A MediaInfo record with the fields the system reads.
MediaInfo Info(LONG kind, BYTE audio, WORD channels, DWORD rate, double ms, DWORD bitRate);

// Registers the double under the media source filter's CLSID while it lives, filled with `fill`;
// `seenPath`, when given, gets the path each GetMediaInfo asked for.
class CFakeMediaSourceRegistration {
public:
    explicit CFakeMediaSourceRegistration(MediaInfo fill, HRESULT result = S_OK, std::u16string* seenPath = nullptr);

private:
    com::ScopedClassRegistration m_registration;
};

}  // namespace toolkittest
