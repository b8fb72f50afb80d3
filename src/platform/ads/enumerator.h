#pragma once
// IEnumVARIANT over a list of elements that is produced on the first fetch (so building an
// enumerator costs nothing and a failure surfaces at ADsEnumerateNext).
#include "platform/ads/adsi.h"
#include "platform/win/annotated_mutex.h"

#include <functional>
#include <memory>
#include <vector>

namespace ads {

class VariantEnum : public IEnumVARIANT, public std::enable_shared_from_this<VariantEnum> {
public:
    using Loader = std::function<HRESULT(std::vector<Variant>&)>;
    explicit VariantEnum(Loader loader) : m_loader(std::move(loader)) {}
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override;
    HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) override;
    HRESULT Skip(ULONG celt) override;
    HRESULT Reset() override;

private:
    HRESULT load() REQUIRES(m_lock);
    Mutex m_lock;
    Loader m_loader GUARDED_BY(m_lock);
    bool m_loaded GUARDED_BY(m_lock) = false;
    std::vector<Variant> m_items GUARDED_BY(m_lock);
    size_t m_next GUARDED_BY(m_lock) = 0;
};

} // namespace ads
