#pragma once
// Logons proven with the KDC by the initiating side of an in-process handshake, waiting for
// the accepting side. An entry is keyed by a digest of the exact AUTHENTICATE message the
// initiating side produced, is taken once, and lapses after a minute; only this process can
// add one, so a message from elsewhere never finds a verdict.
#include "platform/sspi/sspi.h"

#include <string>

namespace krb {

struct KdcVerdict {
    SECURITY_STATUS status = SEC_E_LOGON_DENIED;
    std::u16string user;
    std::u16string domain;
};

void RecordVerdict(std::string const& authenticateMessage, KdcVerdict verdict);
// The verdict for this message, removed from the table; SEC_E_LOGON_DENIED when there is none.
KdcVerdict TakeVerdict(std::string const& authenticateMessage);

} // namespace krb
