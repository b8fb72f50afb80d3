/*
 * Locates objects in the world and resolves names. An object's domain and forest come from its
 * naming context. Visibility decides whether a session sees an object or gets a referral to its
 * domain. resolve accepts <GUID=...>, <SID=...> or a plain DN. canonicalName builds a slash path
 * rooted at the domain's DNS name.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/win/ascii.h"

namespace embedded::ops {

using dirsvc::Result;

int domainOf(Store const& store, Object const& o) {
    // An object with no naming context has no domain and yields -1.
    return o.nc < 0 ? -1 : store.world.ncs[size_t(o.nc)].domain;
}

int forestOf(Store const& store, Object const& o) {
    return o.nc < 0 ? -1 : store.world.ncs[size_t(o.nc)].forest;
}

bool visible(Store const& store, Session const& s, Object const& o) {
    // Objects with no naming context, and sessions with no domain, see nothing.
    if (o.nc < 0 || s.domain < 0) return false;
    NamingContext const& nc = store.world.ncs[size_t(o.nc)];
    int forest = store.world.domains[size_t(s.domain)].forest;
    if (nc.forest != forest) return false;
    // A global catalog session, or the configuration NC, sees every NC of the session's forest;
    // otherwise only the session's own domain NC is visible.
    if (s.gc || nc.kind == NamingContext::Kind::Configuration) return true;
    return nc.domain == s.domain;
}

Object const* resolve(Store const& store, std::string_view name, Result& err) {
    auto extended = [&](std::string_view prefix) -> std::optional<std::string_view> {
        // The prefix matches case-insensitively, and the name needs a closing '>' with at least
        // one character inside: "<GUID=x>" gives "x".
        if (name.size() > prefix.size() + 1 &&
            AsciiIEquals(name.substr(0, prefix.size()), prefix) && name.back() == '>')
            return name.substr(prefix.size(), name.size() - prefix.size() - 1);
        return std::nullopt;
    };
    Object const* o = nullptr;
    if (auto g = extended("<GUID=")) {
        auto bytes = guidFromString(*g);
        if (!bytes) {
            err = invalidDn(name);
            return nullptr;
        }
        o = store.byGuid(*bytes);
    } else if (auto sv = extended("<SID=")) {
        auto sid = sidFromText(*sv);
        if (!sid) {
            err = invalidDn(name);
            return nullptr;
        }
        o = store.bySid(*sid);
    } else {
        auto rdns = dirsvc::parseDn(name);
        if (!rdns) {
            err = invalidDn(name);
            return nullptr;
        }
        // Plain DNs are matched on their case-folded key, so case differences still find the
        // object.
        o = store.byKey(dirsvc::dnKey(*rdns));
        if (!o) {
            err = noSuchObject(store, name);
            return nullptr;
        }
    }
    // A GUID or SID that parses but matches nothing gets a no-object error with an empty best
    // match.
    if (!o)
        err = Result::error(dirsvc::LdapNoSuchObject,
                            "0000208D: NameErr: DSID-03100241, problem 2001 (NO_OBJECT), data 0, "
                            "best match of:\n\t''\n");
    return o;
}

Result referral(Store const& store, Object const& o, std::string_view base) {
    int d = domainOf(store, o);
    // Objects with no domain are referred to the first domain.
    if (d < 0) d = 0;
    std::string const& dns = store.world.domains[size_t(d)].dns;
    return Result::error(dirsvc::LdapReferral,
                         "0000202B: RefErr: DSID-0310082F, data 0, 1 access points\n\tref 1: '" +
                             dns + "'\n",
                         "ldap://" + dns + "/" + std::string(base));
}

std::string canonicalName(Store const& store, Object const& o) {
    // The DNS name of the nearest domain head above, then the RDN values below it.
    std::vector<std::string> path;
    Object const* p = &o;
    while (p) {
        // Stops at the domain head, so the head's own RDN never enters the path.
        if (p->cls && p->cls->name == "domainDNS") break;
        auto rdns = dirsvc::parseDn(p->dn);
        std::string v = rdns && !rdns->empty() ? rdns->front().value : "";
        std::string escaped;
        for (char c : v) {
            if (c == '/' || c == '\\') escaped += '\\';
            escaped += c;
        }
        path.push_back(escaped);
        p = store.parentOf(*p);
    }
    std::string out;
    if (p) {
        int d = domainOf(store, *p);
        out = d >= 0 ? store.world.domains[size_t(d)].dns : "";
    }
    // For the domain head itself the result is its DNS name followed by "/".
    if (path.empty()) return out + "/";
    // Path was collected bottom-up. CN=Bob,OU=Sales under domain a.b gives "a.b/Sales/Bob".
    for (auto it = path.rbegin(); it != path.rend(); ++it)
        out += "/" + *it;
    return out;
}

} // namespace embedded::ops
