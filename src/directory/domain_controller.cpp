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

struct DcMap {
    HANDLE s_hMutexMapDcx = CreateMutexA(nullptr, FALSE, nullptr);
    std::map<std::u16string, std::unique_ptr<OrvDomainController>> entries;
    DcMap() {
        RegisterAdObjectCache(AdObjectCache::DomainControllerMap, &OrvDomainController::ClearMap);
    }
};

// Never destroyed: ClearAdObjectCache may run during unload, after static destruction.
DcMap& dcMap() {
    static NoDestructor<DcMap> map;
    return *map;
}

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

OrvDomainController::~OrvDomainController() {
    serverObject.reset();
    domainObject.reset();
}

OrvStatus OrvDomainController::GetLdap(OrvString const& dn, OrvString& path, int mode,
                                       OrvTeskInstance* instance) {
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

    MapLock lock(tag);
    try {
        DcMap& map = dcMap();
        auto found = map.entries.find(std::u16string(domainDn.view()));
        if (found == map.entries.end()) {
            OrvString server;
            status = OrvMan::getDomainLDAP(dnsName, server);
            LogInfo(tag, "OrvMan::getDomainLDAP dc: %s ldap: %s", N(dnsName), N(server));
            found = map.entries
                        .emplace(std::u16string(domainDn.view()),
                                 std::make_unique<OrvDomainController>(server, dnsName, domainDn))
                        .first;
        }
        OrvDomainController& entry = *found->second;
        if (entry.serverTried && entry.domainTried && !entry.serverObject && !entry.domainObject) {
            if (status.isOK())
                status.addError(E_FAIL, OrvString("No domain controller of the domain answers"),
                                domainDn);
            return status;
        }
        path = mode == 0 ? entry.GetServerLdap(instance) : entry.GetDomainLdap(instance);
    } catch (...) {
        LogError(tag, "exception... dn: %s", N(dn));
        status.addError(E_FAIL, OrvString("exception"), dn);
    }
    return status;
}

void OrvDomainController::keepConnection(OrvString const& path, DWORD flags, char const* kind,
                                         ComPtr<IDirectoryObject>& object, bool& tried,
                                         OrvTeskInstance* instance) {
    if (tried) return;
    tried = true;
    unsigned long mark = 0;
    OrvString target = path;
    target += "CN=USERS,";
    target += domainDN;
    BindCredentials creds = InstanceOrAuthCredentials(instance);
    HRESULT hr = ADsOpenObject(target.w_str(), creds.user, creds.password, flags, object);
    if (hr < 0) {
        object.reset();
        LogTime(mark, "OrvDomainController::GetLdap", "%s ADsOpenObject (%s) hr: 0x%X Msg: %s path: %s",
                "FAILED", kind, static_cast<unsigned>(hr), N(ErrorText(hr)), N(target));
    } else {
        LogTime(mark, "OrvDomainController::GetLdap", "%s ADsOpenObject (%s) hr: 0x%X path: %s",
                "SUCCEEDED", kind, static_cast<unsigned>(hr), N(target));
    }
}

OrvString const& OrvDomainController::GetServerLdap(OrvTeskInstance* instance) {
    keepConnection(serverPath, ADS_SECURE_AUTHENTICATION | ADS_SERVER_BIND, "server", serverObject,
                   serverTried, instance);
    return serverPath;
}

OrvString const& OrvDomainController::GetDomainLdap(OrvTeskInstance* instance) {
    keepConnection(domainPath, ADS_SECURE_AUTHENTICATION, "domain", domainObject, domainTried,
                   instance);
    return domainPath;
}

void OrvDomainController::ClearMap() {
    MapLock lock("OrvDomainController::ClearMap");
    dcMap().entries.clear();
}

size_t OrvDomainController::MapSize() {
    MapLock lock("OrvDomainController::MapSize");
    return dcMap().entries.size();
}
