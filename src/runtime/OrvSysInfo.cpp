// The system-information cache: filled once from the platform's system-information object,
// with the platform's own names and the process token as fallbacks, in that order.
#include <orvlib/OrvSysInfo.h>

#include "platform/ads/adsi.h"
#include "platform/ads/netapi.h"
#include "platform/ads/process_token.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/lasterror.h"
#include "platform/win/no_destructor.h"
#include "runtime/call_context.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"

#include <memory>
#include <vector>

// Alternate credentials shared by the whole process; each accessor in this file reads or writes
// them only under credentialLock().
OrvString OrvSysInfo::m_alternateUser;
OrvString OrvSysInfo::m_alternatePassword;

namespace {

// One load's answers. Published whole and never changed afterwards, so the references the
// getters hand out stay valid and readable from any thread while a reload makes a new one.
struct OrvSysCache {
    // Filled by formatRdnDn from the user name text. When that leaves its value empty, the token
    // lookup fills it instead, with "DOMAIN\account" as both key and value and code 1.
    OrvRecord userName;
    OrvRecord computerName;
    OrvString domainDNSName;
    OrvString forestDNSName, PDCRoleOwner, siteName, domainShortName, schemaRoleOwner;
    OrvString DCName;
    OrvString DCSiteName;
    // Stays false until step 9 of loadCache, which sets it from IsNativeMode or from the
    // ntMixedDomain fallback.
    bool nativeMode = false;
    // Set only when loadCache reaches step 9. While the published snapshot lacks it, every
    // getter's loadInfo call loads again.
    bool loaded = false;
    // loadCache's result, kept so that getLoadStatus can answer without starting a load.
    OrvStatus loadStatus;
    OrvString ldapBind;
    OrvString ldapBindEx;
};

struct Snapshots {
    Mutex lock;
    // Null until the first publish; it points into `all`, which owns every snapshot.
    OrvSysCache const* current GUARDED_BY(lock) = nullptr;
    // Makes the next loadInfo load even when the current snapshot is loaded; every load that
    // finishes clears it.
    bool stale GUARDED_BY(lock) = false; // reloadInfo asked for a new load
    // Every snapshot ever published: callers may still hold references into old ones.
    std::vector<std::unique_ptr<OrvSysCache const>> all GUARDED_BY(lock);
};

// Never destroyed: getters may be called during unload, after static destruction.
Snapshots& snapshots() {
    static NoDestructor<Snapshots> s;
    return *s;
}

// Before any publish this returns an empty static snapshot, so a first call to getLoadStatus gives
// an empty status. The reference stays valid after the lock is dropped because no published
// snapshot is ever freed.
OrvSysCache const& current() {
    static OrvSysCache const none;
    Snapshots& s = snapshots();
    MutexGuard lock(s.lock);
    return s.current ? *s.current : none;
}

// The alternate credentials' own lock. What it guards are static members declared in the
// public header, which cannot name it.
Mutex& credentialLock() {
    static Mutex m;
    return m;
}

// Builds the narrow copy a string keeps, so readers on other threads only read it.
void prime(OrvString const& s) {
    (void)static_cast<char const*>(s);
}
void prime(OrvRecord const& r) {
    for (OrvString const* s :
         {&r.getKeyString(), &r.getValueString(), &r.getMsgString(), &r.getGuidString()})
        prime(*s);
}
// Called in loadInfo before the snapshot is published; after that nothing writes to it.
void prime(OrvSysCache const& c) {
    prime(c.userName);
    prime(c.computerName);
    for (OrvString const* s :
         {&c.domainDNSName, &c.forestDNSName, &c.PDCRoleOwner, &c.siteName, &c.domainShortName,
          &c.schemaRoleOwner, &c.DCName, &c.DCSiteName, &c.ldapBind, &c.ldapBindEx})
        prime(*s);
    for (unsigned i = 0; i < c.loadStatus.entries(); ++i)
        prime(c.loadStatus.index(i));
}

char const* narrow(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Whether the domain of controller `dc` runs in mixed mode ("ntMixedDomain" of its head);
// stands in for the directory manager's domain-mode query, which reads the same value.
void domainMode(OrvString const& dc, bool& mixed) {
    // Two reads: defaultNamingContext from the controller's RootDSE, then ntMixedDomain from the
    // object that context names, bound on the same server.
    OrvString path = OrvString("LDAP://") + dc + OrvString("/RootDSE");
    ComPtr<IADs> root;
    VARIANT v;
    if (ADsOpenObject(path.w_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, root) < 0 ||
        root->Get(u"defaultNamingContext", v) < 0 || !v.bstr())
        return;
    path = OrvString("LDAP://") + dc + OrvString("/") + OrvString(std::u16string_view(*v.bstr()));
    ComPtr<IADs> head;
    if (ADsOpenObject(path.w_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION | ADS_SERVER_BIND,
                      head) < 0 ||
        head->Get(u"ntMixedDomain", v) < 0)
        return;
    // Any failed open or read returns before this line, leaving `mixed` as the caller set it. Only
    // a 32-bit value replaces it, and non-zero means mixed.
    if (auto value = v.getIf<std::int32_t>()) mixed = *value != 0;
}

// Step 8: the account from the security token, as domain + "\" + account.
OrvStatus userFromToken(OrvSysCache& c) {
    OrvStatus status;
    auto failed = [&](char const* key) {
        // Read first, before logging or the message lookup can overwrite the thread's last error.
        DWORD err = GetLastError();
        status.isWin32Error(err);
        OrvRecord message = status.getErrorMessage(HRESULT_FROM_WIN32(err));
        status.appendText(key, message.getMsgString());
        LogStatus("OrvSysCache::loadCache", status, u"");
        return status;
    };
    HANDLE token = nullptr;
    // The thread's token comes first, which an impersonating thread has. The process token is used
    // only when the thread has none (ERROR_NO_TOKEN); any other error fails.
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        if (GetLastError() != ERROR_NO_TOKEN ||
            !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return failed("Cannot get domain and user name of NT user.  Failed to open thread "
                          "and process token.");
    }
    DWORD length = 0;
    // Size probe: this call must fail with ERROR_INSUFFICIENT_BUFFER and fill `length`. Success or
    // any other error means the size is unknown.
    if (GetTokenInformation(token, TokenUser, nullptr, 0, &length) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        CloseTokenHandle(token);
        return failed("Cannot get domain and user name of NT user.  Failed to get buffer size "
                      "for token information.");
    }
    std::vector<BYTE> buffer(length);
    if (!GetTokenInformation(token, TokenUser, buffer.data(), length, &length)) {
        CloseTokenHandle(token);
        return failed("Cannot get domain and user name of NT user.  Failed to get token "
                      "information.");
    }
    // Closed on every path once opened; the SID is then read from the copied buffer, not from the
    // token.
    CloseTokenHandle(token);
    auto user = reinterpret_cast<TOKEN_USER const*>(buffer.data());
    char name[513], domain[513];
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    int use = 0;
    if (!LookupAccountSidA(nullptr, user->User.Sid, name, &nameSize, domain, &domainSize, &use))
        return failed("Cannot get domain and user name of NT user.  Failed to get lookup "
                      "account SID.");
    // Domain "CORP" and account "svc1" give "CORP\svc1" as both key and value.
    OrvString account(domain);
    account += "\\";
    account += name;
    c.userName.setKey(account);
    c.userName.setValue(account);
    c.userName.setCode(1);
    return status;
}

OrvStatus loadCache(OrvSysCache& c) {
    OrvStatus status;
    // 1.
    OrvThread::InitComEx("OrvSysInfo::loadInfo");
    unsigned long mark = InitLogTime();
    // 2.
    ComPtr<IADsADSystemInfo> sys;
    HRESULT hr = CoCreateInstance(CLSID_ADSystemInfo, sys);
    LogTime(mark, "OrvSysInfo::loadInfo", "CoCreateInstance CLSID_ADSystemInfo hr: 0x%X",
            static_cast<unsigned>(hr));
    // Without the system-info object nothing is read: the load ends with loaded false, so the next
    // getter tries again.
    if (hr < 0) {
        status.isError(hr);
        status.appendText("Cannot obtain system information", "");
        return status;
    }
    // 3.
    std::u16string text;
    OrvString user;
    if (sys->get_UserName(text) >= 0) user = OrvString(std::u16string_view(text));
    LogTime(mark, "OrvSysInfo::loadInfo", "pSys->get_UserName user: %s", narrow(user));
    // An empty system-info answer falls back to the platform's logon name, read into a 256-byte
    // buffer; if that fails too, user stays empty.
    if (user.length() == 0) {
        char buffer[256];
        DWORD size = sizeof buffer;
        if (GetUserNameA(buffer, &size)) user = OrvString(buffer);
        LogTime(mark, "OrvSysInfo::loadInfo", "::GetUserName user: %s", narrow(user));
    }
    // 4.
    OrvString computer;
    if (sys->get_ComputerName(text) >= 0) computer = OrvString(std::u16string_view(text));
    // With no computer DN from system info, one is built from the platform's computer name: "PC1"
    // in "corp.example" gives "CN=PC1,CN=Computers," followed by convertDnsDn of "corp.example".
    if (computer.length() != 0) {
        if (sys->get_DomainDNSName(text) >= 0)
            c.domainDNSName = OrvString(std::u16string_view(text));
    } else {
        char buffer[256];
        DWORD size = sizeof buffer;
        OrvString name;
        if (GetComputerNameA(buffer, &size)) name = OrvString(buffer);
        if (sys->get_DomainDNSName(text) >= 0)
            c.domainDNSName = OrvString(std::u16string_view(text));
        computer =
            OrvString("CN=") + name + OrvString(",CN=Computers,") + c.domainDNSName.convertDnsDn();
        LogTime(mark, "OrvSysInfo::loadInfo", "::GetComputerName computer: %s", narrow(computer));
    }
    LogTime(mark, "OrvSysInfo::loadInfo", "pSys->get_ComputerName computer: %s", narrow(computer));
    // 5.
    c.userName.formatRdnDn(user);
    c.computerName.formatRdnDn(computer);
    LogTime(mark, "OrvSysInfo::loadInfo", "computerName.formatRdnDn computer: %s computerName: %s",
            narrow(computer), narrow(c.computerName.getKeyString()));
    // 6.
    if (sys->GetAnyDCName(text) >= 0) c.DCName = OrvString(std::u16string_view(text));
    // What Windows also answers: the forest root's DNS name, the NetBIOS name and the sites.
    // A name the directory cannot give stays empty; it fails no load.
    auto read = [&](HRESULT got, OrvString& field) {
        // `text` is shared by every query, so a failed query copies nothing rather than the
        // previous answer still left in it.
        if (got >= 0) field = OrvString(std::u16string_view(text));
    };
    read(sys->get_ForestDNSName(text), c.forestDNSName);
    read(sys->get_DomainShortName(text), c.domainShortName);
    read(sys->get_SiteName(text), c.siteName);
    // The DC's site is asked for only when a DC name was found.
    if (c.DCName.length() != 0)
        read(sys->GetDCSiteName(std::u16string(c.DCName.view()), text), c.DCSiteName);
    LogTime(mark, "OrvSysInfo::loadInfo", "Get Information");
    // 7.
    c.ldapBind = "LDAP://";
    // 8.
    if (c.userName.getValueString().length() == 0) {
        // Reached only when formatRdnDn left the user name empty: the bind string then names the
        // DC, and the token supplies the name.
        c.ldapBind += c.DCName;
        c.ldapBind += "/";
        OrvStatus tokenStatus = userFromToken(c);
        // A token failure ends the load before loaded is set; its status becomes the snapshot's
        // loadStatus.
        if (tokenStatus.isError()) return tokenStatus;
    }
    // 9.
    c.loaded = true;
    // loaded is already set, so the mode query below cannot fail the load; the domain counts as
    // native unless an answer says otherwise.
    c.nativeMode = true;
    BOOL native = FALSE;
    hr = sys->get_IsNativeMode(native);
    LogTime(mark, "OrvSysInfo::loadInfo", "IsNativeMode");
    // When IsNativeMode fails, ntMixedDomain is read from the DC; if that also fails, mixed stays
    // false and the domain counts as native.
    if (hr < 0) {
        bool mixed = false;
        domainMode(c.DCName, mixed);
        LogTime(mark, "OrvSysInfo::loadInfo", "getDomainMode");
        c.nativeMode = !mixed;
    } else {
        c.nativeMode = native != FALSE;
    }
    // 10.
    return status;
}

bool SameRecord(OrvRecord const& a, OrvRecord const& b) {
    return a.getKeyString() == b.getKeyString() && a.getValueString() == b.getValueString() &&
           a.getMsgString() == b.getMsgString() && a.getGuidString() == b.getGuidString() &&
           a.getCode() == b.getCode();
}

// Two loads that gave the same answers (a load that keeps failing the same way).
bool SameAnswers(OrvSysCache const& a, OrvSysCache const& b) {
    // Every field except ldapBindEx is compared; ldapBindEx is derived from ldapBind and DCName,
    // and both of those are compared.
    if (a.loadStatus.entries() != b.loadStatus.entries()) return false;
    for (unsigned i = 0; i < a.loadStatus.entries(); ++i)
        if (!SameRecord(a.loadStatus.index(i), b.loadStatus.index(i))) return false;
    return SameRecord(a.userName, b.userName) && SameRecord(a.computerName, b.computerName) &&
           a.domainDNSName == b.domainDNSName && a.forestDNSName == b.forestDNSName &&
           a.PDCRoleOwner == b.PDCRoleOwner && a.siteName == b.siteName &&
           a.domainShortName == b.domainShortName && a.schemaRoleOwner == b.schemaRoleOwner &&
           a.DCName == b.DCName && a.DCSiteName == b.DCSiteName && a.nativeMode == b.nativeMode &&
           a.loaded == b.loaded && a.ldapBind == b.ldapBind;
}

} // namespace

// Loads only when nothing loaded is published or a reload was asked for. The fast path returns an
// empty OK status, not the stored loadStatus.
OrvStatus OrvSysInfo::loadInfo() {
    OrvCallScope scope("OrvSysInfo::loadInfo");
    Snapshots& s = snapshots();
    {
        MutexGuard lock(s.lock);
        if (s.current && s.current->loaded && !s.stale) return OrvStatus();
    }
    // Loaded without the lock: it goes to the directory. Threads that start at once may each
    // load; each publishes a whole snapshot.
    auto fresh = std::make_unique<OrvSysCache>();
    // loadCache's status is stored in the snapshot as well as returned, so getLoadStatus sees it.
    fresh->loadStatus = loadCache(*fresh);
    fresh->ldapBindEx = fresh->ldapBind + fresh->DCName + OrvString("/");
    // Primed before the lock is taken and the snapshot is published, so no reader sees it change.
    prime(*fresh);
    OrvStatus status = fresh->loadStatus;
    MutexGuard lock(s.lock);
    // Cleared before the comparison, so an identical answer still satisfies a reload request.
    s.stale = false;
    // Old snapshots are kept for the references callers hold, so an answer already published
    // is not published again: a load failing on every call must not grow the list.
    if (s.current && SameAnswers(*s.current, *fresh)) return status;
    // `all` takes ownership and current only points into it. The first load always gets here, even
    // a failed one, because current is still null.
    s.current = fresh.get();
    s.all.push_back(std::move(fresh));
    return status;
}

// If another thread's load finishes between these two steps, it clears stale, and this call may
// then return without loading.
OrvStatus OrvSysInfo::reloadInfo() {
    {
        Snapshots& s = snapshots();
        MutexGuard lock(s.lock);
        s.stale = true;
    }
    return loadInfo();
}

// Each getter ignores loadInfo's status. After loadInfo at least one snapshot is published, and
// the returned reference stays valid for the life of the process, even after later reloads.
OrvRecord const& OrvSysInfo::getUserName() {
    loadInfo();
    return current().userName;
}
OrvRecord const& OrvSysInfo::getComputerName() {
    loadInfo();
    return current().computerName;
}
OrvString const& OrvSysInfo::getDomainDNSName() {
    loadInfo();
    return current().domainDNSName;
}
OrvString const& OrvSysInfo::getDCName() {
    loadInfo();
    return current().DCName;
}
OrvString const& OrvSysInfo::getForestDNSName() {
    loadInfo();
    return current().forestDNSName;
}
OrvString const& OrvSysInfo::getDomainShortName() {
    loadInfo();
    return current().domainShortName;
}
OrvString const& OrvSysInfo::getPDCRoleOwner() {
    loadInfo();
    return current().PDCRoleOwner;
}
OrvString const& OrvSysInfo::getSchemaRoleOwner() {
    loadInfo();
    return current().schemaRoleOwner;
}
OrvString const& OrvSysInfo::getSiteName() {
    loadInfo();
    return current().siteName;
}
OrvString const& OrvSysInfo::getDCSiteName() {
    loadInfo();
    return current().DCSiteName;
}
bool OrvSysInfo::isNativeMode() {
    loadInfo();
    return current().nativeMode;
}
OrvString const& OrvSysInfo::getLdapBind() {
    loadInfo();
    return current().ldapBind;
}
OrvString const& OrvSysInfo::getLdapBindEx() {
    loadInfo();
    return current().ldapBindEx;
}
// Does not load: before any other getter has run, it returns the empty status of the unpublished
// state.
OrvStatus const& OrvSysInfo::getLoadStatus() {
    return current().loadStatus;
}

// Not cached: each call creates its own system-info object. Trees are appended to `out`, which is
// not cleared, with the DNS name as key and the DN as value; array items that are not strings are
// skipped.
OrvStatus OrvSysInfo::getTrees(OrvRecordA& out) {
    OrvStatus status;
    ComPtr<IADsADSystemInfo> sys;
    HRESULT hr = CoCreateInstance(CLSID_ADSystemInfo, sys);
    if (hr < 0) {
        status.isError(hr);
        status.appendText("Cannot access SystemInfo for Forest trees", "");
        return status;
    }
    VARIANT trees;
    hr = sys->GetTrees(trees);
    if (hr < 0) {
        status.isError(hr);
        status.appendText("Cannot access SystemInfo for Forest trees", "");
        return status;
    }
    if (auto list = trees.array())
        for (auto const& t : *list)
            if (auto name = t.bstr()) {
                OrvString dns{std::u16string_view(*name)};
                out.insert(OrvRecord(dns, dns.convertDnsDn()));
            }
    return status;
}

OrvStatus OrvSysInfo::refreshSchemaCache() {
    OrvStatus status;
    ComPtr<IADsADSystemInfo> sys;
    HRESULT hr = CoCreateInstance(CLSID_ADSystemInfo, sys);
    if (hr < 0) {
        status.isError(hr);
        status.appendText("Cannot access SystemInfo", "");
        return status;
    }
    hr = sys->RefreshSchemaCache();
    if (hr < 0) {
        status.isError(hr);
        status.appendText("Cannot RefreshSchemaCache", "");
    }
    return status;
}

void OrvSysInfo::setAlternateCredentials(OrvString user, OrvString password) {
    MutexGuard lock(credentialLock());
    m_alternateUser = user;
    // The old password is wiped before it is replaced, and the by-value parameter is wiped after
    // its copy is taken.
    m_alternatePassword.wipe();
    m_alternatePassword = password;
    password.wipe();
}
void OrvSysInfo::clearAlternateCredentials() {
    MutexGuard lock(credentialLock());
    m_alternateUser.empty();
    m_alternatePassword.wipe();
}
OrvString OrvSysInfo::getAlternateUser() {
    MutexGuard lock(credentialLock());
    return m_alternateUser;
}
OrvString OrvSysInfo::getAlternatePassword() {
    MutexGuard lock(credentialLock());
    return m_alternatePassword;
}

bool OrvSysInfo::isNTdomainException(OrvString name) {
    // '/' and '\' are treated alike. A name containing '=' is a DN and never matches, and neither
    // does an empty name.
    name.replace(u'/', u'\\');
    if (name.length() == 0 || name.contains(u'=')) return false;
    OrvString domain = name;
    if (name.contains(u'\\')) {
        std::u16string_view v = name.view();
        // Only with exactly one separator is the part before it compared: "A/b" compares "A",
        // while "A\b\c" and "b" compare the whole name.
        size_t sep = v.find(u'\\');
        // Exactly two pieces: the domain is the first.
        if (v.find(u'\\', sep + 1) == std::u16string_view::npos)
            domain = OrvString(v.substr(0, sep));
    }
    return domain.icompare(OrvString("VELCOR_ENG"));
}

void OrvNameInfo::set(OrvString const& name, int type) {
    ComPtr<IADsNameTranslate> nt;
    if (CoCreateInstance(CLSID_NameTranslate, nt) < 0) return;
    // The translator is bound to the global catalog; any failure up to here returns with every
    // field unchanged.
    if (nt->Init(ADS_NAME_INITTYPE_GC, u"") < 0) return;
    if (nt->Set(type, std::u16string(name.view())) < 0) return;
    struct {
        LONG type;
        OrvString* field;
    } const formats[] = {
        {ADS_NAME_TYPE_1779, &DN},
        {ADS_NAME_TYPE_CANONICAL, &canonical},
        {ADS_NAME_TYPE_NT4, &nt4},
        {ADS_NAME_TYPE_DISPLAY, &display},
        {ADS_NAME_TYPE_DOMAIN_SIMPLE, &domainSimple},
        {ADS_NAME_TYPE_ENTERPRISE_SIMPLE, &enterpriseSimple},
        {ADS_NAME_TYPE_GUID, &guid},
        {ADS_NAME_TYPE_USER_PRINCIPAL_NAME, &upn},
        {ADS_NAME_TYPE_CANONICAL_EX, &canonicalExt},
        {ADS_NAME_TYPE_SERVICE_PRINCIPAL_NAME, &servicePrincipalName},
        {ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME, &sid},
    };
    for (auto const& f : formats) {
        std::u16string out;
        // The first format that cannot be read stops the loop: fields earlier in the table are
        // set, and the rest keep their old values.
        if (nt->Get(f.type, out) < 0) return;
        *f.field = OrvString(std::u16string_view(out));
    }
}
