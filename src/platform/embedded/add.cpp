/*
 * Creates one directory object in the embedded server. add takes the write hold and hands
 * addHeld's result to hold.checked. addHeld first validates, in order, the session, the DN, the
 * parent, the requested attributes against the schema, the class, the naming rules and the
 * create-child right; none of this touches the store. Only then does it open a Store::Transaction
 * and build the Object: server-set attributes, account fields for security principals, the
 * inherited security descriptor and group members. It then commits. Any return before commit()
 * leaves the store's objects unchanged. The helpers in the anonymous namespace name, classify and
 * check what addHeld needs.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/password.h"
#include "platform/embedded/writes.h"
#include "platform/win/ascii.h"
#include "platform/win/random.h"

#include <mutex>

namespace embedded {

using dirsvc::Result;
using namespace ops;

namespace {

// Builds "$", six characters, "-", then twelve more, which is 20 characters in all. Each character
// takes one random byte modulo 32 into the alphabet below, so a byte of 200 gives index 8, the
// character '8'.
std::string generatedSam() {
    // AD names an account created without one "$" + random characters
    static char const chars[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
    unsigned char bytes[18];
    GetRandomBytes(bytes, sizeof bytes);
    std::string s = "$";
    for (int i = 0; i < 18; ++i) {
        if (i == 6) s += '-';
        s += chars[bytes[i] % 32]; // 32 divides 256: no bias
    }
    return s;
}

// Picks the class with the longest chain among the objectClass values, which is the deepest one.
// On a tie the first listed wins because the comparison is strict. The four names below are
// skipped when no ClassDef exists for them. Any other unknown name makes the whole answer null,
// which addHeld reports as an object class violation.
ClassDef const* mostSpecific(AttrMap::Values names) {
    ClassDef const* best = nullptr;
    for (auto const& n : names) {
        ClassDef const* c = findClass(n);
        if (!c) {
            if (AsciiIEquals(n, "top") || AsciiIEquals(n, "organizationalPerson") ||
                AsciiIEquals(n, "domain") || AsciiIEquals(n, "leaf"))
                continue;
            return nullptr;
        }
        if (!best || c->chain.size() > best->chain.size()) best = c;
    }
    return best;
}

// The RDN type a class must be named with. addHeld compares it case-insensitively with the DN's
// first RDN and stores the RDN value under its lowercased form.
std::string_view rdnTypeFor(ClassDef const& c) {
    if (c.name == "organizationalUnit") return "OU";
    if (c.name == "domainDNS") return "DC";
    return "CN";
}

// Clears only the security bit, so exactly one scope value may remain. Any extra bit, the builtin
// one included, fails here, which is why addHeld admits builtin groups separately for system
// sessions.
bool validGroupType(int32_t t) {
    int32_t scope = t & ~int32_t(kGroupSecurity);
    return scope == kGroupGlobal || scope == kGroupDomainLocal || scope == kGroupUniversal;
}

} // namespace

// When the write hold cannot be taken, addHeld is never called and the hold's failure is returned.
Result Dsa::add(Session const& s, dirsvc::AddRequest const& rq) {
    WriteHold hold(*this);
    if (!hold.ok()) return hold.failure();
    return hold.checked(addHeld(s, rq));
}

Result Dsa::addHeld(Session const& s, dirsvc::AddRequest const& rq) {
    Store& st = store_;
    // Global catalog sessions are refused before the bind is even checked.
    if (s.gc) return unwilling("00002035", "the global catalog is read-only");
    if (auto r = requireBound(s); !r.ok()) return r;
    auto rdns = dirsvc::parseDn(rq.dn);
    // A DN that does not parse, or the empty rootDSE name, is refused as an invalid DN.
    if (!rdns || rdns->empty()) return invalidDn(rq.dn);
    // The first RDN value is measured in UTF-16 units, not bytes: 64 characters from the basic
    // plane pass, and 65 fail with a constraint error.
    if (Utf16Units(rdns->front().value) > 64) return constraint("00002082", rdns->front().type);
    std::string key = dirsvc::dnKey(*rdns);
    if (st.byKey(key)) return entryExists();
    Object const* parent = st.byKey(dirsvc::dnKey(*rdns, 1));
    if (!parent) return noSuchObject(st, rq.dn);
    // A parent the session cannot see is answered with a referral rather than an error.
    if (!visible(st, s, *parent)) return referral(st, *parent, rq.dn);

    // the request's attributes, checked against the schema
    AttrMap attrs;
    // Members, the password and an explicit descriptor are kept out of attrs and handled once the
    // object exists.
    std::vector<std::string> members;
    std::optional<std::string> password;
    std::optional<std::string> explicitSd;
    for (auto const& a : rq.attributes) {
        AttributeDef const* def = findAttribute(a.name);
        if (!def) return undefinedAttribute(a.name);
        // An attribute listed with no values is a syntax error.
        if (a.values.empty()) return badSyntax(a.name);
        if (def->name == "member") {
            members.insert(members.end(), a.values.begin(), a.values.end());
            continue;
        }
        if (def->name == "unicodePwd") {
            // Exactly one value is accepted, and it must be one that passwordFromUnicodePwd
            // accepts; two values give nullopt and so the same refusal.
            password = a.values.size() == 1 ? passwordFromUnicodePwd(a.values[0]) : std::nullopt;
            if (!password) return unwilling("00002035", "unicodePwd must be a quoted password");
            continue;
        }
        if (def->name == "nTSecurityDescriptor") {
            // Only the first value is parsed and kept.
            if (!parseDescriptor(a.values[0])) return badSyntax(a.name);
            explicitSd = a.values[0];
            continue;
        }
        bool serverSet = def->name == "objectSid" || def->name == "isCriticalSystemObject" ||
                         def->name == "systemFlags";
        // System-only and constructed attributes are refused unless a system session sets one of
        // the three server-set attributes above.
        if ((def->has(kSystemOnly) || def->has(kConstructed)) && !(s.system && serverSet))
            return unwilling("0000209A", std::string(def->name) + " is set by the server");
        if (def->has(kSingle) && a.values.size() > 1) return constraint("0000202F", def->name);
        // Values given for the same attribute earlier in the request, so a repeated attribute
        // appends to them.
        auto given = attrs.get(def->name);
        std::vector<std::string> stored(given.begin(), given.end());
        for (auto const& v : a.values) {
            auto sv = storedValue(st, *def, v);
            if (!sv) return badSyntax(a.name);
            // Duplicate values are compared case-insensitively for String syntax and byte for byte
            // otherwise. The comparison covers both earlier values and values earlier in this
            // list.
            for (auto const& have : stored)
                if (def->syntax == Syntax::String ? AsciiIEquals(have, *sv) : have == *sv)
                    return Result::error(dirsvc::LdapAttributeOrValueExists,
                                         "00002083: AtrErr: DSID-03151818, #1:\n\t0: 00002083: "
                                         "DSID-03151818, problem 1006 (ATT_OR_VALUE_EXISTS), data "
                                         "0, Att (" +
                                             std::string(def->name) + ")\n");
            stored.push_back(*sv);
        }
        attrs.set(def->name, std::move(stored));
    }
    auto oc = attrs.get("objectClass");
    if (oc.empty())
        return Result::error(dirsvc::LdapObjectClassViolation,
                             "00002012: ObjErr: DSID-0310076C, problem 4? (OBJ_CLASS_VIOLATION), "
                             "data 0 (objectClass missing)\n");
    ClassDef const* cls = mostSpecific(oc);
    // person is refused along with unknown classes.
    if (!cls || cls->name == "person")
        return Result::error(dirsvc::LdapObjectClassViolation,
                             "0000207D: ObjErr: DSID-0310071B, problem 4? (OBJ_CLASS_VIOLATION), "
                             "data 0 (unknown or abstract class)\n");
    auto naming = [&](char const* why) {
        return Result::error(dirsvc::LdapNamingViolation,
                             std::string("00002099: NameErr: DSID-0305109C, problem 2005 "
                                         "(NAMING_VIOLATION), data 0, best match of:\n\t'") +
                                 rq.dn + "'\n (" + why + ")");
    };
    if (!parent->cls || !parent->cls->container) return naming("the parent is no container");
    // For example, "CN=Sales,..." with objectClass organizationalUnit fails here, because that
    // class needs "OU=Sales".
    if (!AsciiIEquals(rdns->front().type, rdnTypeFor(*cls))) return naming("wrong RDN type");
    std::string rdnAttr = AsciiLowerCopy(rdnTypeFor(*cls));
    // A naming attribute the caller also gave must match the RDN value case-insensitively. The set
    // below then overwrites it with the DN's own spelling.
    if (auto named = attrs.first(rdnAttr)) {
        if (!AsciiIEquals(*named, rdns->front().value))
            return naming("the RDN differs from the naming attribute");
    }

    int domain = domainOf(st, *parent);
    int forest = forestOf(st, *parent);
    Caller who = caller(st, s);
    // The caller needs the create-child right on the parent for this class's schema GUID.
    if (!mayDo(st, who, *parent, kCreateChild, guidBytes(cls->schemaGuid))) return accessDenied();

    // Store changes made from here on become real only at commit.
    Store::Transaction txn(st);
    Object o;
    o.id = st.nextId();
    o.dn = dirsvc::formatDn(*rdns);
    o.key = key;
    o.parent = parent->id;
    // The new object is placed in its parent's naming context.
    o.nc = parent->nc;
    o.cls = cls;
    o.attrs = std::move(attrs);
    o.attrs.set(std::string(rdnAttr == "ou"   ? "ou"
                            : rdnAttr == "dc" ? "dc"
                                              : "cn"),
                {rdns->front().value});
    // objectClass is replaced by the class's full chain, whatever subset the caller listed.
    std::vector<std::string> chain(cls->chain.begin(), cls->chain.end());
    o.attrs.set("objectClass", chain);
    o.attrs.set("objectCategory", {categoryDn(*cls, st.world.forestDn(forest))});
    std::string guid = newGuid();
    // Two objects with one GUID would make "<GUID=...>" name either: refuse rather than guess.
    if (st.byGuid(guid)) return unwilling("00002035", "the new object's GUID is already in use");
    o.attrs.set("objectGUID", {guid});
    o.attrs.set("instanceType", {"4"});
    // whenCreated and whenChanged share one timestamp.
    std::string when = generalizedTime(now());
    o.attrs.set("whenCreated", {when});
    o.attrs.set("whenChanged", {when});

    if (cls->securityPrincipal) {
        // A negative domain means the parent lies outside any domain partition.
        if (domain < 0) return unwilling("00002035", "accounts live in domain partitions");
        bool isGroup = cls->name == "group";
        Domain& d = txn.editWorld().domains[size_t(domain)];
        if (!o.first("objectSid")) o.attrs.set("objectSid", {sidWithRid(d.sid, d.nextRid++)});
        // The SID must be unused both store-wide and within the domain.
        if (st.bySid(*o.first("objectSid")) || st.bySidIn(domain, *o.first("objectSid")))
            return entryExists();
        std::string sam = o.first("sAMAccountName") ? *o.first("sAMAccountName") : generatedSam();
        if (auto r = checkSamAccountName(st, domain, sam, isGroup, 0); !r.ok()) return r;
        o.attrs.set("sAMAccountName", {sam});
        if (isGroup) {
            // groupType defaults to a global security group. The builtin combination is allowed
            // only to system sessions and only in exactly that form.
            auto type = int32_t(o.integer("groupType", int32_t(kGroupSecurity | kGroupGlobal)));
            bool builtin =
                s.system && type == int32_t(kGroupSecurity | kGroupBuiltin | kGroupDomainLocal);
            if (!validGroupType(type) && !builtin)
                return unwilling("00000057", "unrecognized group type");
            Object const* head = st.byKey(st.world.ncs[size_t(o.nc)].key);
            // A missing head of the naming context counts as not mixed.
            bool mixed = head && head->integer("nTMixedDomain") != 0;
            if (mixed && (type & kGroupUniversal) && (uint32_t(type) & kGroupSecurity))
                return unwilling("0000209C", "no universal security groups in a mixed-mode domain");
            o.attrs.set("groupType", {std::to_string(type)});
        } else {
            bool computer = cls->name == "computer";
            // Without a userAccountControl value, a user is created disabled and
            // password-not-required, so it may be added without a password.
            int64_t uac =
                o.integer("userAccountControl",
                          computer ? kUacWorkstation | kUacPasswdNotReqd
                                   : kUacNormalAccount | kUacDisabled | kUacPasswdNotReqd);
            if (auto r = checkAccountControl(who, 0, uint32_t(uac)); !r.ok()) return r;
            o.attrs.set("userAccountControl", {std::to_string(uac)});
            // Server-trust computers default to primary group 516, other computers to 515, and
            // users to 513. A primaryGroupID the caller gave is checked against that default.
            int64_t primary = computer ? (uac & kUacServerTrust ? 516 : 515) : 513;
            if (o.first("primaryGroupID")) {
                if (auto r = checkNewPrimaryGroup(who, o.integer("primaryGroupID"), primary);
                    !r.ok())
                    return r;
            } else {
                o.attrs.set("primaryGroupID", {std::to_string(primary)});
            }
            // The default is INT64_MAX, which checkBind, like 0, treats as never expiring.
            o.attrs.set("accountExpires", {o.first("accountExpires") ? *o.first("accountExpires")
                                                                     : "9223372036854775807"});
            // pwdLastSet stays 0 when no password is given, and checkBind then refuses with 773
            // unless the password is set never to expire.
            o.attrs.set("pwdLastSet", {"0"});
            o.attrs.set("badPwdCount", {"0"});
            // The password is kept only as #ntHash, and the plaintext is wiped once it is hashed.
            if (password) {
                if (auto r = checkPassword(options_, *password); !r.ok()) return r;
                o.attrs.set("#ntHash", {ntHash(*password)});
                o.attrs.set("pwdLastSet", {std::to_string(now())});
                wipe(*password);
            } else if (!(uint32_t(uac) & (kUacDisabled | kUacPasswdNotReqd))) {
                return unwilling("0000052D", "an enabled account needs a password");
            }
            if (auto upn = o.first("userPrincipalName")) {
                if (st.byUpn(*upn)) return constraint("0000202F", "userPrincipalName");
            }
            // the primary group must exist in the account's domain
            if (!st.bySid(sidWithRid(d.sid, uint32_t(o.integer("primaryGroupID")))))
                return unwilling("0000051D", "the primary group does not exist");
        }
        // Computed from the finished object, so it follows the final groupType or
        // userAccountControl.
        o.attrs.set("sAMAccountType", {std::to_string(accountType(o))});
    } else if (password) {
        return unwilling("00002035", "only accounts have passwords");
    }

    // descriptor: the class default (or what the caller gave) plus what the parent passes on
    SecurityDescriptor explicitPart = defaultDescriptor(st, *cls, domain, s.account ? [&] {
        Object const* acc = st.get(s.account);
        auto sid = acc ? acc->first("objectSid") : nullptr;
        return sid ? *sid : std::string();
    }() : std::string());
    if (explicitSd) {
        auto given = parseDescriptor(*explicitSd);
        if (auto r = checkDescriptorParts(who, *given, true, given->sacl.has_value()); !r.ok())
            return r;
        // Each part the caller gave replaces the default part. Of the caller's control bits, only
        // DACL-protected is carried over.
        if (!given->owner.empty()) explicitPart.owner = given->owner;
        if (!given->group.empty()) explicitPart.group = given->group;
        if (given->dacl) explicitPart.dacl = given->dacl;
        if (given->sacl) explicitPart.sacl = given->sacl;
        explicitPart.control = uint16_t(explicitPart.control | (given->control & kSeDaclProtected));
    }
    SecurityDescriptor parentSd;
    // A parent with no descriptor, or one that does not parse, passes on an empty one.
    if (auto raw = parent->first("nTSecurityDescriptor"))
        if (auto p = parseDescriptor(*raw)) parentSd = *p;
    o.setDescriptor(
        formatDescriptor(inheritDescriptor(parentSd, explicitPart, guidBytes(cls->schemaGuid))));

    // members, checked like a modify that adds them
    if (!members.empty()) {
        // Only groups take members; the member attribute is reported as undefined for any other
        // class.
        if (cls->name != "group") return undefinedAttribute("member");
        for (auto const& m : members) {
            ObjId id = 0;
            if (auto r = resolveMember(st, txn, o, m, id); !r.ok()) return r;
            Object const* mo = st.get(id);
            if (auto r = canNest(st, o, *mo); !r.ok()) return r;
            // Duplicates are compared by resolved id, so one member named twice in different
            // forms, such as a DN and "<GUID=...>", is refused.
            if (std::find(o.members.begin(), o.members.end(), id) != o.members.end())
                return Result::error(dirsvc::LdapEntryAlreadyExists,
                                     "00000562: UpdErr: DSID-031A1236, problem 6005 "
                                     "(ENTRY_EXISTS), data 0\n");
            o.members.push_back(id);
        }
    }
    ObjId created = txn.create(std::move(o)).id;
    // Newly created security principals are passed to protectPrivileged inside the same
    // transaction.
    if (cls->securityPrincipal) protectPrivileged(st, txn, {created});
    std::string error;
    // A failing commit is reported through commitFailed with the store's error text.
    if (!txn.commit(error)) return commitFailed(error);
    return Result::success();
}

} // namespace embedded
