/*
 * Reads the domains and accounts of a forest from the directory through a Binding. ForestDomains
 * reads configurationNamingContext from the rootDSE and lists the crossRef objects under
 * CN=Partitions. Each account lookup first fetches that list and picks a domain, then searches it
 * through a copy of the binding pointed at the domain's DNS name. The Lookup functions report
 * directory failures in their Result, while the Find functions, AccountOfSid and SidOfAccount turn
 * any failure into an empty optional. IsDirectMember checks the group's member attribute first and
 * then the primary-group rule.
 */
#include "platform/ads/forest.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/ranged.h"
#include "platform/ads/syntax.h"
#include "platform/win/ascii.h"

namespace ads {
namespace {

// Returns the first value of attribute `name`, or an empty string when the attribute is absent or
// has no values, so callers cannot tell those cases from an empty value.
std::string first(dirsvc::Entry const& e, char const* name) {
    auto a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// Copies everything in `b` except the endpoint, which is reset as a whole, so any endpoint field
// besides host (such as serverBind) falls back to its default.
Binding domainBinding(Binding const& b, std::string const& dns) {
    Binding d = b;
    d.endpoint = {};
    d.endpoint.host = dns;
    return d;
}

} // namespace

Binding JoinedBinding() {
    return Binding{dirsvc::Endpoint{}, dirsvc::Credentials{}};
}

dirsvc::Result RootDseValue(Binding const& b, char const* name, std::string& out) {
    out.clear();
    std::optional<dirsvc::Entry> e;
    // An empty base DN reads the rootDSE, and only `name` is requested.
    dirsvc::Result r = ReadEntry(b, "", {name}, std::nullopt, e);
    if (!r.ok()) return r;
    out = first(*e, name);
    // An attribute that is present but has an empty first value is reported as missing too.
    if (out.empty())
        return dirsvc::Result::error(dirsvc::LdapNoSuchAttribute,
                                     std::string("rootDSE has no ") + name);
    return r;
}

dirsvc::Result ForestDomains(Binding const& b, std::vector<DomainInfo>& out) {
    out.clear();
    std::string config;
    dirsvc::Result r = RootDseValue(b, "configurationNamingContext", config);
    if (!r.ok()) return r;
    dirsvc::SearchRequest req;
    // OneLevel returns only the direct children of CN=Partitions, and the filter keeps only
    // crossRefs that carry a NetBIOS name.
    req.base = "CN=Partitions," + config;
    req.scope = dirsvc::Scope::OneLevel;
    req.filter = "(&(objectClass=crossRef)(nETBIOSName=*))";
    req.attributes = {"nCName", "dnsRoot", "nETBIOSName"};
    dirsvc::SearchResult res;
    r = b.search(req, res);
    if (!r.ok()) return r;
    for (auto const& e : res.entries)
        out.push_back({first(e, "nCName"), first(e, "dnsRoot"), first(e, "nETBIOSName")});
    return r;
}

std::optional<DomainInfo> FindDomain(std::vector<DomainInfo> const& domains,
                                     std::string const& name) {
    // The first domain in list order that matches wins; for example "corp" matches a NetBIOS name
    // of CORP.
    for (auto const& d : domains)
        if (AsciiIEquals(d.dns, name) || AsciiIEquals(d.netbios, name) || AsciiIEquals(d.dn, name))
            return d;
    return std::nullopt;
}

std::optional<std::string> AccountOfSid(Binding const& b, sec::Sid const& sid) {
    auto found = FindDirectoryAccount(b, sid);
    // An account without a sAMAccountName counts as not found.
    if (!found || found->account.empty()) return std::nullopt;
    return found->netbios + "\\" + found->account;
}

std::optional<sec::Sid> SidOfAccount(Binding const& b, std::string const& name) {
    auto found = FindDirectoryAccount(b, name);
    if (!found) return std::nullopt;
    return found->sid;
}

namespace {

std::optional<DirectoryAccount> AccountOf(dirsvc::Entry const& e, DomainInfo const& d) {
    // objectSid arrives as raw bytes inside the string; if it is absent, the string is empty and
    // fromBytes fails, so no account is returned.
    std::string raw = first(e, "objectSid");
    auto sid = sec::Sid::fromBytes(
        std::span<BYTE const>(reinterpret_cast<BYTE const*>(raw.data()), raw.size()));
    if (!sid) return std::nullopt;
    bool group = false;
    // The account is a group if any objectClass value equals "group", compared case-insensitively.
    if (auto classes = e.find("objectClass"))
        for (auto const& c : classes->values)
            group = group || AsciiIEquals(c, "group");
    return DirectoryAccount{*sid, d.netbios, first(e, "sAMAccountName"), e.dn, group};
}

// The one account `filter` finds in the domain; none when there is none (or several).
dirsvc::Result FindIn(Binding const& b, DomainInfo const& d, std::string const& filter,
                      std::optional<DirectoryAccount>& out) {
    out.reset();
    dirsvc::SearchRequest req;
    req.base = d.dn;
    req.scope = dirsvc::Scope::Subtree;
    req.filter = filter;
    req.attributes = {"objectSid", "objectClass", "sAMAccountName"};
    dirsvc::SearchResult res;
    dirsvc::Result r = domainBinding(b, d.dns).search(req, res);
    // Zero or several matches leave `out` empty while still returning the search's success.
    if (r.ok() && res.entries.size() == 1) out = AccountOf(res.entries.front(), d);
    return r;
}

} // namespace

dirsvc::Result LookupDirectoryAccount(Binding const& b, std::string const& name,
                                      std::optional<DirectoryAccount>& out) {
    out.reset();
    std::string domain, account = name;
    // Only the first separator splits the name: "CORP\a/b" gives domain "CORP" and account "a/b".
    size_t sep = name.find_first_of("\\/");
    if (sep != std::string::npos) {
        domain = name.substr(0, sep);
        account = name.substr(sep + 1);
    }
    // A name such as "CORP\" or "" returns success with nothing found and makes no directory call.
    if (account.empty()) return dirsvc::Result::success();
    std::vector<DomainInfo> domains;
    dirsvc::Result r = ForestDomains(b, domains);
    if (!r.ok()) return r;
    std::optional<DomainInfo> d;
    if (domain.empty()) {
        std::string head;
        // Without a domain part, the binding's default naming context, which is a DN, is matched
        // against each domain's dn.
        r = RootDseValue(b, "defaultNamingContext", head);
        if (!r.ok()) return r;
        d = FindDomain(domains, head);
    } else {
        d = FindDomain(domains, domain);
    }
    // An unknown domain is success with `out` left empty, not a failure.
    if (!d) return dirsvc::Result::success();
    return FindIn(b, *d, "(&(objectSid=*)(sAMAccountName=" + EscapeFilterValue(account) + "))",
                  out);
}

dirsvc::Result LookupDirectoryAccount(Binding const& b, sec::Sid const& sid,
                                      std::optional<DirectoryAccount>& out) {
    out.reset();
    std::vector<DomainInfo> domains;
    dirsvc::Result r = ForestDomains(b, domains);
    if (!r.ok()) return r;
    // The SID's binary form is escaped byte by byte so the filter matches objectSid exactly.
    auto bytes = sid.bytes();
    std::string filter = "(&(sAMAccountName=*)(objectSid=" +
                         EscapeFilterBytes(std::string(bytes.begin(), bytes.end())) + "))";
    // A domain that does not answer does not stop the others; it is the answer only when no
    // other has the account.
    dirsvc::Result failed = dirsvc::Result::success();
    for (auto const& d : domains) {
        r = FindIn(b, d, filter, out);
        // The first domain, in ForestDomains order, that yields exactly one account wins.
        if (out) return r;
        // Only the first failure is kept.
        if (!r.ok() && failed.ok()) failed = r;
    }
    return failed;
}

std::optional<DirectoryAccount> FindDirectoryAccount(Binding const& b, std::string const& name) {
    std::optional<DirectoryAccount> found;
    // The Result is discarded, so a failed lookup looks the same as no account.
    LookupDirectoryAccount(b, name, found);
    return found;
}

std::optional<DirectoryAccount> FindDirectoryAccount(Binding const& b, sec::Sid const& sid) {
    std::optional<DirectoryAccount> found;
    LookupDirectoryAccount(b, sid, found);
    return found;
}

dirsvc::Result IsDirectMember(Binding const& b, DirectoryAccount const& group,
                              DirectoryAccount const& member, bool& found) {
    found = false;
    std::vector<DomainInfo> domains;
    dirsvc::Result r = ForestDomains(b, domains);
    if (!r.ok()) return r;
    // The group's domain is found by its NetBIOS name, and the searches go to that domain's DNS
    // host.
    auto d = FindDomain(domains, group.netbios);
    if (!d) return dirsvc::Result::error(dirsvc::LdapNoSuchObject, "no domain " + group.netbios);
    Binding groupDomain = domainBinding(b, d->dns);
    dirsvc::SearchRequest req;
    req.base = group.dn;
    // A base-scope search of the group with filter (member=<member DN>) returns the group only if
    // that DN is listed.
    req.scope = dirsvc::Scope::Base;
    req.filter = "(member=" + EscapeFilterValue(member.dn) + ")";
    req.attributes = {"objectClass"};
    dirsvc::SearchResult res;
    r = groupDomain.search(req, res);
    // A failed search returns found=false with the failure; a returned entry means found=true.
    if (!r.ok() || !res.entries.empty()) {
        found = r.ok();
        return r;
    }
    // The accounts whose primary group it is are not listed in its member attribute: an
    // account of the group's own domain whose primaryGroupID is the group's RID.
    if (!member.sid.isInDomain(group.sid.parent())) return r;
    req.base = member.dn;
    // For example, a group RID of 513 gives (primaryGroupID=513), tested with a base-scope search
    // on the member's own DN.
    req.filter = "(primaryGroupID=" + std::to_string(group.sid.rid()) + ")";
    // Cleared so entries from the first search cannot count as a match here.
    res = {};
    r = groupDomain.search(req, res);
    found = r.ok() && !res.entries.empty();
    return r;
}

} // namespace ads
