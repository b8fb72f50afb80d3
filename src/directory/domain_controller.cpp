// The domain-controller map under "s_hMutexMapDcx".
#include "directory/domain_controller.h"

#include "directory/credentials.h"
#include "directory/mutex_lock.h"
#include "directory/text.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "platform/win/sync.h"
#include "runtime/ad_object_caches.h"
#include "runtime/log.h"

#include <orvlib/OrvMan.h>

#include <map>
#include <memory>

namespace {

// Process-wide state: one unnamed mutex, created unowned, guards `entries`. Building the map
// registers ClearMap, so ClearAdObjectCache can empty it.
struct DcMap {
    HANDLE s_hMutexMapDcx = CreateMutexA(nullptr, FALSE, nullptr);
    // Shared, so an entry a thread is binding through outlives ClearMap.
    std::map<std::u16string, std::shared_ptr<OrvDomainController>> entries;
    DcMap() {
        RegisterAdObjectCache(AdObjectCache::DomainControllerMap, &OrvDomainController::ClearMap);
    }
};

// Never destroyed: ClearAdObjectCache may run during unload, after static destruction.
DcMap& dcMap() {
    static NoDestructor<DcMap> map;
    return *map;
}

// Every read or change of the map takes this one mutex. When owned() is false the lock was not
// taken, and callers give up rather than touch the map.
class MapLock : public MutexLock {
public:
    explicit MapLock(char const* tag) : MutexLock(dcMap().s_hMutexMapDcx, "s_hMutexMapDcx", tag) {}
};

} // namespace

OrvDomainController::OrvDomainController(OrvString const& server, OrvString const& dnsName,
                                         OrvString const& domainDn)
    : serverPath(server), domainDN(domainDn) {
    OrvString dns = dnsName;
    dns.toUpper();
    domainPath = "LDAP://";
    domainPath += dns;
    domainPath += "/";
    domainDN.toUpper();
}

OrvDomainController::~OrvDomainController() = default;

OrvStatus OrvDomainController::GetLdap(OrvString const& dn, OrvString& path, int mode,
                                       OrvInstanceCredentials* instance) {
    static char const tag[] = "OrvDomainController::GetLdap";
    OrvStatus status;
    unsigned long mark = 0;
    if (dn.length() == 0) {
        LogTime(mark, tag, "FAILED bad argument: NULL or empty string was passed in");
        status.addError(E_INVALIDARG, OrvString("Empty name of a directory object"), OrvString());
        return status;
    }
    OrvString upper = dn;
    upper.toUpper();
    std::u16string_view text = upper.view();
    OrvString domainDn, dnsName;
    size_t dc = text.find(u"DC=");
    size_t at = text.find(u'@');
    if (dc != std::u16string_view::npos) {
        domainDn = OrvString(text.substr(dc));
        dnsName = domainDn.convertDnDns();
    } else {
        dnsName = at != std::u16string_view::npos ? OrvString(text.substr(at + 1)) : upper;
        domainDn = dnsName.convertDnsDn();
    }
    // Entries are keyed by the upper-case domain DN, so spellings that differ only in case share
    // one entry.
    std::u16string const key(domainDn.view());
    // Every failure to take the lock reports the same error, with the caller's dn.
    auto unlocked = [&] {
        status.addError(E_FAIL, OrvString("Cannot lock the domain controller map"), dn);
        return status;
    };

    try {
        std::shared_ptr<OrvDomainController> entry;
        {
            MapLock lock(tag);
            if (!lock.owned()) return unlocked();
            // The shared_ptr copy keeps the entry alive after the lock is released, even if
            // ClearMap empties the map meanwhile.
            if (auto found = dcMap().entries.find(key); found != dcMap().entries.end())
                entry = found->second;
        }
        if (!entry) {
            // Finding a controller goes to the network: outside the lock. When two threads
            // race, the first entry in stays.
            OrvString server;
            status = OrvMan::getDomainLDAP(dnsName, server);
            LogInfo(tag, "OrvMan::getDomainLDAP dc: %s ldap: %s", N(dnsName), N(server));
            // No controller found now: nothing is kept, so the next call looks again.
            if (status.isError()) return status;
            auto fresh = std::make_shared<OrvDomainController>(server, dnsName, domainDn);
            MapLock lock(tag);
            if (!lock.owned()) return unlocked();
            // emplace keeps an entry that another thread inserted first; `fresh` is then dropped
            // and `entry` points to the one already in the map.
            entry = dcMap().entries.emplace(key, std::move(fresh)).first->second;
        }
        // Mode 0 binds the server path with ADS_SERVER_BIND; any other mode binds the domain path.
        if (mode == 0)
            entry->keepConnection(entry->serverPath, ADS_SECURE_AUTHENTICATION | ADS_SERVER_BIND,
                                  "server", entry->m_server, instance);
        else
            entry->keepConnection(entry->domainPath, ADS_SECURE_AUTHENTICATION, "domain",
                                  entry->m_domain, instance);
        MapLock lock(tag);
        if (!lock.owned()) return unlocked();
        // The lock is taken again so that the Kept fields are read together. An error already in
        // the status is kept instead of adding this one.
        if (entry->NoneAnswers()) {
            if (status.isOK())
                status.addError(E_FAIL, OrvString("No domain controller of the domain answers"),
                                domainDn);
            return status;
        }
        // `path` is written only here; every error return leaves it as it was.
        path = mode == 0 ? entry->serverPath : entry->domainPath;
    } catch (...) {
        LogError(tag, "exception... dn: %s", N(dn));
        status.addError(E_FAIL, OrvString("exception"), dn);
    }
    return status;
}

