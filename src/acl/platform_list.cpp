/*
 * Walks an access-control list through the platform enumerator one element at a time, handing each
 * entry to the visitor.
 */
#include "acl/platform_list.h"

#include "runtime/log.h"

namespace acl {

HRESULT ForEachEntry(ComPtr<IADsAccessControlList> const& list,
                     std::function<void(ComPtr<IADsAccessControlEntry> const&)> const& visit) {
    ComPtr<IUnknown> any;
    HRESULT hr = list->get__NewEnum(any);
    if (hr < 0) return hr;
    ComPtr<IEnumVARIANT> entries;
    hr = QueryInterface(any, entries);
    if (hr < 0) return hr;
    VARIANT item;
    ULONG fetched = 0;
    // The walk ends on any result other than S_OK with one item fetched, and S_OK is still
    // returned afterwards.
    while (entries->Next(1, &item, &fetched) == S_OK && fetched == 1) {
        ComPtr<IDispatch> disp = item.pdispVal();
        if (!disp) break;
        ComPtr<IADsAccessControlEntry> ace;
        HRESULT q = QueryInterface(disp, ace);
        if (q < 0) {
            LogInfo("OrvSecAcl", "pDisp->QueryInterface is failed with hr = 0x%X",
                    static_cast<unsigned>(q));
            // An element without the entry interface is logged and skipped, and the walk goes on.
            continue;
        }
        visit(ace);
    }
    return S_OK;
}

} // namespace acl
