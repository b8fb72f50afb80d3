#pragma once
// Opens a directory server by URL. Each backend registers the schemes it serves:
// "embedded:PATH" (the embedded server kept in PATH; "embedded:" alone keeps it in memory),
// "ldap://host[:port]" or "ldaps://host[:port]" (a real domain controller).
#include "platform/dirsvc/server.h"

#include <functional>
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
    // Bounds on a controller's answers; 0 takes the client's defaults.
    int networkTimeoutSeconds = 0;   // the TCP connect, the TLS handshake, each socket wait
    int operationTimeoutSeconds = 0; // each operation, the bind included
    std::string dnsServer;           // asked for other domains' controllers; empty: the controller
    int sessionsPerController = 0;   // bound sessions kept to one controller; 0: the default

    ~DirectoryLocation(); // wipes the password
};

// Null with `error` set when the location cannot be opened.
using DirectoryOpener =
    std::function<std::shared_ptr<Directory>(DirectoryLocation const& where, std::string* error)>;

// `scheme` is the URL's text before its first ':' ("embedded", "ldap"), compared without
// regard to case. Registering a scheme again replaces its opener.
void RegisterDirectoryScheme(std::string const& scheme, DirectoryOpener opener);

// Null with `error` set when the URL names no directory we can open.
std::shared_ptr<Directory> OpenDirectory(DirectoryLocation const& where, std::string* error);

} // namespace dirsvc
