#pragma once
// The "WinNT://" provider, for the machine's local groups: "WinNT://COMPUTER/GROUP" (or
// "WinNT://GROUP") binds a local group as IADsGroup over the machine store; "WinNT://DOMAIN/
// account" a domain account, whose group offers IsMember (direct members) from the directory.
// Member paths take the same forms; a ",class" suffix is ignored. Result codes as the
// original's: 0x80070562 already a member, 0x80070561 not a member, 0x8007056B no such
// account, 0x8007056C a member of the wrong kind (a local group inside a local group).
#include "platform/ads/adsi.h"

#include <string>

namespace ads {

// True when `path` names this provider ("WinNT:" in any case).
bool IsWinNTPath(std::u16string const& path);
HRESULT OpenWinNTObject(std::u16string const& path, IID iid, ComPtr<IUnknown>& out);

} // namespace ads
