/*
 * Implements IEnumVARIANT over items that the loader produces on the first Next or Skip. A failed
 * load leaves m_loaded false, so a later call tries the loader again. m_next is the cursor into
 * m_items, and every member is guarded by m_lock.
 */
#include "platform/ads/enumerator.h"

#include "platform/ads/ldaperr.h"

namespace ads {

HRESULT VariantEnum::QueryInterface(IID iid, ComPtr<IUnknown>& out) {
    out.reset();
    if (iid != IID_IUnknown && iid != IID_IEnumVARIANT) return E_NOINTERFACE;
    out = std::static_pointer_cast<IEnumVARIANT>(shared_from_this());
    return S_OK;
}

HRESULT VariantEnum::load() {
    if (m_loaded) return S_OK;
    HRESULT hr = m_loader(m_items);
    if (hr < 0) return hr;
    m_loaded = true;
    return S_OK;
}

HRESULT VariantEnum::Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) {
    if (pCeltFetched) *pCeltFetched = 0;
    if (celt > 0 && rgVar == nullptr) return E_POINTER;
    MutexGuard lock(m_lock);
    HRESULT hr = load();
    if (hr < 0) return hr;
    ULONG n = 0;
    // Copies up to celt items; a short copy returns S_FALSE with the count in pCeltFetched.
    while (n < celt && m_next < m_items.size())
        rgVar[n++] = m_items[m_next++];
    if (pCeltFetched) *pCeltFetched = n;
    return n == celt ? S_OK : S_FALSE;
}

HRESULT VariantEnum::Skip(ULONG celt) {
    MutexGuard lock(m_lock);
    HRESULT hr = load();
    if (hr < 0) return hr;
    size_t left = m_items.size() - m_next;
    m_next += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
}

HRESULT VariantEnum::Reset() {
    MutexGuard lock(m_lock);
    // Rewinds only; the items already loaded are kept, not loaded again.
    m_next = 0;
    return S_OK;
}

} // namespace ads
