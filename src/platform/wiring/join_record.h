#pragma once
// The machine's domain-join record in the machine store: which directory it uses and the
// account it binds as there, the password sealed with the machine key.
#include "platform/dirsvc/server.h"

#include <orvlib/wintypes.h>

#include <memory>
#include <optional>
#include <string>

namespace wiring {

struct JoinRecordData {
    std::string url;     // ldap://host, ldaps://host (no record: the embedded world)
    std::string domain;  // DNS name
    std::string account; // user@domain, DOMAIN\account or a DN
    std::string password;
    std::string computerName; // the machine's account in the domain, without its "$"
    // Password checks with the KDC go on without the machine keytab (unverified).
    bool allowUnverifiedKdc = false;
    // Bounds on the controller's answers in seconds (see dirsvc::DirectoryLocation); 0 takes
    // the client's defaults, which are near what AD's own clients wait.
    int networkTimeoutSeconds = 0;
    int operationTimeoutSeconds = 0;
    std::string dnsServer; // IPv4; asked for other domains' controllers ("": the controller)

    ~JoinRecordData(); // wipes the password
};

// Win32 error codes; an absent record reads as nullopt with 0. A negative timeout, or one
// over a day, or a DNS server that is not an IPv4 address, is refused
// (ERROR_INVALID_PARAMETER) and the stored record stays as it was.
DWORD ReadJoinRecord(std::optional<JoinRecordData>& out);
DWORD WriteJoinRecord(JoinRecordData const& record);
DWORD ClearJoinRecord();

// The domain's CA certificate (PEM) kept beside the machine store when joining.
std::string DomainCaPath(std::string const& stateDirectory);

// The directory the record names, bound as its account; the embedded directory in the state
// directory when the machine is not joined.
std::shared_ptr<dirsvc::Directory> OpenJoinedDirectory(std::string* error);

} // namespace wiring
