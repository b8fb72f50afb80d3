/*
 * Answers the domain-controller, trust, machine-domain and name queries of the network API from
 * the directory the machine is joined to. Results go back as heap objects that the caller releases
 * through NetApiBufferFree. track and trackArray record each returned pointer with its matching
 * delete in g_buffers, so NetApiBufferFree refuses any pointer not handed out here. Trust
 * enumeration builds one flat list of forest domains and explicit trusts in ReadTrustList.
 * TrustListOf keeps that list per server for a minute while the same directory and joined domain
 * stay current.
 */
#include "platform/ads/netapi.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/environment.h"
#include "platform/ads/forest.h"
#include "platform/ads/ranged.h"
#include "platform/ads/syntax.h"
#include "platform/security/sid.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/clock.h"
#include "platform/win/codepage.h"
#include "platform/win/lasterror.h"

#include <functional>
#include <map>
#include <unistd.h>

namespace {

// Buffers handed out by the functions below, with how to free each.
Mutex g_bufferLock;
// Keyed by the pointer given to the caller; each value deletes it with the form it was allocated
// with, so an array is freed with delete[]. The entry is erased when the buffer is freed.
std::map<void*, std::function<void()>> g_buffers GUARDED_BY(g_bufferLock);

// Registers a single object; the lambda captures p with its full type, so the object's destructor
// runs even though it is later freed through a void*.
template <class T> T* track(T* p) {
    MutexGuard lock(g_bufferLock);
    g_buffers[p] = [p] { delete p; };
    return p;
}
template <class T> T* trackArray(T* p) {
    MutexGuard lock(g_bufferLock);
    g_buffers[p] = [p] { delete[] p; };
    return p;
}

// First value of the attribute, or an empty string when the attribute is missing or has no values;
// callers cannot tell that apart from an empty value.
std::string first(dirsvc::Entry const& e, char const* name) {
    auto a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// The joined machine's binding with only its host replaced by a domain's DNS name, so the request
// goes to that domain's controllers.
ads::Binding domainBinding(std::string const& dns) {
    ads::Binding b = ads::JoinedBinding();
    b.endpoint.host = dns;
    return b;
}

// Case-insensitive test that child ends with "." plus parent and has more before it:
// "eu.corp.test" under "corp.test" is true, "xcorp.test" fails on the 'x' before the suffix, and
// equal names fail the length test.
bool isChildOf(std::string const& child, std::string const& parent) {
    std::string c = AsciiLowerCopy(child), p = AsciiLowerCopy(parent);
    return c.size() > p.size() + 1 && c.compare(c.size() - p.size(), p.size(), p) == 0 &&
           c[c.size() - p.size() - 1] == '.';
}

// The forest domain whose DNS name is the nearest parent of `dns`, or null.
ads::DomainInfo const* parentOf(std::vector<ads::DomainInfo> const& domains,
                                std::string const& dns) {
    // Among all parents the longest DNS name is the nearest: for "a.eu.corp.test" both "corp.test"
    // and "eu.corp.test" match, and the latter wins.
    ads::DomainInfo const* best = nullptr;
    for (auto const& d : domains)
        if (isChildOf(dns, d.dns) && (!best || d.dns.size() > best->dns.size())) best = &d;
    return best;
}

// A domain name given as DNS or NetBIOS name -> its DNS name, through the forest and the
// trusts of the machine's domain.
std::string dnsNameOf(std::string const& name) {
    // A name with a dot is taken as a DNS name already and returned without any lookup.
    if (name.find('.') != std::string::npos) return name;
    std::vector<ads::DomainInfo> domains;
    ads::Binding b = ads::JoinedBinding();
    // A forest domain matching the name gives its DNS name directly.
    if (ads::ForestDomains(b, domains).ok())
        if (auto d = ads::FindDomain(domains, name)) return d->dns;
    // Otherwise the trustedDomain objects under CN=System of the joined domain are searched by
    // flatName, and the first hit's trustPartner is taken as the DNS name.
    std::string head;
    if (!ads::RootDseValue(b, "defaultNamingContext", head).ok()) return name;
    dirsvc::SearchRequest req;
    req.base = "CN=System," + head;
    req.scope = dirsvc::Scope::OneLevel;
    req.filter = "(&(objectClass=trustedDomain)(flatName=" + ads::EscapeFilterValue(name) + "))";
    req.attributes = {"trustPartner"};
    dirsvc::SearchResult res;
    if (b.search(req, res).ok() && !res.entries.empty()) {
        std::string partner = first(res.entries.front(), "trustPartner");
        if (!partner.empty()) return partner;
    }
    // Every failure falls back to the name as given, so callers go on with it rather than fail
    // here.
    return name;
}

// Every domain of the forest and every explicit trust of the domain `b` reaches, with all
// their flags; `forest` gives the parents.
struct TrustList {
    // Forest domains first, in forest order, then explicit trusts that name no forest domain.
    std::vector<DS_DOMAIN_TRUSTSA> all;
    // Kept alongside so parents can be found again after the flags have filtered the list.
    std::vector<ads::DomainInfo> forest;
    bool complete = true; // every domain's SID and mode were read
};

// Fills list in two passes: one record per forest domain with flags from its place in the tree,
// then the primary domain's trustedDomain objects, merged into a forest record when they name one.
// The rootDSE, forest list or trust search failing gives ERROR_NO_LOGON_SERVERS; a domain whose
// head object cannot be read only clears complete.
DWORD ReadTrustList(ads::Binding const& b, TrustList& list) {
    std::string primaryDn;
    std::vector<ads::DomainInfo>& forest = list.forest;
    if (!ads::RootDseValue(b, "defaultNamingContext", primaryDn).ok() ||
        !ads::ForestDomains(b, forest).ok())
        return ERROR_NO_LOGON_SERVERS;
    std::string primaryDns = ads::DnsNameOfDn(primaryDn);

    std::vector<DS_DOMAIN_TRUSTSA>& all = list.all;
    // Index of a record by case-insensitive DNS name, or -1 when none has it.
    auto indexOf = [&all](std::string const& dns) -> int {
        for (size_t i = 0; i < all.size(); ++i)
            if (AsciiIEquals(all[i].DnsDomainName, dns)) return static_cast<int>(i);
        return -1;
    };
    for (auto const& d : forest) {
        DS_DOMAIN_TRUSTSA t;
        t.NetbiosDomainName = d.netbios;
        t.DnsDomainName = d.dns;
        t.Flags = DS_DOMAIN_IN_FOREST;
        t.TrustType = TRUST_TYPE_UPLEVEL;
        ads::DomainInfo const* parent = parentOf(forest, d.dns);
        // A domain with no parent in the forest starts its own tree.
        if (!parent) t.Flags |= DS_DOMAIN_TREE_ROOT;
        if (AsciiIEquals(d.dns, primaryDns)) t.Flags |= DS_DOMAIN_PRIMARY;
        // Parent-child trusts are two-way and direct.
        if ((parent && AsciiIEquals(parent->dns, primaryDns)) ||
            (isChildOf(primaryDns, d.dns) && parentOf(forest, primaryDns) == &d))
            t.Flags |= DS_DOMAIN_DIRECT_OUTBOUND | DS_DOMAIN_DIRECT_INBOUND;
        std::optional<dirsvc::Entry> head;
        // Each domain's SID and mode come from its own head object, read through that domain's
        // controllers.
        if (ads::ReadEntry(domainBinding(d.dns), d.dn, {"objectSid", "ntMixedDomain"}, std::nullopt,
                           head)
                .ok()) {
            std::string sid = first(*head, "objectSid");
            t.DomainSid.assign(sid.begin(), sid.end());
            // ntMixedDomain equal to "0" marks native mode; a missing value or any other text
            // leaves the flag off.
            if (first(*head, "ntMixedDomain") == "0") t.Flags |= DS_DOMAIN_NATIVE_MODE;
        } else {
            // The record is still added, without SID or native-mode flag, and the list will not be
            // cached.
            list.complete = false;
        }
        all.push_back(std::move(t));
    }
    // Explicit trusts of the primary domain (external and forest trusts).
    dirsvc::SearchRequest req;
    req.base = "CN=System," + primaryDn;
    req.scope = dirsvc::Scope::OneLevel;
    req.filter = "(objectClass=trustedDomain)";
    req.attributes = {"trustPartner", "flatName",        "trustDirection",
                      "trustType",    "trustAttributes", "securityIdentifier"};
    dirsvc::SearchResult res;
    dirsvc::Result r = b.search(req, res);
    // A missing System container counts as having no explicit trusts rather than as a failure.
    if (!r.ok() && r.code != dirsvc::LdapNoSuchObject) return ERROR_NO_LOGON_SERVERS;
    for (auto const& e : res.entries) {
        std::string partner = first(e, "trustPartner");
        // Numeric attribute as ULONG; missing or unparsable text gives 0, because std::stoul
        // throws on it.
        auto toUlong = [&e](char const* n) {
            try {
                return static_cast<ULONG>(std::stoul(first(e, n)));
            } catch (...) {
                return ULONG(0);
            }
        };
        ULONG direction = toUlong("trustDirection");
        // trustDirection bit 1 maps to inbound and bit 2 to outbound, so 3 sets both flags.
        ULONG dirFlags = ((direction & 1) ? DS_DOMAIN_DIRECT_INBOUND : 0) |
                         ((direction & 2) ? DS_DOMAIN_DIRECT_OUTBOUND : 0);
        // A trust to a forest domain only adds its direction to that domain's record; its type,
        // attributes and SID are not taken.
        int at = indexOf(partner);
        if (at >= 0) {
            all[at].Flags |= dirFlags;
            continue;
        }
        DS_DOMAIN_TRUSTSA t;
        t.NetbiosDomainName = first(e, "flatName");
        t.TrustType = toUlong("trustType");
        // A down-level trust knows its partner only by NetBIOS name.
        t.DnsDomainName = t.TrustType == TRUST_TYPE_DOWNLEVEL ? "" : partner;
        t.Flags = dirFlags;
        t.TrustAttributes = toUlong("trustAttributes");
        std::string sid = first(e, "securityIdentifier");
        t.DomainSid.assign(sid.begin(), sid.end());
        // Explicit trusts keep ParentIndex 0 and lack DS_DOMAIN_IN_FOREST, so the parent pass in
        // DsEnumerateDomainTrustsA skips them.
        all.push_back(std::move(t));
    }
    return NERR_Success;
}

// Like netlogon, the process keeps the list it read and asks again only after a while, so
// the many callers that only check which domains exist do not each cost five reads.
constexpr DWORD kTrustListMs = 60000;

// One cached list with what it was read under: the tick count, the directory and the joined
// domain, each of which must still match for the list to be reused.
struct KeptTrustList {
    TrustList list;
    DWORD readAt = 0;
    std::weak_ptr<dirsvc::Directory> directory;
    std::string joinedDomain;
};

Mutex g_trustLock;
std::map<std::string, KeptTrustList> g_trustLists GUARDED_BY(g_trustLock);

// The list for `server` (empty: the joined domain's), read when none fresh is kept; the
// reading runs outside the lock.
DWORD TrustListOf(std::string const& server, TrustList& out) {
    // Taken before the lock; a null directory never matches a cached list and so forces a read.
    auto directory = ads::CurrentDirectory();
    auto join = ads::CurrentJoinRecord();
    std::string joined = join ? join->domainDns : std::string();
    // Server names are cached case-insensitively; the empty key stands for the joined domain.
    std::string key = AsciiLowerCopy(server);
    {
        MutexGuard lock(g_trustLock);
        auto it = g_trustLists.find(key);
        // Unsigned tick subtraction keeps the age right across a wrap of the counter; a list
        // kTrustListMs old or older is read again, as is one whose directory has been released.
        if (directory && it != g_trustLists.end() && it->second.directory.lock() == directory &&
            it->second.joinedDomain == joined &&
            GetTickCount() - it->second.readAt < kTrustListMs) {
            out = it->second.list;
            return NERR_Success;
        }
    }
    // Without a join there is no default domain to ask.
    if (server.empty() && !join) return ERROR_NO_LOGON_SERVERS;
    TrustList read;
    // Callers that miss at the same time each read; the later store replaces the earlier one.
    DWORD err = ReadTrustList(server.empty() ? ads::JoinedBinding() : domainBinding(server), read);
    if (err != NERR_Success) return err;
    MutexGuard lock(g_trustLock);
    // A list with a domain that did not answer is asked again next time.
    if (read.complete) g_trustLists[key] = KeptTrustList{read, GetTickCount(), directory, joined};
    out = std::move(read);
    return NERR_Success;
}

} // namespace

// Null is accepted and does nothing; a pointer never handed out, or already freed, is refused. The
// deleter runs after the lock is released, so destructors never run under g_bufferLock.
DWORD NetApiBufferFree(void* buffer) {
    if (buffer == nullptr) return NERR_Success;
    std::function<void()> release;
    {
        MutexGuard lock(g_bufferLock);
        auto it = g_buffers.find(buffer);
        if (it == g_buffers.end()) return ERROR_INVALID_PARAMETER;
        release = std::move(it->second);
        g_buffers.erase(it);
    }
    release();
    return NERR_Success;
}

// Finds one reachable controller of the given domain, or of the domain the named or this computer
// belongs to, and returns it as a tracked DOMAIN_CONTROLLER_INFOW. The domain GUID and site
// arguments are not read. ERROR_NO_SUCH_DOMAIN covers no directory, no join, no domain found and
// no suitable controller.
DWORD DsGetDcNameW(WCHAR const* computerName, WCHAR const* domainName, void const*, WCHAR const*,
                   ULONG flags, DOMAIN_CONTROLLER_INFOW** info) {
    if (info == nullptr) return ERROR_INVALID_PARAMETER;
    *info = nullptr;
    auto directory = ads::CurrentDirectory();
    auto join = ads::CurrentJoinRecord();
    if (!directory) return ERROR_NO_SUCH_DOMAIN;
    std::string domain = domainName && *domainName ? WideToAnsi(domainName) : std::string();
    std::string computer = computerName && *computerName ? WideToAnsi(computerName) : "";
    // A leading "\\" is dropped, so "\\HOST" and "HOST" compare alike.
    if (!computer.empty() && computer.rfind("\\\\", 0) == 0) computer = computer.substr(2);
    if (domain.empty()) {
        // The domain the named machine (or this one) belongs to.
        if (!join) return ERROR_NO_SUCH_DOMAIN;
        if (!computer.empty() && !AsciiIEquals(computer, join->computerName)) {
            std::vector<ads::DomainInfo> domains;
            if (!ads::ForestDomains(ads::JoinedBinding(), domains).ok())
                return ERROR_NO_SUCH_DOMAIN;
            // Each forest domain is searched for the computer account "NAME$"; when several match,
            // the last one searched is kept.
            for (auto const& d : domains) {
                dirsvc::SearchRequest req;
                req.base = d.dn;
                req.filter =
                    "(&(objectClass=computer)(sAMAccountName=" + ads::EscapeFilterValue(computer) +
                    "$))";
                req.attributes = {"distinguishedName"};
                dirsvc::SearchResult res;
                if (domainBinding(d.dns).search(req, res).ok() && !res.entries.empty())
                    domain = d.dns;
            }
            if (domain.empty()) return ERROR_NO_SUCH_DOMAIN;
        } else {
            domain = join->domainDns;
        }
    }
    // The domain may be given by NetBIOS name; controllers are looked up by DNS name.
    std::string dns = dnsNameOf(domain);
    std::vector<dirsvc::DomainControllerInfo> dcs;
    if (!directory->domainControllers(dns, dcs).ok()) return ERROR_NO_SUCH_DOMAIN;
    for (auto const& dc : dcs) {
        // The first reachable controller that meets the global-catalog requirement is returned, in
        // the order domainControllers gave.
        if (!dc.reachable) continue;
        if ((flags & DS_GC_SERVER_REQUIRED) && !dc.globalCatalog) continue;
        auto out = new DOMAIN_CONTROLLER_INFOW;
        out->DomainControllerName = AnsiToWide("\\\\" + dc.hostName);
        // The address is the same "\\host" string as the name.
        out->DomainControllerAddress = out->DomainControllerName;
        std::string name = dc.domainDns.empty() ? dns : dc.domainDns;
        // With DS_RETURN_FLAT_NAME the DNS name is swapped for the NetBIOS name when that domain's
        // forest list has it; otherwise the DNS name stays.
        if (flags & DS_RETURN_FLAT_NAME) {
            std::vector<ads::DomainInfo> domains;
            if (ads::ForestDomains(domainBinding(name), domains).ok())
                if (auto d = ads::FindDomain(domains, name)) name = d->netbios;
        }
        out->DomainName = AnsiToWide(name);
        out->DnsForestName = AnsiToWide(dc.forestDns);
        out->Flags = 0x20000000 /*DS_DNS_CONTROLLER_FLAG*/ | 0x10 /*DS_DS_FLAG*/ |
                     (dc.globalCatalog ? 0x4 /*DS_GC_FLAG*/ : 0);
        *info = track(out);
        return NERR_Success;
    }
    return ERROR_NO_SUCH_DOMAIN;
}

// Returns the cached or freshly read trust records whose flags share a bit with flags, as one
// tracked array; flags must be nonzero and within DS_DOMAIN_VALID_FLAGS.
DWORD DsEnumerateDomainTrustsA(char const* serverName, ULONG flags, DS_DOMAIN_TRUSTSA** domains,
                               ULONG* domainCount) {
    if (domains == nullptr || domainCount == nullptr) return ERROR_INVALID_PARAMETER;
    *domains = nullptr;
    *domainCount = 0;
    if (flags == 0 || (flags & ~DS_DOMAIN_VALID_FLAGS) != 0) return ERROR_INVALID_FLAGS;
    std::string server = serverName && *serverName ? serverName : "";
    if (server.rfind("\\\\", 0) == 0) server = server.substr(2);
    TrustList list;
    DWORD err = TrustListOf(server, list);
    if (err != NERR_Success) return err;
    std::vector<DS_DOMAIN_TRUSTSA> const& all = list.all;
    std::vector<ads::DomainInfo> const& forest = list.forest;
    // Keep the records the flags ask for; parents are indices into what is returned.
    std::vector<DS_DOMAIN_TRUSTSA> kept;
    // A record is kept when any requested bit is set: DS_DOMAIN_PRIMARY |
    // DS_DOMAIN_DIRECT_OUTBOUND keeps the primary domain and every outbound trust.
    for (auto const& t : all)
        if (t.Flags & flags) kept.push_back(t);
    for (auto& t : kept) {
        // Only non-root forest domains get a parent; when the parent was filtered out, ParentIndex
        // keeps the value it had in the list.
        if (!(t.Flags & DS_DOMAIN_IN_FOREST) || (t.Flags & DS_DOMAIN_TREE_ROOT)) continue;
        if (auto p = parentOf(forest, t.DnsDomainName))
            for (size_t i = 0; i < kept.size(); ++i)
                if (AsciiIEquals(kept[i].DnsDomainName, p->dns))
                    t.ParentIndex = static_cast<ULONG>(i);
    }
    // No match is still success, with a null array and a count of 0.
    if (kept.empty()) return NERR_Success;
    auto arr = new DS_DOMAIN_TRUSTSA[kept.size()];
    for (size_t i = 0; i < kept.size(); ++i)
        arr[i] = std::move(kept[i]);
    *domains = trackArray(arr);
    *domainCount = static_cast<ULONG>(kept.size());
    return NERR_Success;
}

// Level 2 only: the name and binary SID of the machine's account domain, answered only for this
// machine. The name given back is the computer name, and the SID is parsed from the join record's
// text form.
DWORD NetUserModalsGet(WCHAR const* serverName, DWORD level, BYTE** buffer) {
    if (buffer == nullptr) return ERROR_INVALID_PARAMETER;
    *buffer = nullptr;
    if (level != 2) return ERROR_INVALID_LEVEL;
    auto join = ads::CurrentJoinRecord();
    // A server name other than this computer, with or without "\\", is refused before the join is
    // checked.
    if (serverName && *serverName) {
        std::string server = WideToAnsi(serverName);
        if (server.rfind("\\\\", 0) == 0) server = server.substr(2);
        if (!join || !AsciiIEquals(server, join->computerName))
            return 53; // ERROR_BAD_NETPATH: only this machine answers
    }
    if (!join) return ERROR_NO_SUCH_DOMAIN;
    auto sid = sec::Sid::fromString(join->machineDomainSid);
    if (!sid) return ERROR_NO_SUCH_DOMAIN;
    auto info = new USER_MODALS_INFO_2;
    info->usrmod2_domain_name = AnsiToWide(join->computerName);
    info->usrmod2_domain_id = sid->bytes();
    *buffer = reinterpret_cast<BYTE*>(track(info));
    return NERR_Success;
}

namespace {
// Copies `text` with its terminator when it fits; otherwise reports the size needed.
BOOL copyName(std::string const& text, char* buffer, DWORD* size, DWORD tooSmall,
              bool sizeWithTerminator) {
    if (size == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // needed counts the terminator, so "svc" needs 4; a null or short buffer gets needed in *size
    // and tooSmall as last error. On success *size is 4 for "svc" when sizeWithTerminator, else 3.
    DWORD needed = static_cast<DWORD>(text.size() + 1);
    if (buffer == nullptr || *size < needed) {
        *size = needed;
        SetLastError(tooSmall);
        return FALSE;
    }
    text.copy(buffer, text.size());
    buffer[text.size()] = 0;
    *size = sizeWithTerminator ? needed : needed - 1;
    return TRUE;
}
} // namespace

BOOL GetUserNameA(char* buffer, DWORD* size) {
    // The account the process runs as in its domain; a machine outside any domain has no such
    // logon name here, and callers fall back to the process token.
    auto join = ads::CurrentJoinRecord();
    if (!join || join->domainDns.empty()) {
        SetLastError(ERROR_NO_SUCH_DOMAIN);
        return FALSE;
    }
    // "DOMAIN\svc" or "DOMAIN/svc" gives "svc"; an account with no separator is used whole, and an
    // empty one reads as "SYSTEM".
    std::string const& acct = join->runAsAccount;
    size_t sep = acct.find_first_of("\\/");
    std::string name =
        acct.empty() ? "SYSTEM" : (sep == std::string::npos ? acct : acct.substr(sep + 1));
    return copyName(name, buffer, size, ERROR_INSUFFICIENT_BUFFER, true);
}

BOOL GetComputerNameA(char* buffer, DWORD* size) {
    auto join = ads::CurrentJoinRecord();
    std::string name;
    if (join) {
        name = join->computerName;
    } else {
        // Without a join the host name is used: its first label, cut to 15 characters and
        // upper-cased, so "build-host.corp.test" gives "BUILD-HOST".
        char host[256] = {};
        // Passing one byte less than the buffer keeps its last zero byte, so the name stays
        // terminated if gethostname truncates it.
        if (gethostname(host, sizeof host - 1) == 0) name = host;
        name = AsciiUpperCopy(name.substr(0, name.find('.')).substr(0, 15));
    }
    // Success reports the length without the terminator; failure reports it with the terminator,
    // under ERROR_BUFFER_OVERFLOW.
    return copyName(name, buffer, size, ERROR_BUFFER_OVERFLOW, false);
}
