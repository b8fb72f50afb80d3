/*
 * Answers a directory search from the embedded store the way an LDAP domain controller would.
 * Dsa::search takes a read hold and hands the request to a one-shot Searcher. Its run parses the
 * filter and attribute list, then picks a base: the root DSE, a built NTDS Settings object, or a
 * stored object. It gathers hits with collect, optionally sorts them, cuts a paged or size-limited
 * window, and builds each entry with entry. Each hit carries a PageKey (pass number plus id path),
 * so a paging cookie resumes by searching that same order. A Searcher holds references to
 * caller-owned store, options, session and request, so it lives only for one call.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/embedded/paging.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <charconv>
#include <mutex>

namespace embedded {

using dirsvc::Result;
using namespace ops;

namespace {

// One parsed item of the request's attribute list. def is null when the name is not a known
// attribute, and range is set only for a well-formed range option.
struct Requested {
    std::string name; // as asked, without options
    AttributeDef const* def = nullptr;
    std::optional<std::pair<size_t, std::optional<size_t>>> range; // first, last (nullopt = *)
};

// "member;range=0-1499" -> member with a range; other options are not used by the library.
std::optional<Requested> parseRequested(std::string const& text) {
    // Returns nullopt only for a malformed range; unknown names and other options still give a
    // Requested. Traces: "member;range=10-*" gives name "member" and range {10, nullopt};
    // "member;Range=0-1499" gives {0, 1499}; "member;range=5-2" fails because last < first.
    Requested r;
    size_t semi = text.find(';');
    r.name = text.substr(0, semi);
    r.def = findAttribute(r.name);
    if (semi == std::string::npos) return r;
    std::string_view opt = std::string_view(text).substr(semi + 1);
    // Any option other than a range leaves the attribute unranged rather than failing.
    if (opt.size() < 6 || !AsciiIEquals(opt.substr(0, 6), "range=")) return r;
    opt.remove_prefix(6);
    size_t dash = opt.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    size_t first = 0, last = 0;
    auto lo = opt.substr(0, dash), hi = opt.substr(dash + 1);
    // from_chars must consume the whole low bound, so "1x" fails. An empty bound passes that end
    // check (ptr already equals the end), hence the separate empty test.
    if (std::from_chars(lo.data(), lo.data() + lo.size(), first).ptr != lo.data() + lo.size() ||
        lo.empty())
        return std::nullopt;
    if (hi == "*") {
        r.range = std::make_pair(first, std::nullopt);
    } else {
        if (hi.empty() ||
            std::from_chars(hi.data(), hi.data() + hi.size(), last).ptr != hi.data() + hi.size() ||
            last < first)
            return std::nullopt;
        r.range = std::make_pair(first, std::optional<size_t>(last));
    }
    return r;
}

// o points into the store or at the Searcher's dsa_; key orders the hit for sorting and for paging
// cookies.
struct Hit {
    Object const* o;
    PageKey key;
};

class Searcher {
public:
    Searcher(Store const& store, EmbeddedOptions const& opt, Session const& s,
             dirsvc::SearchRequest const& rq, int64_t now)
        : store_(store), opt_(opt), s_(s), rq_(rq), now_(now) {}

    Result run(dirsvc::SearchResult& out);

private:
    Store const& store_;
    EmbeddedOptions const& opt_;
    Session const& s_;
    dirsvc::SearchRequest const& rq_;
    int64_t now_;
    // Kept in the Searcher so a hit can point at it until the entries are built.
    std::optional<Object> dsa_; // the NTDS Settings object, when the search names it
    std::vector<Requested> attrs_;
    // Set by "*" or by an empty attribute list: every stored attribute is returned besides the
    // named ones.
    bool all_ = false;
    // Whether the bound account is an administrator; without it no descriptor that includes the
    // SACL is returned.
    bool admin_ = false;

    bool inScope(Object const& base, Object const& o) const;
    // `pass` numbers the partitions one search walks, in order.
    void collect(Object const& base, dirsvc::Filter const& f, int64_t pass, std::vector<Hit>& hits,
                 std::vector<std::string>& referrals);
    Result entry(Object const& o, dirsvc::Entry& e) const;
    std::string renderDn(Object const& o) const;
    std::string renderValue(AttributeDef const& a, std::string const& v) const;
    Result rootDse(dirsvc::SearchResult& out) const;
    std::optional<Object> dsaObject() const;
};

// A controller's server object in the configuration partition of its forest.
std::string serverDn(World const& w, int domain, std::string const& host) {
    // Only the first label of the host name is used, upper-cased: host "dc1.corp.example" becomes
    // "CN=DC1,CN=Servers,...".
    std::string config = "CN=Configuration," + w.forestDn(w.domains[size_t(domain)].forest);
    return "CN=" + AsciiUpperCopy(host.substr(0, host.find('.'))) +
           ",CN=Servers,CN=Default-First-Site-Name,CN=Sites," + config;
}

std::string Searcher::renderDn(Object const& o) const {
    // With extended DNs, the GUID and SID parts are prefixed only when the object has those
    // attributes, giving "<GUID=...>;<SID=...>;" followed by the DN.
    if (!rq_.extendedDn) return o.dn;
    std::string out;
    if (auto g = o.first("objectGUID")) out += "<GUID=" + guidToString(*g) + ">;";
    if (auto sid = o.first("objectSid")) out += "<SID=" + sidToString(*sid) + ">;";
    return out + o.dn;
}

std::string Searcher::renderValue(AttributeDef const& a, std::string const& v) const {
    // objectCategory stays a plain DN even in extended mode, and a DN value naming no stored
    // object is returned as stored.
    if (a.syntax == Syntax::Dn && rq_.extendedDn && !AsciiIEquals(a.name, "objectCategory"))
        if (Object const* t = store_.byDn(v)) return renderDn(*t);
    return v;
}

bool Searcher::inScope(Object const& base, Object const& o) const {
    // Base scope compares ids only and skips the visibility test.
    if (rq_.scope == dirsvc::Scope::Base) return o.id == base.id;
    if (!visible(store_, s_, o)) return false;
    Object const* p = &o;
    // Counts the steps from the object up to the base: 0 for the base itself, 1 for a child. A
    // grandchild gets 2, so it is in a subtree search but not in a one-level one.
    int depth = 0;
    while (p && p->id != base.id) {
        // a normal controller does not cross into another naming context
        if (!s_.gc && p->nc != base.nc) return false;
        p = store_.parentOf(*p);
        ++depth;
    }
    // Running out of parents without meeting the base means the object is not below it.
    if (!p) return false;
    return rq_.scope == dirsvc::Scope::Subtree ? true : depth == 1;
}

void Searcher::collect(Object const& base, dirsvc::Filter const& f, int64_t pass,
                       std::vector<Hit>& hits, std::vector<std::string>& referrals) {
    // Three routes fill hits: base scope tests the base alone; a candidate id list from the filter
    // is checked with inScope; otherwise the tree below the base is walked. Subtree scope also
    // records continuation references.
    EvalCache cache;
    // the key is the pass and the ids from the base down: depth first with children by id is
    // ascending order of that path
    std::vector<int64_t> path{pass};
    auto test = [&](Object const& o) {
        // path is captured by reference, so each hit copies the path as it stands when the object
        // is tested.
        if (evaluate(store_, f, o, cache) == Tri::True) hits.push_back({&o, {{}, path}});
    };
    if (rq_.scope == dirsvc::Scope::Base) {
        test(base);
        return;
    }
    // naming contexts below the base that this search does not enter: continuation references
    if (rq_.scope == dirsvc::Scope::Subtree) {
        for (auto const& nc : store_.world.ncs) {
            // Keeps only partitions strictly below the base: for base key "K", a partition key
            // "X,K" qualifies, while "K" itself or "XK" does not.
            if (nc.key.size() <= base.key.size() + 1 ||
                nc.key.compare(nc.key.size() - base.key.size(), base.key.size(), base.key) != 0 ||
                nc.key[nc.key.size() - base.key.size() - 1] != ',')
                continue;
            Object const* head = store_.byKey(nc.key);
            // A global catalog that can see the partition head reaches it in its own walk, so no
            // reference is added for it.
            if (!head || (s_.gc && visible(store_, s_, *head))) continue;
            // A partition with no domain of its own is referred to the session's domain host.
            int d = nc.domain >= 0 ? nc.domain : s_.domain;
            referrals.push_back("ldap://" + store_.world.domains[size_t(d)].dns + "/" + head->dn);
        }
    }
    // Candidates are keyed {pass, id}, so they come out in id order, not tree order.
    if (auto ids = candidates(store_, f)) {
        std::sort(ids->begin(), ids->end());
        for (ObjId id : *ids)
            if (Object const* o = store_.get(id); o && inScope(base, *o)) {
                path = {pass, id};
                test(*o);
            }
        return;
    }
    // depth first, parents before children
    std::vector<std::pair<ObjId, int>> todo;
    auto top = store_.children(base.id);
    for (auto it = top.rbegin(); it != top.rend(); ++it)
        todo.push_back({*it, 1});
    // The base is tested before its children, so its key {pass} sorts ahead of theirs; one-level
    // leaves it out.
    if (rq_.scope == dirsvc::Scope::Subtree) test(base);
    while (!todo.empty()) {
        auto [id, depth] = todo.back();
        todo.pop_back();
        Object const* o = store_.get(id);
        if (!o) continue;
        // A skipped object's children are never pushed, so its whole subtree is left out.
        if (!visible(store_, s_, *o) || (!s_.gc && o->nc != base.nc)) {
            continue;
        }
        // Cuts path back to the pass plus the ancestors above this depth before adding the id. At
        // depth 2 it keeps {pass, parent} and becomes {pass, parent, id}; the depth-first order
        // guarantees index 1 still holds this parent.
        path.resize(size_t(depth));
        path.push_back(id);
        test(*o);
        if (rq_.scope == dirsvc::Scope::Subtree) {
            auto kids = store_.children(id);
            for (auto it = kids.rbegin(); it != kids.rend(); ++it)
                todo.push_back({*it, depth + 1});
        }
    }
}

// Named attributes come first, in request order. For "*", the stored ones follow, then a fixed
// list; names already emitted and operational attributes are skipped. The first failing attribute
// fails the entry.
Result Searcher::entry(Object const& o, dirsvc::Entry& e) const {
    e.dn = renderDn(o);
    // On a global catalog, objects in domain partitions show only the attributes marked for the
    // catalog.
    bool gcView =
        s_.gc && o.nc >= 0 && store_.world.ncs[size_t(o.nc)].kind == NamingContext::Kind::Domain;
    auto emit = [&](AttributeDef const& a, std::string const& asked,
                    std::optional<std::pair<size_t, std::optional<size_t>>> range) -> Result {
        if (a.has(kWriteOnly)) return Result::success();
        if (gcView && !a.has(kGc)) return Result::success();
        // Token-group attributes fail the whole entry, and so the search, unless the scope is
        // base.
        if ((a.name == "tokenGroups" || a.name == "tokenGroupsGlobalAndUniversal") &&
            rq_.scope != dirsvc::Scope::Base)
            return Result::error(dirsvc::LdapOperationsError,
                                 "00002020: OpErr: DSID-031E0E56, problem 2001 (NO_OBJECT), data "
                                 "0 (tokenGroups can only be read with a base search)\n");
        std::vector<std::string> vals;
        if (a.syntax == Syntax::Descriptor) {
            auto raw = o.first("nTSecurityDescriptor");
            if (!raw) return Result::success();
            // Without a flags control, all four parts are asked for, so a non-administrator gets
            // no descriptor at all.
            uint32_t flags = rq_.sdFlags.value_or(dirsvc::kSdOwner | dirsvc::kSdGroup |
                                                  dirsvc::kSdDacl | dirsvc::kSdSacl);
            // the SACL needs a privilege: without it AD leaves the whole attribute out
            if (!admin_ && (flags & dirsvc::kSdSacl)) return Result::success();
            auto sd = parseDescriptor(*raw);
            if (!sd) return Result::success();
            // Parts not asked for are removed before the descriptor is formatted.
            if (!(flags & dirsvc::kSdOwner)) sd->owner.clear();
            if (!(flags & dirsvc::kSdGroup)) sd->group.clear();
            if (!(flags & dirsvc::kSdDacl)) sd->dacl.reset();
            if (!(flags & dirsvc::kSdSacl)) sd->sacl.reset();
            vals.push_back(formatDescriptor(*sd));
        } else {
            vals = values(store_, o, a);
        }
        if (vals.empty()) return Result::success();
        std::string name = asked.empty() ? std::string(a.name) : asked;
        size_t limit = size_t(opt_.maxValRange);
        // A window is cut when a range was asked for, or a multi-valued attribute has more values
        // than maxValRange. With limit 1500 and 4000 values and no range, the output is
        // "member;range=0-1499" with 1500 values. Asking "range=3000-*" gives last = min(3999,
        // 4499) = 3999, shown as "3000-*".
        if (range || (!a.has(kSingle) && vals.size() > limit)) {
            size_t first = range ? range->first : 0;
            // A range starting past the last value leaves the attribute out entirely.
            if (first >= vals.size()) return Result::success();
            size_t last = vals.size() - 1;
            if (range && range->second) last = std::min(last, *range->second);
            last = std::min(last, first + limit - 1);
            bool end = last == vals.size() - 1;
            name += ";range=" + std::to_string(first) + "-" +
                    (end ? std::string("*") : std::to_string(last));
            vals =
                std::vector<std::string>(vals.begin() + long(first), vals.begin() + long(last) + 1);
        }
        // typesOnly keeps the attribute names but sends no values.
        if (rq_.typesOnly)
            vals.clear();
        else
            for (auto& v : vals)
                v = renderValue(a, v);
        e.attributes.push_back({std::move(name), std::move(vals)});
        return Result::success();
    };
    std::set<std::string_view> done;
    for (Requested const& r : attrs_) {
        // Requested names the schema does not know are skipped silently.
        if (!r.def) continue;
        done.insert(r.def->name);
        std::string asked = r.name;
        // The schema's spelling replaces the asked one when they differ only in case; any other
        // asked text stays as the returned name.
        if (AsciiIEquals(asked, r.def->name)) asked = std::string(r.def->name);
        Result res = emit(*r.def, asked, r.range);
        if (!res.ok()) return res;
    }
    if (all_) {
        std::vector<AttributeDef const*> defs;
        for (auto const& [name, vals] : o.attrs)
            if (AttributeDef const* a = findAttribute(name)) defs.push_back(a);
        if (o.descriptor) // in its place among the stored ones, which come sorted
            defs.insert(std::lower_bound(defs.begin(), defs.end(), kDescriptorAttr,
                                         [](AttributeDef const* a, std::string_view n) {
                                             return AsciiILess{}(a->name, n);
                                         }),
                        findAttribute(kDescriptorAttr));
        // Always considered for "*" even when not stored, appended after the stored ones; done
        // filters out repeats.
        for (char const* n :
             {"distinguishedName", "name", "member", "memberOf", "uSNChanged", "uSNCreated"})
            defs.push_back(findAttribute(n));
        for (AttributeDef const* a : defs) {
            if (a->has(kOperational) || done.count(a->name)) continue;
            done.insert(a->name);
            Result res = emit(*a, "", std::nullopt);
            if (!res.ok()) return res;
        }
    }
    return Result::success();
}

Result Searcher::rootDse(dirsvc::SearchResult& out) const {
    // Built from the session's domain and forest rather than from stored objects, and the filter
    // is not applied.
    Domain const& d = store_.world.domains[size_t(s_.domain)];
    std::string forestDn = store_.world.forestDn(d.forest);
    std::string domainDn = store_.world.ncs[size_t(d.nc)].dn;
    std::string config = "CN=Configuration," + forestDn;
    std::string shortHost = AsciiUpperCopy(s_.host.substr(0, s_.host.find('.')));
    std::string server = serverDn(store_.world, s_.domain, s_.host);
    bool gcReady = false;
    // If several controllers match the host, the last one decides.
    for (auto const& c : store_.world.controllers)
        if (AsciiIEquals(c.hostName, s_.host)) gcReady = c.globalCatalog;
    std::vector<dirsvc::Attribute> a = {
        {"currentTime", {generalizedTime(now_)}},
        {"highestCommittedUSN", {std::to_string(store_.highestCommittedUsn())}},
        {"dsServiceName", {"CN=NTDS Settings," + server}},
        {"namingContexts", {domainDn, config, "CN=Schema," + config}},
        {"defaultNamingContext", {domainDn}},
        {"schemaNamingContext", {"CN=Schema," + config}},
        {"configurationNamingContext", {config}},
        {"rootDomainNamingContext", {forestDn}},
        {"supportedControl",
         {"1.2.840.113556.1.4.319", "1.2.840.113556.1.4.473", "1.2.840.113556.1.4.529",
          "1.2.840.113556.1.4.801", "1.2.840.113556.1.4.805", "1.2.840.113556.1.4.1413"}},
        {"supportedLDAPVersion", {"3", "2"}},
        {"supportedLDAPPolicies", {"MaxPageSize", "MaxValRange"}},
        {"dnsHostName", {s_.host}},
        {"ldapServiceName",
         {store_.world.forests[size_t(d.forest)].rootDns + ":" + shortHost + "$@" +
          AsciiLowerCopy(d.dns)}},
        {"serverName", {server}},
        {"supportedSASLMechanisms", {"GSSAPI", "GSS-SPNEGO", "EXTERNAL", "DIGEST-MD5"}},
        {"isSynchronized", {"TRUE"}},
        {"isGlobalCatalogReady", {gcReady ? "TRUE" : "FALSE"}},
        {"domainFunctionality", {std::to_string(d.functionalLevel)}},
        {"forestFunctionality", {std::to_string(d.functionalLevel)}},
        {"domainControllerFunctionality", {std::to_string(d.functionalLevel)}},
    };
    dirsvc::Entry e;
    // An empty list or a "*" returns every attribute; otherwise names match case-insensitively.
    bool everything = rq_.attributes.empty();
    for (auto const& r : rq_.attributes)
        if (r == "*") everything = true;
    for (auto& attr : a) {
        bool wanted = everything;
        for (auto const& r : rq_.attributes)
            if (AsciiIEquals(r, attr.name)) wanted = true;
        if (!wanted) continue;
        if (rq_.typesOnly) attr.values.clear();
        e.attributes.push_back(std::move(attr));
    }
    out.entries.push_back(std::move(e));
    return Result::success();
}

// AD keeps a controller's invocationId on its NTDS Settings object, which dsServiceName names.
// Every controller here serves the one store, so all of them give the store's.
std::optional<Object> Searcher::dsaObject() const {
    // Matches the request's base, by DN key, against the NTDS Settings DN of each controller in
    // the session's forest. Controllers with an unknown domain or in another forest are skipped.
    auto want = dirsvc::dnKeyOf(rq_.base);
    World const& w = store_.world;
    if (!want) return std::nullopt;
    for (auto const& c : w.controllers) {
        int d = w.domainByDns(c.domainDns);
        if (d < 0 || w.domains[size_t(d)].forest != w.domains[size_t(s_.domain)].forest) continue;
        std::string dn = "CN=NTDS Settings," + serverDn(w, d, c.hostName);
        if (dirsvc::dnKeyOf(dn) != want) continue;
        Object o;
        o.dn = dn;
        o.key = *want;
        o.nc = w.forests[size_t(w.domains[size_t(d)].forest)].configNc;
        o.attrs.set("objectClass", {"top", "applicationSettings", "nTDSDSA"});
        o.attrs.set("cn", {"NTDS Settings"});
        o.attrs.set("objectCategory", {"CN=NTDS-DSA,CN=Schema,CN=Configuration," +
                                       w.forestDn(w.domains[size_t(d)].forest)});
        o.attrs.set("invocationId", {store_.invocationId()});
        // made with the store
        o.usnChanged = std::min<int64_t>(1, store_.highestCommittedUsn());
        return o;
    }
    return std::nullopt;
}

// Steps run in order: filter, attributes, administrator check, root DSE, bind check, base, sort,
// window, entries.
Result Searcher::run(dirsvc::SearchResult& out) {
    out = {};
    std::string error;
    auto filter = dirsvc::parseFilter(rq_.filter, &error);
    // A filter that does not parse fails before anything else is read.
    if (!filter) return Result::error(dirsvc::LdapFilterError, "Bad search filter: " + error);
    for (auto const& a : rq_.attributes) {
        if (a == "*") {
            all_ = true;
            continue;
        }
        auto r = parseRequested(a);
        if (!r)
            return Result::error(dirsvc::LdapProtocolError,
                                 "00002024: LdapErr: DSID-0C0C0F5A, comment: Error decoding "
                                 "ldap message, data 0, v4563 (" +
                                     a + ")");
        attrs_.push_back(std::move(*r));
    }
    // An empty attribute list means the same as "*".
    if (rq_.attributes.empty()) all_ = true;
    if (s_.account)
        admin_ = isAdministrator(store_, tokenSids(store_, s_.account, s_.domain), s_.domain);

    if (rq_.base.empty()) {
        // A base-scope search of the empty base is the root DSE, answered before the bind check,
        // so an unbound session can read it.
        if (rq_.scope == dirsvc::Scope::Base) return rootDse(out);
        if (!s_.account)
            return Result::error(dirsvc::LdapOperationsError,
                                 "000004DC: LdapErr: DSID-0C090A5C, comment: In order to perform "
                                 "this operation a successful bind must be completed on the "
                                 "connection., data 0, v4563");
    }
    if (!s_.account)
        return Result::error(dirsvc::LdapOperationsError,
                             "000004DC: LdapErr: DSID-0C090A5C, comment: In order to perform this "
                             "operation a successful bind must be completed on the connection., "
                             "data 0, v4563");

    std::vector<Hit> hits;
    int64_t pass = 0;
    if (rq_.base.empty()) {
        // the global catalog searches the whole forest from its root; a controller its own
        // partitions
        int forest = store_.world.domains[size_t(s_.domain)].forest;
        // Each visible partition of the session's forest is walked as its own pass; pass numbers
        // rise, so earlier partitions' hits sort first.
        for (auto const& nc : store_.world.ncs) {
            if (nc.forest != forest) continue;
            Object const* head = store_.byKey(nc.key);
            if (!head || !visible(store_, s_, *head)) continue;
            Object const* up = store_.parentOf(*head);
            if (s_.gc && up && visible(store_, s_, *up)) continue; // reached from above
            collect(*head, *filter, pass++, hits, out.referrals);
        }
    } else if ((dsa_ = dsaObject())) {
        EvalCache cache;
        // One-level scope never includes the named object itself, so it matches nothing here.
        if (rq_.scope != dirsvc::Scope::OneLevel &&
            evaluate(store_, *filter, *dsa_, cache) == Tri::True)
            hits.push_back({&*dsa_, {{}, {pass}}});
    } else {
        Result err;
        Object const* base = resolve(store_, rq_.base, err);
        if (!base) return err;
        // A base this session cannot see gives a referral: its matched DN moves into out.referrals
        // and is cleared from the result returned.
        if (!visible(store_, s_, *base)) {
            Result ref = referral(store_, *base, base->dn);
            out.referrals.push_back(ref.matchedDn);
            ref.matchedDn.clear();
            return ref;
        }
        collect(*base, *filter, pass, hits, out.referrals);
    }

    PageOrder order;
    if (rq_.sort) {
        // Each hit sorts by the first value of the key attribute; a hit without one keeps an empty
        // sortValue. Int and Int64 syntaxes compare as numbers.
        if (AttributeDef const* key = findAttribute(rq_.sort->attribute)) {
            order.sorted = true;
            order.numeric = key->syntax == Syntax::Int || key->syntax == Syntax::Int64;
            order.reverse = rq_.sort->reverse;
            for (Hit& h : hits) {
                auto v = values(store_, *h.o, *key);
                if (!v.empty()) h.key.sortValue = std::move(v.front());
            }
            std::sort(hits.begin(), hits.end(),
                      [&](Hit const& x, Hit const& y) { return order(x.key, y.key); });
        } else {
            // AD cannot order by an attribute it does not know; the caller asked for an order
            return Result::error(dirsvc::LdapNoSuchAttribute,
                                 "the results cannot be sorted on '" + rq_.sort->attribute + "'");
        }
    }

    size_t total = hits.size();
    size_t sizeLimit = rq_.sizeLimit > 0 ? size_t(rq_.sizeLimit) : SIZE_MAX;
    size_t first = 0, count;
    bool limited = false;
    // The cookie holds the last returned hit's key, and the next page starts at the first hit
    // ordered after it. With pageSize 100, maxPageSize 1000 and 250 hits, page one returns 100 and
    // encodes hits[99]; the next call starts at index 100.
    if (rq_.pageSize > 0) {
        if (!rq_.cookie.empty()) {
            auto after = decodeCookie(rq_.cookie);
            if (!after)
                return Result::error(dirsvc::LdapUnwillingToPerform,
                                     "00002024: SvcErr: DSID-03100A2A, problem 5003 "
                                     "(WILL_NOT_PERFORM), data 0 (bad paging cookie)\n");
            first = size_t(
                std::upper_bound(hits.begin(), hits.end(), *after,
                                 [&](PageKey const& k, Hit const& h) { return order(k, h.key); }) -
                hits.begin());
        }
        count = std::min({size_t(rq_.pageSize), size_t(opt_.maxPageSize), total - first});
        // A page crossing sizeLimit is trimmed and gets no cookie: sizeLimit 150 with first 100
        // and count 100 gives count 50.
        if (first + count > sizeLimit) {
            count = sizeLimit > first ? sizeLimit - first : 0;
            limited = true;
        } else if (first + count < total) {
            out.cookie = encodeCookie(hits[first + count - 1].key);
        }
    } else {
        // Unpaged results stop at the smaller of sizeLimit and maxPageSize. If more hits match,
        // the capped entries still come back, followed by a size-limit error.
        size_t cap = std::min(sizeLimit, size_t(opt_.maxPageSize));
        count = std::min(total, cap);
        limited = total > cap;
    }
    for (size_t i = first; i < first + count; ++i) {
        dirsvc::Entry e;
        Result r = entry(*hits[i].o, e);
        // One failing entry discards all entries built so far.
        if (!r.ok()) {
            out.entries.clear();
            return r;
        }
        out.entries.push_back(std::move(e));
    }
    if (limited) {
        out.cookie.clear();
        return Result::error(dirsvc::LdapSizeLimitExceeded, "");
    }
    return Result::success();
}

} // namespace

Result Dsa::search(Session const& s, dirsvc::SearchRequest const& rq, dirsvc::SearchResult& out) {
    // The hold spans the whole search, so the store is read under it throughout.
    auto lock = readHold();
    if (!lock.ok()) return lock.failure();
    // The domain index must be in range before the Searcher indexes world.domains with it.
    if (s.domain < 0 || size_t(s.domain) >= store_.world.domains.size())
        return Result::error(dirsvc::LdapUnavailable, "the controller's domain is gone");
    Result r = Searcher(store_, options_, s, rq, now()).run(out);
    // The hold is checked again after the search; if it has failed meanwhile, the result is
    // cleared and the hold's failure is returned.
    if (lock.ok()) return r;
    out = {}; // what was found may lack what could not be read
    return lock.failure();
}

} // namespace embedded
