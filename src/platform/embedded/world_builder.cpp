/*
 * Builds a directory world step by step: forests, domains with their naming contexts, standard
 * containers, groups and accounts, then controllers, trusts, UPN suffixes and machines. World
 * records such as forests, naming contexts, domains and controllers change in a Store::Transaction
 * under a Dsa::WriteHold, and naming context heads are created the same way. Every other object
 * goes through dsa_.add or dsa_.modify, using a system session of the domain whose naming context
 * holds the DN. forest() comes first, and a domain must exist before anything refers to it.
 */
#include "platform/embedded/world_builder.h"

#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/win/ascii.h"

#include <mutex>

namespace embedded {

using dirsvc::Attribute;
using dirsvc::Result;

namespace {

Result bad(std::string const& why) {
    return Result::error(dirsvc::LdapOther, why);
}

// Each byte is followed by a zero byte inside quotes, which is UTF-16LE for ASCII: "pw" becomes
// the eight bytes '"',0,'p',0,'w',0,'"',0, the form unicodePwd takes.
std::string utf16Quoted(std::string const& password) {
    std::string out = {'"', '\0'};
    for (unsigned char c : password) // fixtures hold ASCII passwords
        out += char(c), out += '\0';
    out += '"';
    out += '\0';
    return out;
}

} // namespace

Session WorldBuilder::systemSession(int domain) const {
    Session s;
    s.domain = domain;
    s.system = true;
    return s;
}

// Picks the naming context whose key is the longest suffix of the DN's key on an RDN boundary, so
// a DN under CN=Configuration resolves to the configuration NC and not to the domain. Gives -1 for
// an unparsable DN or one under no NC.
int WorldBuilder::domainOfDn(std::string const& dn) const {
    auto key = dirsvc::dnKeyOf(dn);
    if (!key) return -1;
    int best = -1;
    size_t bestLen = 0;
    auto const& w = dsa_.store().world;
    for (auto const& nc : w.ncs) {
        // The suffix must be the whole key or follow a comma: an NC keyed "dc=b" matches "dc=b"
        // and "cn=x,dc=b" but not "dc=ab".
        if (key->size() >= nc.key.size() &&
            key->compare(key->size() - nc.key.size(), nc.key.size(), nc.key) == 0 &&
            (key->size() == nc.key.size() || (*key)[key->size() - nc.key.size() - 1] == ',') &&
            nc.key.size() > bestLen) {
            bestLen = nc.key.size();
            // An NC with no domain (below zero) is credited to the first domain of its forest, or
            // -1 when the forest has none yet.
            best = nc.domain >= 0 ? nc.domain : [&] {
                for (size_t i = 0; i < w.domains.size(); ++i)
                    if (w.domains[i].forest == nc.forest) return int(i);
                return -1;
            }();
        }
    }
    return best;
}

// Creates a naming context's root object directly in a transaction and refuses a DN that is
// already present. The root is linked to a parent only when the DN's parent object exists, as it
// does for CN=Configuration under its root domain.
Result WorldBuilder::head(std::string const& dn, std::string const& cls, int nc,
                          std::vector<Attribute> attrs) {
    Dsa::WriteHold hold(dsa_);
    if (!hold.ok()) return hold.failure();
    Store& st = dsa_.store_;
    auto rdns = dirsvc::parseDn(dn);
    if (!rdns || rdns->empty()) return bad("bad naming context " + dn);
    if (st.byKey(dirsvc::dnKey(*rdns))) return bad("naming context exists: " + dn);
    ClassDef const* c = findClass(cls);
    Store::Transaction txn(st);
    Object o;
    o.id = st.nextId();
    o.dn = dirsvc::formatDn(*rdns);
    o.key = dirsvc::dnKey(*rdns);
    o.nc = nc;
    o.cls = c;
    if (Object const* up = st.byKey(dirsvc::dnKey(*rdns, 1))) o.parent = up->id;
    o.attrs.set("objectClass", std::vector<std::string>(c->chain.begin(), c->chain.end()));
    o.attrs.set("objectGUID", {newGuid()});
    o.attrs.set("instanceType", {"5"});
    // The naming attribute is the lowered RDN type: "DC=a,DC=b" gets dc = "a".
    o.attrs.set(AsciiLowerCopy(rdns->front().type), {rdns->front().value});
    int forest = st.world.ncs[size_t(nc)].forest;
    o.attrs.set("objectCategory", {categoryDn(*c, st.world.forestDn(forest))});
    std::string when = ops::generalizedTime(dsa_.now());
    o.attrs.set("whenCreated", {when});
    o.attrs.set("whenChanged", {when});
    for (auto& a : attrs)
        if (!AsciiIEquals(a.name, kDescriptorAttr)) o.attrs.set(a.name, a.values); // set below
    int domain = st.world.ncs[size_t(nc)].domain;
    auto sd = ops::defaultDescriptor(st, *c, domain, "");
    // Enterprise Admins manage every domain of the forest
    for (auto const& d : st.world.domains)
        if (d.forest == forest && AsciiIEquals(d.dns, st.world.forests[size_t(forest)].rootDns)) {
            Ace ea;
            ea.flags = kAceContainerInherit;
            ea.mask = kFullControl;
            // RID 519 of the forest root domain's SID. The root domain is already in the world
            // when its own head is created, so its NC gets this entry too.
            ea.sid = sidWithRid(d.sid, 519);
            sd.dacl->aces.push_back(ea);
        }
    o.setDescriptor(formatDescriptor(sd));
    txn.create(std::move(o));
    std::string error;
    if (!txn.commit(error)) return ops::commitFailed(error);
    return Result::success();
}

// Refuses a root DNS name already used, ignoring ASCII case, and makes the new forest the one that
// later domain() calls join.
Result WorldBuilder::forest(std::string const& rootDns) {
    {
        Dsa::WriteHold hold(dsa_);
        if (!hold.ok()) return hold.failure();
        Store::Transaction txn(dsa_.store_);
        World& w = txn.editWorld();
        for (auto const& f : w.forests)
            if (AsciiIEquals(f.rootDns, rootDns)) return bad("forest exists: " + rootDns);
        // The -1 stays until domain() adds the forest's root domain and records its configuration
        // NC.
        w.forests.push_back({rootDns, -1});
        forest_ = int(w.forests.size()) - 1;
        std::string error;
        if (!txn.commit(error)) return ops::commitFailed(error);
    }
    return Result::success();
}

// Commits the world records first: the NC, the domain and, for a forest root, the configuration
// NC. It then creates the heads and partition entries, and after those the containers, groups,
// accounts and memberships; a failing step returns at once and keeps what came before it.
Result WorldBuilder::domain(std::string const& dns, std::string const& netbios,
                            std::string const& sidText, bool mixed, int level,
                            std::string const& adminPassword) {
    if (forest_ < 0) return bad("a domain needs a forest first");
    auto sid = sidFromString(sidText);
    if (!sid) return bad("bad domain SID " + sidText);
    int d;
    std::string ncDn = dirsvc::dnsToDn(dns);
    bool root;
    {
        Dsa::WriteHold hold(dsa_);
        if (!hold.ok()) return hold.failure();
        Store::Transaction txn(dsa_.store_);
        World& w = txn.editWorld();
        if (w.domainByDns(dns) >= 0 || w.domainByNetbios(netbios) >= 0)
            return bad("domain exists: " + dns);
        // A domain is the forest root when its DNS name equals the forest's root name, ignoring
        // ASCII case.
        root = AsciiIEquals(w.forests[size_t(forest_)].rootDns, dns);
        NamingContext nc;
        nc.kind = NamingContext::Kind::Domain;
        nc.dn = ncDn;
        nc.key = *dirsvc::dnKeyOf(ncDn);
        // The index the domain receives when it is pushed below, so the NC and the domain refer to
        // each other.
        nc.domain = int(w.domains.size());
        nc.forest = forest_;
        w.ncs.push_back(nc);
        Domain dom;
        dom.dns = dns;
        dom.netbios = netbios;
        dom.sid = *sid;
        dom.forest = forest_;
        dom.nc = int(w.ncs.size()) - 1;
        dom.functionalLevel = level;
        w.domains.push_back(dom);
        d = int(w.domains.size()) - 1;
        if (root) {
            NamingContext cfg;
            cfg.kind = NamingContext::Kind::Configuration;
            // The configuration NC sits directly under the root domain's NC: for DC=a,DC=b it is
            // CN=Configuration,DC=a,DC=b.
            cfg.dn = "CN=Configuration," + ncDn;
            cfg.key = *dirsvc::dnKeyOf(cfg.dn);
            cfg.forest = forest_;
            w.ncs.push_back(cfg);
            w.forests[size_t(forest_)].configNc = int(w.ncs.size()) - 1;
        }
        std::string error;
        if (!txn.commit(error)) return ops::commitFailed(error);
    }
    int nc = dsa_.store().world.domains[size_t(d)].nc;
    Result r = head(ncDn, "domainDNS", nc,
                    {{"objectSid", {*sid}},
                     {"nTMixedDomain", {mixed ? "1" : "0"}},
                     {"msDS-Behavior-Version", {std::to_string(level)}},
                     {"maxPwdAge", {"-36288000000000"}},
                     {"minPwdAge", {"-864000000000"}}});
    if (!r.ok()) return r;
    // Read for every domain: each domain's crossRef goes under the Partitions container of the
    // configuration NC that the forest's root domain creates.
    int cfgNc = dsa_.store().world.forests[size_t(forest_)].configNc;
    std::string cfgDn = dsa_.store().world.ncs[size_t(cfgNc)].dn;
    if (root) {
        if (!(r = head(cfgDn, "configuration", cfgNc, {})).ok()) return r;
        if (!(r = entry("CN=Partitions," + cfgDn,
                        {{"objectClass", {"crossRefContainer"}},
                         {"msDS-Behavior-Version", {std::to_string(level)}}},
                        ""))
                 .ok())
            return r;
    }
    if (!(r = entry("CN=" + netbios + ",CN=Partitions," + cfgDn,
                    {{"objectClass", {"crossRef"}},
                     {"nETBIOSName", {netbios}},
                     {"dnsRoot", {dns}},
                     {"nCName", {ncDn}},
                     {"systemFlags", {"3"}}},
                    ""))
             .ok())
        return r;
    auto container = [&](std::string const& dn, char const* cls) {
        return entry(dn, {{"objectClass", {cls}}, {"isCriticalSystemObject", {"TRUE"}}}, "");
    };
    for (auto const& [rdn, cls] : std::vector<std::pair<std::string, char const*>>{
             {"CN=Users", "container"},
             {"CN=Computers", "container"},
             {"CN=ForeignSecurityPrincipals", "container"},
             {"CN=System", "container"},
             {"CN=Builtin", "builtinDomain"},
             {"OU=Domain Controllers", "organizationalUnit"}})
        if (!(r = container(rdn + "," + ncDn, cls)).ok()) return r;

    std::string users = "CN=Users," + ncDn;
    auto group = [&](std::string const& dn, uint32_t rid, int32_t type,
                     std::string const& sidPrefix = {}) {
        // A group of this domain takes the domain SID with its RID; a builtin group passes its
        // full SID as text, and its RID is unused.
        std::string gsid = sidPrefix.empty() ? sidWithRid(*sid, rid) : *sidFromString(sidPrefix);
        auto rdns = dirsvc::parseDn(dn);
        return entry(dn,
                     {{"objectClass", {"group"}},
                      {"sAMAccountName", {rdns->front().value}},
                      {"groupType", {std::to_string(type)}},
                      {"objectSid", {gsid}},
                      {"isCriticalSystemObject", {"TRUE"}}},
                     "");
    };
    int32_t global = int32_t(kGroupSecurity | kGroupGlobal);
    // A mixed-mode domain has no universal security groups: its forest-wide groups are global
    // until the domain is raised.
    int32_t universal = mixed ? global : int32_t(kGroupSecurity | kGroupUniversal);
    int32_t builtin = int32_t(kGroupSecurity | kGroupBuiltin | kGroupDomainLocal);
    struct G {
        char const* name;
        uint32_t rid;
        int32_t type;
        bool rootOnly;
    };
    // Schema Admins and Enterprise Admins are made only in the forest root domain, and they are
    // global there when mixed is set.
    for (G g :
         {G{"Domain Admins", 512, global, false}, G{"Domain Users", 513, global, false},
          G{"Domain Guests", 514, global, false}, G{"Domain Computers", 515, global, false},
          G{"Domain Controllers", 516, global, false}, G{"Schema Admins", 518, universal, true},
          G{"Enterprise Admins", 519, universal, true}})
        if (!g.rootOnly || root)
            if (!(r = group("CN=" + std::string(g.name) + "," + users, g.rid, g.type)).ok())
                return r;
    // Builtin groups carry fixed S-1-5-32 SIDs, the same in every domain, so each domain gets its
    // own copy under CN=Builtin.
    for (auto const& [name, bsid] :
         std::vector<std::pair<char const*, char const*>>{{"Administrators", "S-1-5-32-544"},
                                                          {"Users", "S-1-5-32-545"},
                                                          {"Guests", "S-1-5-32-546"},
                                                          {"Account Operators", "S-1-5-32-548"}})
        if (!(r = group("CN=" + std::string(name) + ",CN=Builtin," + ncDn, 0, builtin, bsid)).ok())
            return r;
    // A password that is given is stored through entry as unicodePwd; an empty one stores none.
    auto account = [&](char const* name, uint32_t rid, uint32_t uac, std::string const& pw) {
        return entry("CN=" + std::string(name) + "," + users,
                     {{"objectClass", {"user"}},
                      {"sAMAccountName", {name}},
                      {"objectSid", {sidWithRid(*sid, rid)}},
                      {"userAccountControl", {std::to_string(uac)}},
                      {"isCriticalSystemObject", {"TRUE"}}},
                     pw);
    };
    // Administrator is enabled with a non-expiring password only when a password is given; without
    // one the account is disabled.
    if (!(r = account("Administrator", 500,
                      adminPassword.empty() ? kUacNormalAccount | kUacDisabled
                                            : kUacNormalAccount | kUacDontExpirePassword,
                      adminPassword))
             .ok())
        return r;
    // Guest and krbtgt are created disabled and with no password.
    if (!(r = account("Guest", 501, kUacNormalAccount | kUacDisabled | kUacPasswdNotReqd, "")).ok())
        return r;
    if (!(r = account("krbtgt", 502, kUacNormalAccount | kUacDisabled, "")).ok()) return r;
    std::string admin = "CN=Administrator," + users;
    // A group DN containing Builtin is completed with the NC's DN and any other with the Users
    // container: "CN=Domain Admins,CN=Users,<nc>" and "CN=Administrators,CN=Builtin,<nc>".
    for (char const* g : {"CN=Domain Admins,", "CN=Administrators,CN=Builtin,"})
        if (!(r = addMember(std::string(g) + (std::string(g).find("Builtin") == std::string::npos
                                                  ? users
                                                  : ncDn),
                            admin))
                 .ok())
            return r;
    if (root) {
        for (char const* g : {"CN=Enterprise Admins,", "CN=Schema Admins,"})
            if (!(r = addMember(std::string(g) + users, admin)).ok()) return r;
    }
    // Nests Domain Admins into the builtin Administrators and, on the next line, Domain Users into
    // the builtin Users.
    if (!(r = addMember("CN=Administrators,CN=Builtin," + ncDn, "CN=Domain Admins," + users)).ok())
        return r;
    if (!(r = addMember("CN=Users,CN=Builtin," + ncDn, "CN=Domain Users," + users)).ok()) return r;
    // Enterprise Admins of the forest root administer every domain of the forest
    auto const& w = dsa_.store().world;
    for (auto const& rd : w.domains)
        if (rd.forest == forest_ && AsciiIEquals(rd.dns, w.forests[size_t(forest_)].rootDns)) {
            // Named by SID in the <SID=...> form, because the root's Enterprise Admins lives in
            // another domain's NC when this domain is not the root.
            std::string ea = "<SID=" + sidToString(sidWithRid(rd.sid, 519)) + ">";
            if (!(r = addMember("CN=Administrators,CN=Builtin," + ncDn, ea)).ok()) return r;
        }
    return Result::success();
}

// Names the computer by the host's first label in upper case: "dc1.a.example" gives CN=DC1 with
// sAMAccountName "DC1$", and a host with no dot is used whole. The controller is recorded in the
// world afterwards.
Result WorldBuilder::controller(std::string const& host, std::string const& domainDns,
                                bool reachable, bool gc) {
    int d = dsa_.store().world.domainByDns(domainDns);
    if (d < 0) return bad("controller of an unknown domain: " + domainDns);
    std::string name = host.substr(0, host.find('.'));
    std::string upper = AsciiUpperCopy(name);
    std::string ncDn = dsa_.store().world.ncs[size_t(dsa_.store().world.domains[size_t(d)].nc)].dn;
    // The primary group is RID 516, the Domain Controllers group that domain() creates.
    Result r = entry("CN=" + upper + ",OU=Domain Controllers," + ncDn,
                     {{"objectClass", {"computer"}},
                      {"sAMAccountName", {upper + "$"}},
                      {"dNSHostName", {host}},
                      {"userAccountControl", {std::to_string(kUacServerTrust | kUacPasswdNotReqd)}},
                      {"primaryGroupID", {"516"}}},
                     "");
    if (!r.ok()) return r;
    Dsa::WriteHold hold(dsa_);
    if (!hold.ok()) return hold.failure();
    Store::Transaction txn(dsa_.store_);
    txn.editWorld().controllers.push_back({host, domainDns, reachable, gc});
    std::string error;
    if (!txn.commit(error)) return ops::commitFailed(error);
    return Result::success();
}

// Writes one trustedDomain object in each domain's CN=System container. Each object is named by
// the other domain's DNS name and carries its NetBIOS name and SID.
Result WorldBuilder::trust(std::string const& fromDns, std::string const& toDns, int direction,
                           int type, int attributes) {
    auto const& w = dsa_.store().world;
    int a = w.domainByDns(fromDns), b = w.domainByDns(toDns);
    if (a < 0 || b < 0) return bad("trust between unknown domains");
    auto side = [&](int self, int other, int dir) {
        Domain const& o = dsa_.store().world.domains[size_t(other)];
        std::string ncDn =
            dsa_.store().world.ncs[size_t(dsa_.store().world.domains[size_t(self)].nc)].dn;
        return entry("CN=" + o.dns + ",CN=System," + ncDn,
                     {{"objectClass", {"trustedDomain"}},
                      {"trustPartner", {o.dns}},
                      {"flatName", {o.netbios}},
                      {"securityIdentifier", {o.sid}},
                      {"trustDirection", {std::to_string(dir)}},
                      {"trustType", {std::to_string(type)}},
                      {"trustAttributes", {std::to_string(attributes)}}},
                     "");
    };
    // the other side sees the mirror image: inbound there is outbound here
    int mirror = direction == 3 ? 3 : direction == 1 ? 2 : 1;
    // The first side keeps the direction as given; traced through the mirror, 1 becomes 2 on the
    // other side, 2 becomes 1, and 3 stays 3.
    Result r = side(a, b, direction);
    if (!r.ok()) return r;
    return side(b, a, mirror);
}

// The Partitions DN resolves through the configuration NC to the first domain of that forest,
// whose system session performs the modify.
Result WorldBuilder::upnSuffix(std::string const& forestDns, std::string const& suffix) {
    std::string dn = "CN=Partitions,CN=Configuration," + dirsvc::dnsToDn(forestDns);
    int d = domainOfDn(dn);
    if (d < 0) return bad("UPN suffix of an unknown forest: " + forestDns);
    return dsa_.modify(systemSession(d),
                       {dn, {{dirsvc::ModOp::Add, "uPNSuffixes", {suffix}}}, false, {}});
}

// The DNS name is lowered: "WS1" in "a.example" gives "ws1.a.example". Each call makes its domain
// the joined domain, but the process identity becomes NETBIOS\WS1$ only while none is set.
Result WorldBuilder::machine(std::string const& name, std::string const& domainDns) {
    int d = dsa_.store().world.domainByDns(domainDns);
    if (d < 0) return bad("machine of an unknown domain: " + domainDns);
    std::string ncDn = dsa_.store().world.ncs[size_t(dsa_.store().world.domains[size_t(d)].nc)].dn;
    Result r = entry("CN=" + name + ",CN=Computers," + ncDn,
                     {{"objectClass", {"computer"}},
                      {"sAMAccountName", {name + "$"}},
                      {"dNSHostName", {AsciiLowerCopy(name) + "." + domainDns}}},
                     "");
    if (!r.ok()) return r;
    Dsa::WriteHold hold(dsa_);
    if (!hold.ok()) return hold.failure();
    Store::Transaction txn(dsa_.store_);
    World& w = txn.editWorld();
    w.joinedDomain = domainDns;
    if (w.processIdentity.empty())
        w.processIdentity = dsa_.store_.world.domains[size_t(d)].netbios + "\\" + name + "$";
    std::string error;
    if (!txn.commit(error)) return ops::commitFailed(error);
    return Result::success();
}

// Sets the process identity outright, replacing any identity that machine() may have set.
Result WorldBuilder::processIdentity(std::string const& account) {
    Dsa::WriteHold hold(dsa_);
    if (!hold.ok()) return hold.failure();
    Store::Transaction txn(dsa_.store_);
    txn.editWorld().processIdentity = account;
    std::string error;
    if (!txn.commit(error)) return ops::commitFailed(error);
    return Result::success();
}

// The DN's domain picks the system session that adds the entry. A password becomes a quoted UTF-16
// unicodePwd value, and a failure's diagnostic is prefixed with the DN.
Result WorldBuilder::entry(std::string const& dn, std::vector<Attribute> attrs,
                           std::string const& password) {
    int d = domainOfDn(dn);
    if (d < 0) return bad("entry outside every naming context: " + dn);
    if (!password.empty()) attrs.push_back({"unicodePwd", {utf16Quoted(password)}});
    Result r = dsa_.add(systemSession(d), {dn, std::move(attrs)});
    if (!r.ok()) r.diagnostic = dn + ": " + r.diagnostic;
    return r;
}

// Adds one value to the group's member attribute; the member may be a DN or a <SID=...> name. A
// failure's diagnostic reads "group += member: reason".
Result WorldBuilder::addMember(std::string const& group, std::string const& member) {
    int d = domainOfDn(group);
    if (d < 0) return bad("group outside every naming context: " + group);
    Result r = dsa_.modify(systemSession(d),
                           {group, {{dirsvc::ModOp::Add, "member", {member}}}, false, {}});
    if (!r.ok()) r.diagnostic = group + " += " + member + ": " + r.diagnostic;
    return r;
}

} // namespace embedded
