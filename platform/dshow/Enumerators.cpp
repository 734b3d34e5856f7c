/*
 * Walks a list of media types by a position between 0 and the list's size: Next hands out newly
 * created copies, Skip and Reset move the position, and Clone starts a second walk from the same
 * place.
 */
#include "platform/dshow/Enumerators.h"

namespace dshow {

CEnumMediaTypes::CEnumMediaTypes(std::vector<CMediaType> types, std::size_t position)
    : m_types(std::move(types)), m_nPos(position) {}

HRESULT CEnumMediaTypes::NonDelegatingQueryInterface(REFIID riid, void** out) {
    if (riid == IID_IUnknown || riid == IID_IEnumMediaTypes)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), out);
    return CUnknown::NonDelegatingQueryInterface(riid, out);
}

HRESULT CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) {
    if (!out) return E_POINTER;
    if (count != 1 && !fetched) return E_POINTER;
    ULONG n = 0;
    while (n < count && m_nPos < m_types.size()) {
        AM_MEDIA_TYPE* mt = CreateMediaType(&m_types[m_nPos]);
        if (!mt) {
            // On failure the copies made so far are freed and their slots nulled, so the caller
            // has nothing to release.
            for (ULONG i = 0; i < n; ++i) {
                DeleteMediaType(out[i]);
                out[i] = nullptr;
            }
            if (fetched) *fetched = 0;
            return E_OUTOFMEMORY;
        }
        out[n++] = mt;
        ++m_nPos;
    }
    if (fetched) *fetched = n;
    // With 3 asked for and 2 left, fetched is 2 and the result S_FALSE.
    return n == count ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG count) {
    const std::size_t left = m_types.size() - m_nPos;
    if (count > left) {
        m_nPos = m_types.size();
        return S_FALSE;
    }
    m_nPos += count;
    return S_OK;
}

HRESULT CEnumMediaTypes::Reset() {
    m_nPos = 0;
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** out) {
    if (!out) return E_POINTER;
    auto copy = com::MakeObject<CEnumMediaTypes>(m_types, m_nPos);
    if (!copy) return E_OUTOFMEMORY;
    *out = copy.Detach();
    return S_OK;
}

}  // namespace dshow
