#pragma once
// Binding a directory object and reaching its descriptor and DACL, for OrvSec.
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include "platform/ads/adsi.h"

namespace acl {

// The object at `dn`, bound through the library's one binding routine (so the calling
// thread's credentials apply).
HRESULT BindObject(OrvString const& dn, ComPtr<IADs>& out);

// The object's descriptor and its DACL as a platform list with revision 4. Failures are
// logged and recorded in `status` (the object is left unchanged).
bool ReadDacl(ComPtr<IADs> const& object, char const* tag, OrvStatus& status,
              ComPtr<IADsSecurityDescriptor>& sd, ComPtr<IADsAccessControlList>& dacl);

} // namespace acl
