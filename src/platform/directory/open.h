#pragma once
// Opens the directory server a join record names: "embedded:PATH" (the embedded server kept
// in PATH; "embedded:" alone keeps it in memory), "ldap://host[:port]" or
// "ldaps://host[:port]" (a real domain controller).
#include "platform/directory/server.h"

#include <memory>
#include <string>

namespace dirsvc {

struct DirectoryLocation {
    std::string url;
    std::string domainDns;  // the domain a controller URL serves
    std::string caCertFile; // PEM of the domain's CA; empty: the system's
    // The machine's identity at a controller; an empty user binds with Kerberos.
    std::string machineUser;
    std::string machinePassword;

    ~DirectoryLocation(); // wipes the password
};

// Null with `error` set when the URL names no directory we can open.
std::shared_ptr<Directory> OpenDirectory(DirectoryLocation const& where, std::string* error);

} // namespace dirsvc
