#pragma once
// Where the accepting side of an NTLM handshake sends a logon to be checked.
#include "platform/dirsvc/ntlm_logon.h"

#include <memory>

namespace ntlm {

// The process-wide source; when none is registered the directory the machine is joined to
// is asked, if it can check logons itself.
void SetAccountSource(std::shared_ptr<AccountSource> source);
std::shared_ptr<AccountSource> GetAccountSource();

} // namespace ntlm
