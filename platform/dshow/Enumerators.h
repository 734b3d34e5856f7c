// Enumerators of pins, filters and media types. Each works on a snapshot taken when it was made, so a
// caller walking it never sees a half-changed list.
#pragma once

#include <vector>

#include "platform/com/ComObject.h"
#include "platform/dshow/FilterInterfaces.h"

namespace dshow {

// An enumerator of interface references (IEnumPins over IPin, IEnumFilters over IBaseFilter).
template <class IEnum, class Item>
class CEnumReferences final : public com::CUnknown, public IEnum {
public:
    explicit CEnumReferences(std::vector<com::ComPtr<Item>> items, std::size_t position = 0)
        : m_items(std::move(items)), m_nPos(position) {}
    COM_DECLARE_IUNKNOWN

    HRESULT Next(ULONG count, Item** out, ULONG* fetched) override {
        if (!out) return E_POINTER;
        // For a single item the result alone says whether one came; for more, a partial answer
        // could not be told without the count.
        if (count != 1 && !fetched) return E_POINTER;
        ULONG n = 0;
        while (n < count && m_nPos < m_items.size()) {
            // The list keeps its entry, so the same item can be given again after Reset.
            m_items[m_nPos++].CopyTo(&out[n]);
            ++n;
        }
        if (fetched) *fetched = n;
        // A count of 0 gives S_OK even at the end of the list.
        return n == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t left = m_items.size() - m_nPos;
        // Comparing with what is left avoids a sum that could overflow. With 5 items at position
        // 3, Skip(4) finds 2 left, moves to 5 and returns S_FALSE.
        if (count > left) {
            m_nPos = m_items.size();
            return S_FALSE;
        }
        m_nPos += count;
        return S_OK;
    }
    HRESULT Reset() override {
        m_nPos = 0;
        return S_OK;
    }
    HRESULT Clone(IEnum** out) override {
        if (!out) return E_POINTER;
        // The copy begins at the current position and then moves independently of this one.
        auto copy = com::MakeObject<CEnumReferences>(m_items, m_nPos);
        if (!copy) return E_OUTOFMEMORY;
        *out = copy.Detach();
        return S_OK;
    }

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override {
        // Taking the interface's identifier from the template argument lets one class answer for
        // both pins and filters.
        if (riid == IID_IUnknown || riid == com::IidOf<IEnum>()) return GetInterface(static_cast<IEnum*>(this), out);
        return CUnknown::NonDelegatingQueryInterface(riid, out);
    }

private:
    std::vector<com::ComPtr<Item>> m_items;
    // Must not exceed the size of the list, also when given to the constructor: Skip subtracts it
    // from an unsigned size.
    std::size_t m_nPos;
};

using CEnumPins = CEnumReferences<IEnumPins, IPin>;
using CEnumFilters = CEnumReferences<IEnumFilters, IBaseFilter>;

// Media types are structures rather than references, so Next gives each caller copies of its own,
// to be freed with DeleteMediaType.
class CEnumMediaTypes final : public com::CUnknown, public IEnumMediaTypes {
public:
    explicit CEnumMediaTypes(std::vector<CMediaType> types, std::size_t position = 0);
    COM_DECLARE_IUNKNOWN

    HRESULT Next(ULONG count, AM_MEDIA_TYPE** out, ULONG* fetched) override;
    HRESULT Skip(ULONG count) override;
    HRESULT Reset() override;
    HRESULT Clone(IEnumMediaTypes** out) override;

protected:
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** out) override;

private:
    std::vector<CMediaType> m_types;
    std::size_t m_nPos;
};

}  // namespace dshow
