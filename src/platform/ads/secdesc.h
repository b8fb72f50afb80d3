#pragma once
// IADsSecurityDescriptor, IADsAccessControlList and IADsAccessControlEntry over the binary
// descriptor. Trustees read as "DOMAIN\account" (well-known ones as the original names
// them); written trustees are resolved back to SIDs when the descriptor is put.
#include "platform/ads/adsi.h"
#include "platform/ads/connections.h"

#include <optional>
#include <string>

namespace ads {

// The descriptor object for the bytes of nTSecurityDescriptor read through `binding`.
HRESULT MakeSecurityDescriptor(Binding const& binding, std::string const& bytes,
                               ComPtr<IDispatch>& out);
// The bytes to write for a descriptor object (owner, group and SACL as read; the DACL as
// edited); fails when a trustee cannot be resolved.
HRESULT SerializeSecurityDescriptor(ComPtr<IDispatch> const& sd, std::string& bytes);

// New, empty objects for CoCreateInstance.
ComPtr<IUnknown> NewAccessControlEntry();
ComPtr<IUnknown> NewAccessControlList();
ComPtr<IUnknown> NewSecurityDescriptor();

} // namespace ads
