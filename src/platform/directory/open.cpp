#include "platform/directory/open.h"

#include "platform/embedded/embedded.h"
#include "platform/ldap/ldap_directory.h"

namespace dirsvc {

DirectoryLocation::~DirectoryLocation() {
    // Writing through a volatile pointer keeps the compiler from dropping the zeroing stores as
    // dead; the string's length stays the same.
    volatile char* p = machinePassword.data();
    for (size_t i = 0; i < machinePassword.size(); ++i)
        p[i] = 0;
}

std::shared_ptr<Directory> OpenDirectory(DirectoryLocation const& where, std::string* error) {
    constexpr std::string_view kEmbedded = "embedded:";
    // Prefixes match only at position 0 and are case-sensitive; "embedded:" alone passes an empty
    // path.
    if (where.url.rfind(kEmbedded, 0) == 0)
        return OpenEmbeddedDirectory(where.url.substr(kEmbedded.size()), {}, error);
    if (where.url.rfind("ldap://", 0) == 0 || where.url.rfind("ldaps://", 0) == 0) {
        ldapdir::LdapOptions options;
        options.url = where.url;
        options.domainDns = where.domainDns;
        options.caCertFile = where.caCertFile;
        options.machineUser = where.machineUser;
        options.machinePassword = where.machinePassword;
        return ldapdir::OpenLdapDirectory(options, error);
    }
    // The message is written only when the caller gave an error pointer.
    if (error) *error = "unknown directory URL (embedded:PATH, ldap://host or ldaps://host)";
    return nullptr;
}

} // namespace dirsvc