void OrvDomainController::keepConnection(OrvString const& path, DWORD flags, char const* kind,
                                         Kept& kept, OrvInstanceCredentials* instance) {
    {
        // A bind that failed is tried again: the controller may be back since.
        MapLock lock("OrvDomainController::GetLdap");
        // Returns without binding when the lock is not taken, when a bind is under way, or when a
        // connection is already kept. `tried` and `binding` are set under the lock, so a second
        // thread sees this bind and does not start its own.
        if (!lock.owned() || kept.binding || kept.object) return;
        kept.tried = true;
        kept.binding = true;
    }
    // Ends the bind on every way out (a throw, or the map's lock not retaken), so a later
    // caller binds again instead of finding this bind under way forever. An object not kept
    // is released after the lock.
    struct EndBind {
        Kept& kept;
        ComPtr<IDirectoryObject> object;
        ~EndBind() {
            MapLock lock("OrvDomainController::GetLdap");
            if (lock.owned()) kept.object = std::move(object);
            kept.binding = false;
        }
    } end{kept, {}};
    unsigned long mark = 0;
    OrvString target = path;
    target += "CN=USERS,";
    target += domainDN;
    BindCredentials creds = InstanceOrAuthCredentials(instance);
    HRESULT hr = ADsOpenObject(target.w_str(), creds.user(), creds.password(), flags, end.object);
    if (hr < 0) {
        // The failed object is dropped, so EndBind keeps nothing; `tried` stays true and the next
        // call tries again.
        end.object.reset();
        LogTime(mark, "OrvDomainController::GetLdap",
                "%s ADsOpenObject (%s) hr: 0x%X Msg: %s path: %s", "FAILED", kind,
                static_cast<unsigned>(hr), N(ErrorText(hr)), N(target));
    } else {
        LogTime(mark, "OrvDomainController::GetLdap", "%s ADsOpenObject (%s) hr: 0x%X path: %s",
                "SUCCEEDED", kind, static_cast<unsigned>(hr), N(target));
    }
}

// True only when both binds were tried and neither is running or holding a connection. A domain
// only ever asked for in mode 0 never has m_domain tried, so it is never reported as unanswering.
bool OrvDomainController::NoneAnswers() const {
    return m_server.tried && m_domain.tried && !m_server.binding && !m_domain.binding &&
           !m_server.object && !m_domain.object;
}

void OrvDomainController::ClearMap() {
    // The entries are swapped out under the lock and destroyed when `gone` leaves scope.
    std::map<std::u16string, std::shared_ptr<OrvDomainController>> gone;
    {
        MapLock lock("OrvDomainController::ClearMap");
        if (!lock.owned()) return;
        gone.swap(dcMap().entries);
    }
    // Kept connections close here, outside the lock.
}

size_t OrvDomainController::MapSize() {
    MapLock lock("OrvDomainController::MapSize");
    // Reports 0 when the lock cannot be taken.
    return lock.owned() ? dcMap().entries.size() : 0;
}
