/*
 * Connects an output pin to an input pin and answers questions about the connection. Connect picks
 * candidate types through AgreeMediaType and TryTypes, and AttemptConnection tries one of them
 * against the peer, whose ReceiveConnection does the matching half. Both halves record the peer
 * and the type before CompleteConnect, and a scope guard calls ClearConnection on failure, so the
 * next candidate starts from an unconnected pin. Connecting and disconnecting need a stopped
 * filter and hold its state lock.
 */
#include "platform/dshow/BasePin.h"

#include <vector>

#include "platform/dshow/Enumerators.h"
#include "platform/win32/ScopeGuard.h"
#include "platform/win32/Trace.h"

namespace dshow {

namespace {
using Guard = std::lock_guard<std::recursive_mutex>;
// No pin offers more types than this; a longer list is cut.
constexpr int kMaxOfferedTypes = 64;
}  // namespace

// CUnknown is given the filter as owner, so a reference held on the pin keeps the filter alive;
// the plain m_pFilter pointer avoids a cycle.
CBasePin::CBasePin(CBaseFilter* filter, PIN_DIRECTION dir, std::u16string name)
    : CUnknown(static_cast<IBaseFilter*>(filter)), m_pFilter(filter), m_dir(dir), m_name(std::move(name)) {}

CBasePin::~CBasePin() = default;

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
}

// By default a pin offers no types, so negotiation falls through to the types of the peer.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT CBasePin::CheckConnect(IPin* pin) {
    PIN_DIRECTION dir;
    const HRESULT hr = pin->QueryDirection(&dir);
    SONVEY_RETURN_IF_FAILED(hr, "asking the peer its direction");
    return dir == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
    if (!receivePin) return E_POINTER;
    Guard guard(m_pFilter->StateLock());
    if (m_dir != PINDIR_OUTPUT) return E_UNEXPECTED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receivePin, pmt);
}

HRESULT CBasePin::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pmt) {
    // With a full type there is nothing to choose, and the caller gets the result of this one
    // attempt unchanged.
    if (pmt && IsFullySpecified(*pmt)) return AttemptConnection(receivePin, *pmt);

    // The pin's own types first: an output knows best what it can give.
    HRESULT failure = VFW_E_NO_ACCEPTABLE_TYPES;
    com::ComPtr<IEnumMediaTypes> own;
    HRESULT hr = EnumMediaTypes(own.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && TryTypes(receivePin, pmt, own.Get(), &failure) == S_OK) return S_OK;

    // The same failure variable serves both lists, so a reason found among the peer's types
    // replaces one from the pin's own.
    com::ComPtr<IEnumMediaTypes> theirs;
    hr = receivePin->EnumMediaTypes(theirs.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr) && theirs && TryTypes(receivePin, pmt, theirs.Get(), &failure) == S_OK) return S_OK;
    return failure;
}

HRESULT CBasePin::TryTypes(IPin* receivePin, const AM_MEDIA_TYPE* pmt, IEnumMediaTypes* types, HRESULT* failure) {
    types->Reset();
    for (int i = 0; i < kMaxOfferedTypes; ++i) {
        AM_MEDIA_TYPE* mt = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &mt, &fetched) != S_OK || fetched != 1 || !mt) break;
        const bool fits = !pmt || MatchesPartialType(*mt, *pmt);
        HRESULT hr = fits ? AttemptConnection(receivePin, *mt) : VFW_E_TYPE_NOT_ACCEPTED;
        // The enumerator hands over each type as an allocation to be freed here, whether it was
        // tried or skipped.
        DeleteMediaType(mt);
        if (hr == S_OK) return S_OK;
        // A refusal of the type says less than a reason given by either side (a bad file, say).
        if (FAILED(hr) && hr != VFW_E_TYPE_NOT_ACCEPTED && hr != E_FAIL && hr != E_INVALIDARG) *failure = hr;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
    // Any failure leaves the pin unconnected, as it was before the attempt.
    ScopeGuard rollback([this] { ClearConnection(); });
    // A failure here already runs the rollback, so BreakConnect must cope with a CheckConnect that
    // kept nothing or only part.
    HRESULT hr = CheckConnect(receivePin);
    SONVEY_RETURN_IF_FAILED(hr, "the peer does not fit");
    hr = CheckMediaType(&mt);
    // S_FALSE is a refusal too, though it counts as success for FAILED, so it is turned into a
    // real error code.
    if (hr != S_OK) return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // Peer and type are set before the call, so a peer that asks this pin back during
    // ReceiveConnection gets the type being tried.
    m_pConnected = receivePin;
    m_mt = mt;
    hr = receivePin->ReceiveConnection(this, &mt);
    SONVEY_RETURN_IF_FAILED(hr, "the peer refused the connection");
    hr = CompleteConnect(receivePin);
    if (FAILED(hr)) {
        // The peer has accepted by now and holds its half of the connection; the rollback clears
        // only this side.
        receivePin->Disconnect();
        return hr;
    }
    rollback.Dismiss();
    return S_OK;
}

