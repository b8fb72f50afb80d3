#pragma once
// The process-wide domain-controller map: one entry per domain with its controller and
// domain paths, each keeping one bound object open so later binds reuse the connection.
#include "platform/ads/adsi.h"

#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>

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

    // The entry's path, after its one bind attempt.
    OrvString const& GetServerLdap(OrvInstanceCredentials* instance);
    OrvString const& GetDomainLdap(OrvInstanceCredentials* instance);

    OrvString serverPath; // "LDAP://" + controller + "/"
    OrvString domainPath; // "LDAP://" + DNS name in upper case + "/"
    ComPtr<IDirectoryObject> serverObject;
    ComPtr<IDirectoryObject> domainObject;
    bool serverTried = false;
    bool domainTried = false;
    OrvString domainDN; // upper case

private:
    void keepConnection(OrvString const& path, DWORD flags, char const* kind,
                        ComPtr<IDirectoryObject>& object, bool& tried,
                        OrvInstanceCredentials* instance);
};
