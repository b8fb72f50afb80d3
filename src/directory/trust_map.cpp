// The process-wide map of trusted domains, keyed by domain SID. Every access holds
// s_hMutextrustedDomains; the mutex is re-entrant, so isForeignSidInTrustedDomains may ask
// isTrustedDomain while holding it.
#include <orvlib/OrvMan.h>
#include <orvlib/OrvTrust.h>

#include "directory/mutex_lock.h"
#include "directory/text.h"
#include "platform/win/no_destructor.h"
#include "platform/win/winerror.h"
#include "runtime/ad_object_caches.h"
#include "runtime/log.h"

#include <map>
#include <memory>
#include <string>

namespace {

struct TrustedDomains {
    HANDLE s_hMutextrustedDomains = CreateMutexA(nullptr, FALSE, nullptr);
    std::map<std::u16string, std::unique_ptr<OrvTrust>> s_trustedDomains;
    bool s_bTrustedDomainsInitialized = false;
    TrustedDomains() {
        RegisterAdObjectCache(AdObjectCache::TrustedDomainMap, &OrvTrust::ClearTrustedDomainMap);
    }
};

// Never destroyed: ClearAdObjectCache may still reach it during unload.
TrustedDomains& Trusted() {
    static NoDestructor<TrustedDomains> trusted;
    return *trusted;
}

class TrustMapLock : public MutexLock {
public:
    TrustMapLock()
        : MutexLock(Trusted().s_hMutextrustedDomains, "s_hMutextrustedDomains", "OrvTrust") {}
};

std::u16string keyOf(OrvString const& sid) {
    OrvString upper(sid);
    upper.toUpper();
    return std::u16string(upper.view());
}

} // namespace

namespace {

// The trusts of `server`'s domain, asked for without the map's lock (it goes to the network).
OrvStatus LoadTrustList(OrvString const& server, std::unique_ptr<OrvTrust[]>& trusts,
                        unsigned& count) {
    char const* const tag = "OrvTrust::loadTrustedDomainsMap";
    LogInfo(tag, "Loading trusted domains. server: %s", N(server));
    OrvTrust* loaded = nullptr;
    count = 0;
    OrvStatus status = OrvMan::loadTrusts(server, loaded, count);
    trusts.reset(loaded);
    if (status.isError()) {
        LogInfo(tag, "Loading trusted domains failed");
        count = 0;
    }
    return status;
}

// Puts the trusts into the map; the caller holds the map's lock.
void InsertTrusts(std::unique_ptr<OrvTrust[]> const& trusts, unsigned count) {
    unsigned long mark = InitLogTime();
    for (unsigned i = 0; i < count; ++i) {
        OrvTrust const& trust = trusts[i];
        // A trust whose SID is unknown has no key: an empty key would match any SID that
        // has no domain part.
        if (trust.m_domainSid.length() == 0) continue;
        Trusted().s_trustedDomains[keyOf(trust.m_domainSid)] = std::make_unique<OrvTrust>(trust);
        LogTime(mark, "domain trust", "%s %s", N(trust.m_dnsName),
                N(trust.m_dnsName.convertDnsDn()));
    }
}

} // namespace

OrvStatus OrvTrust::loadTrustedDomainsMap(OrvString const& server, OrvInstanceCredentials*) {
    std::unique_ptr<OrvTrust[]> trusts;
    unsigned count = 0;
    OrvStatus status = LoadTrustList(server, trusts, count);
    if (status.isError()) return status;
    TrustMapLock lock;
    if (!lock.owned()) {
        status.addError(E_FAIL, OrvString("Cannot lock the trusted domains map"), server);
        return status;
    }
    InsertTrusts(trusts, count);
    return status;
}

bool OrvTrust::isTrustedDomain(OrvString const& domainSid) {
    try {
        std::u16string key = keyOf(domainSid);
        TrustMapLock lock;
        bool found = lock.owned() && Trusted().s_trustedDomains.count(key) != 0;
        LogInfo("OrvTrust::isTrustedDomain", "%s %s found in trusted domains", N(domainSid),
                found ? "is" : "is not");
        return found;
    } catch (...) {
        LogInfo("OrvTrust::isTrustedDomain", "Caught an exception. Continue the execution");
        return false;
    }
}

OrvStatus OrvTrust::isForeignSidInTrustedDomains(OrvString const& sid, bool& trusted,
                                                 OrvInstanceCredentials* /*instance*/) {
    char const* const tag = "OrvTrust::isForeignSidInTrustedDomains";
    OrvStatus status;
    trusted = false;
    OrvString domainSid = sid.convertSecurityPrincipalSidDomainSid();
    LogInfo(tag, "Converted Domain SID: %s", N(domainSid));
    {
        TrustMapLock lock;
        if (!lock.owned()) {
            status.addError(E_FAIL, OrvString("Cannot lock the trusted domains map"), sid);
            return status;
        }
        if (Trusted().s_bTrustedDomainsInitialized) {
            trusted = isTrustedDomain(domainSid);
            return status;
        }
    }
    LogInfo(tag, "Trusted domains map not initialized. Loading trusted domains map");
    // Enumerating the trusts goes to the network: outside the lock. The map is filled and
    // asked under one hold of the lock, so a clear meanwhile cannot leave an empty map marked
    // loaded; two threads loading at once put in the same entries.
    std::unique_ptr<OrvTrust[]> trusts;
    unsigned count = 0;
    status += LoadTrustList(OrvString(), trusts, count);
    TrustMapLock lock;
    if (!lock.owned()) {
        status.addError(E_FAIL, OrvString("Cannot lock the trusted domains map"), sid);
        return status;
    }
    if (!Trusted().s_bTrustedDomainsInitialized) {
        InsertTrusts(trusts, count);
        // A failed load is not retried until the map is cleared.
        Trusted().s_bTrustedDomainsInitialized = true;
    }
    trusted = isTrustedDomain(domainSid);
    return status;
}

bool OrvTrust::isTrustedDomainsInitialized() {
    TrustMapLock lock;
    return lock.owned() && Trusted().s_bTrustedDomainsInitialized;
}

void OrvTrust::ClearTrustedDomainMap() {
    TrustMapLock lock;
    if (!lock.owned()) return;
    auto& map = Trusted().s_trustedDomains;
    int cleared = static_cast<int>(map.size());
    map.clear();
    Trusted().s_bTrustedDomainsInitialized = false;
    LogInfo("OrvTrust::ClearTrustedDomainMap", "Cleared %d trusts from the map", cleared);
}
