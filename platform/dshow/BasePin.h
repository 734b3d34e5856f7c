// The base of every pin: connection, negotiation and the media types it offers.
//
// A pin lends its lifetime to its filter: AddRef and Release count on the filter. Connections are made and
// broken only while the filter is stopped, under the filter's state lock, so streaming threads may read the
// connection without a lock while the filter runs.
//
// Negotiation (output side, Connect): a fully given type is tried alone; otherwise the output pin's own
// types and then the input pin's types are tried in order, each one that fits the partial type: the output
// pin checks it, the input pin accepts it in ReceiveConnection, and the output pin completes the connection
// (agreeing on an allocator for push pins). When no type connects, the result is the last reason either side
// gave beyond refusing the type, or VFW_E_NO_ACCEPTABLE_TYPES.
#pragma once

#include <string>

#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/MediaType.h"

namespace dshow {

class CBasePin : public com::CUnknown, public IPin {
public:
    CBasePin(CBaseFilter* filter, PIN_DIRECTION dir, std::u16string name);
    ~CBasePin() override;
    COM_DECLARE_IUNKNOWN

    HRESULT Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) override;
    HRESULT ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) override;
    HRESULT Disconnect() override;
    HRESULT ConnectedTo(IPin** out) override;
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    HRESULT QueryDirection(PIN_DIRECTION* dir) override;
    HRESULT QueryId(WCHAR** id) override;
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** out) override;
    // Pins that take no stream (outputs) refuse these.
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    HRESULT BeginFlush() override { return E_UNEXPECTED; }
    HRESULT EndFlush() override { return E_UNEXPECTED; }

    // S_OK when the pin takes the type, a failure (or S_FALSE) otherwise.
    virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE* mt) = 0;
    // The pin's preferred types by position; VFW_S_NO_MORE_ITEMS past the last.
    virtual HRESULT GetMediaType(int position, CMediaType* mt);

    // Streaming hooks, called by the filter under its state lock: Active on Stopped -> Paused, Inactive on
    // Stop (must end every streaming activity of the pin before returning), OnRun when the filter runs.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual void OnRun() {}

    bool IsConnected() const { return static_cast<bool>(m_pConnected); }
    IPin* ConnectedPin() const { return m_pConnected.Get(); }
    const CMediaType& CurrentMediaType() const { return m_mt; }
    CBaseFilter* Filter() const { return m_pFilter; }
    const std::u16string& Name() const { return m_name; }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

    // Whether the pin can connect to `pin` at all (direction, transport); may keep what it found.
    virtual HRESULT CheckConnect(IPin* pin);
    // After both sides agreed on the type; a failure undoes the connection.
    virtual HRESULT CompleteConnect(IPin* pin) { return S_OK; }
    // Drops what CheckConnect and CompleteConnect kept.
    virtual void BreakConnect() {}

    // Output side of negotiation; also used by pins that reconnect with a new type.
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pmt);
    HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt);

    CBaseFilter* m_pFilter;
    PIN_DIRECTION m_dir;
    std::u16string m_name;
    com::ComPtr<IPin> m_pConnected;
    CMediaType m_mt;

private:
    HRESULT TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* pmt, IEnumMediaTypes* types, HRESULT* failure);
    // Forgets the peer and the type and lets the subclass drop what it kept: the state of an unconnected pin.
    void ClearConnection();
};

}  // namespace dshow
