#pragma once
// The WinNT paths of the local machine's groups and of the members given to them, and the
// binding of a local group the local operations share.
#include <orvlib/OrvString.h>

#include "platform/ads/adsi.h"

// "WinNT://" + computer name + "/" + group.
OrvString LocalGroupPath(OrvString const& group);
// "WinNT://" + member, the member given as DOMAIN/account or a local account's name.
OrvString LocalMemberPath(OrvString const& member);
// Binds the local group as IADsGroup on a thread with COM; a failure is logged under `tag` as
// "<prefix>ADsGetObject FAILED dnQuery: <path> hr: 0x<hr>" and returned (E_NOINTERFACE when
// the object is no group).
HRESULT BindLocalGroup(char const* tag, char const* prefix, OrvString const& group,
                       ComPtr<IADsGroup>& out);
// True when the group or member is empty: error 135 is recorded internally, the caller
// answers false.
bool EmptyLocalRequest(OrvString const& group, OrvString const& member);
