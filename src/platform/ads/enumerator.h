#pragma once
// IEnumVARIANT over a list of elements that is produced on the first fetch (so building an
// enumerator costs nothing and a failure surfaces at ADsEnumerateNext).
#include "platform/ads/adsi.h"

#include <functional>
#include <memory>
#include <mutex>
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
    HRESULT load();
    std::mutex m_lock;
    Loader m_loader;
    bool m_loaded = false;
    std::vector<Variant> m_items;
    size_t m_next = 0;
};

} // namespace ads