HRESULT CBasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* pmt) {
    if (!connector || !pmt) return E_POINTER;
    Guard guard(m_pFilter->StateLock());
    if (m_dir != PINDIR_INPUT) return E_UNEXPECTED;
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    // The guard is set up only after the checks above, because refusing a second connection must
    // not clear the existing one. Being declared after the lock, it also runs while the lock is
    // still held.
    ScopeGuard rollback([this] { ClearConnection(); });
    HRESULT hr = CheckConnect(connector);
    SONVEY_RETURN_IF_FAILED(hr, "the peer does not fit");
    if (CheckMediaType(pmt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    m_pConnected = connector;
    m_mt = *pmt;
    hr = CompleteConnect(connector);
    SONVEY_RETURN_IF_FAILED(hr, "completing the connection");
    rollback.Dismiss();
    return S_OK;
}

HRESULT CBasePin::Disconnect() {
    Guard guard(m_pFilter->StateLock());
    if (!m_pFilter->IsStopped()) return VFW_E_NOT_STOPPED;
    if (!IsConnected()) return S_FALSE;
    // Only this pin's half is dropped; the peer is not told and needs a Disconnect of its own.
    ClearConnection();
    return S_OK;
}

void CBasePin::ClearConnection() {
    m_pConnected = nullptr;
    m_mt.Clear();
    // BreakConnect comes last, so an override finds ConnectedPin() null and the type cleared, and
    // must work from what it kept itself.
    BreakConnect();
}

HRESULT CBasePin::ConnectedTo(IPin** out) {
    if (!out) return E_POINTER;
    Guard guard(m_pFilter->StateLock());
    m_pConnected.CopyTo(out);
    return *out ? S_OK : VFW_E_NOT_CONNECTED;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    Guard guard(m_pFilter->StateLock());
    if (!IsConnected()) {
        *pmt = AM_MEDIA_TYPE{};
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

HRESULT CBasePin::QueryPinInfo(PIN_INFO* info) {
    if (!info) return E_POINTER;
    info->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    // This reference belongs to the caller, who must release it.
    info->pFilter->AddRef();
    info->dir = m_dir;
    const std::size_t n = m_name.size() < MAX_PIN_NAME - 1 ? m_name.size() : MAX_PIN_NAME - 1;
    m_name.copy(info->achName, n);
    info->achName[n] = 0;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* dir) {
    if (!dir) return E_POINTER;
    *dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(WCHAR** id) {
    if (!id) return E_POINTER;
    *id = CopyToTaskMem(m_name.c_str());
    return *id ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
    if (!pmt) return E_POINTER;
    // Failure codes are folded into S_FALSE: the caller learns that the type is refused, but not
    // why.
    return CheckMediaType(pmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::vector<CMediaType> types;
    {
        Guard guard(m_pFilter->StateLock());
        for (int i = 0; i < kMaxOfferedTypes; ++i) {
            CMediaType mt;
            // Positions are asked from 0 until the first answer other than S_OK, so a gap in a
            // subclass's positions hides the types after it. The enumerator gets the finished list
            // and needs no lock later.
            if (GetMediaType(i, &mt) != S_OK) break;
            types.push_back(mt);
        }
    }
    auto e = com::MakeObject<CEnumMediaTypes>(std::move(types));
    if (!e) return E_OUTOFMEMORY;
    *out = e.Detach();
    return S_OK;
}

}  // namespace dshow
