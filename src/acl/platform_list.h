#pragma once
// Walking the entries of a platform access-control list.
#include "platform/ads/adsi.h"

#include <functional>

namespace acl {

// Calls `visit` for each element of `list` that answers as an entry, in list order; an
// element that is not a dispatch object ends the walk. The enumerator's failure is returned.
HRESULT ForEachEntry(ComPtr<IADsAccessControlList> const& list,
                     std::function<void(ComPtr<IADsAccessControlEntry> const&)> const& visit);

} // namespace acl
