#pragma once
// The process-wide domain-controller map: one entry per domain with its controller and
// domain paths, each keeping one bound object open so later binds reuse the connection.
#include "platform/ads/adsi.h"

#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

#include <atomic>

class OrvInstanceCredentials;

class OrvDomainController {
public:
    OrvDomainController(OrvString const& serverPath, OrvString const& dnsName,
                        OrvString const& domainDn);
    virtual ~OrvDomainController();

    // Mode 0 gives the server path, mode 1 the domain path.
    static OrvStatus GetLdap(OrvString const& dn, OrvString& path, int mode,
                             OrvInstanceCredentials* instance);
    // Deletes every entry (ClearAdObjectCache).
    static void ClearMap();
    // Number of entries, for tests.
    static size_t MapSize();

    OrvString const serverPath; // "LDAP://" + controller + "/"
    OrvString domainPath;       // "LDAP://" + DNS name in upper case + "/"
    OrvString domainDN;         // upper case

private:
    // One kept connection: bound once, outside the map's lock (a slow controller must not
    // stall every other thread's binds).
    struct Kept {
        ComPtr<IDirectoryObject> object;
        bool tried = false; // a bind was started
        // ...and has not finished. Atomic: a bind ends it on every way out, even one that
        // could not retake the map's lock.
        std::atomic<bool> binding{false};
    };
    // Binds the kept connection of `path` unless it holds one or a bind is under way. Called
    // without the map's lock.
    void keepConnection(OrvString const& path, DWORD flags, char const* kind, Kept& kept,
                        OrvInstanceCredentials* instance);
    // Every kept bind was tried and none holds a connection.
    bool NoneAnswers() const;

    Kept m_server, m_domain;
};
