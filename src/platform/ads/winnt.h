#pragma once
// The "WinNT://" provider, for the machine's local groups: "WinNT://COMPUTER/GROUP" (or
// "WinNT://GROUP") binds a local group as IADsGroup over the machine store; "WinNT://DOMAIN/
// account" a domain account, whose group offers IsMember (direct members) from the directory.
// Member paths take the same forms; a path with a comma (the original's ",class" suffix) is a
// bad path (0x80005000), as no account name holds one. Every object answers Get("objectSid").
// Result codes as the original's: 0x80070562 already a member, 0x80070561 not a member,
// 0x8007056B no such account, 0x8007056C a member of the wrong kind (a local group inside a
// local group); a directory that does not answer a name lookup gives its failure, and Remove
// then finds the member by the name it was added as.
#include "platform/ads/adsi.h"

#include <string>

namespace ads {

// True when `path` names this provider ("WinNT:" in any case).
bool IsWinNTPath(std::u16string const& path);
HRESULT OpenWinNTObject(std::u16string const& path, IID iid, ComPtr<IUnknown>& out);

} // namespace ads
