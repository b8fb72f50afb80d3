#pragma once
// The directory server interface over LDAP, to a real Active Directory domain controller.
#include "platform/dirsvc/server.h"

#include <memory>
#include <string>

namespace ldapdir {

// A connect to an unresponsive host is given up by the TCP stack after about 21 s (three SYN
// retransmits); 30 s covers that and the TLS handshake. AD itself ends a query after 120 s
// (MaxQueryDuration), so waiting longer for an answer gains nothing.
constexpr int kDefaultNetworkTimeoutSeconds = 30;
constexpr int kDefaultOperationTimeoutSeconds = 120;
// Sessions kept open to one controller at most: enough for the expansion workers' overlapping
// reads, far below what a controller serves.
constexpr int kDefaultSessionsPerController = 8;

struct LdapOptions {
    // ldaps://host[:port], or ldap://host[:port] (simple binds then go over StartTLS).
    std::string url;
    // The DNS name of the domain the controller at `url` serves; it and the controller's own
    // host name are answered at `url`.
    std::string domainDns;
    // PEM file of the CA the controller's certificate must chain to; empty: the system's.
    std::string caCertFile;
    int networkTimeoutSeconds = kDefaultNetworkTimeoutSeconds;
    int operationTimeoutSeconds = kDefaultOperationTimeoutSeconds;
    // The machine's own identity: a simple-bind account, or an empty user for a Kerberos
    // (GSSAPI) bind from the process's credential cache.
    std::string machineUser;
    std::string machinePassword;
    // The DNS server (IPv4) asked for other domains' controllers; empty: the controller at
    // `url`, which serves DNS in AD.
    std::string dnsServer;
    // Bound sessions kept open to one controller at most, shared by the identities bound
    // there; calls beyond them wait for one to be free.
    int sessionsPerController = kDefaultSessionsPerController;

    ~LdapOptions(); // wipes the password
};

// Checks the URL; on failure returns null and sets `error`. No connection is made yet.
std::shared_ptr<dirsvc::Directory> OpenLdapDirectory(LdapOptions const& options,
                                                     std::string* error = nullptr);

// Sessions this process has opened to controllers (connected and bound), for counting.
unsigned long SessionsOpened();

// Serves "ldap://" and "ldaps://" URLs through dirsvc::OpenDirectory.
void RegisterLdapSchemes();

} // namespace ldapdir
