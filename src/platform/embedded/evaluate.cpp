/*
 * Evaluates LDAP filters against stored objects in three-valued logic, and picks candidate objects
 * from the store's indexes when a filter allows it. values() renders an attribute, computing
 * member, memberOf, DN, USN, token groups and the descriptor from the object rather than its
 * stored attributes. evaluate() combines And, Or and Not and sends each leaf to compare,
 * substrings, extensible or linkedEquals, which bring the assertion to the same form as the stored
 * values. candidates() returns nullopt when no index applies, so the caller must walk the objects.
 * EvalCache keeps each in-chain closure per filter node for one search.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/ops.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <charconv>

namespace embedded::ops {

namespace {

// Compared against the extensible filter's rule: bitwise AND, bitwise OR, and the transitive
// member chain.
constexpr std::string_view kRuleAnd = "1.2.840.113556.1.4.803";
constexpr std::string_view kRuleOr = "1.2.840.113556.1.4.804";
constexpr std::string_view kRuleInChain = "1.2.840.113556.1.4.1941";

// The whole string must parse: "12x" or " 12" give nullopt.
std::optional<int64_t> toInteger(std::string_view s, Syntax syntax) {
    int64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    // 32-bit attributes written unsigned (groupType 2147483650) mean the signed value
    if (syntax == Syntax::Int && v > INT32_MAX && v <= int64_t(UINT32_MAX)) v -= int64_t(1) << 32;
    // So 2147483650 under Syntax::Int becomes -2147483646; under Int64, or above UINT32_MAX, the
    // value stays as parsed.
    return v;
}

// An assertion value turned into the stored form of the attribute; nullopt: cannot match.
std::optional<std::string> normalise(Store const& store, AttributeDef const& a,
                                     std::string_view v) {
    // Each case mirrors storedForm, so an assertion and a stored value meet in the same form.
    switch (a.syntax) {
    case Syntax::String:
    case Syntax::Time:
        return AsciiLowerCopy(v);
    case Syntax::Bool:
        return AsciiLowerCopy(v);
    case Syntax::Sid:
        // A SID in string form becomes its binary form; anything else is taken as binary already.
        if (auto sid = sidFromString(v)) return *sid;
        return std::string(v);
    case Syntax::Dn: {
        // A bare category name such as "person" is looked up through categoryCn; an empty result
        // cannot match.
        if (AsciiIEquals(a.name, "objectCategory") && v.find('=') == std::string_view::npos) {
            auto cn = categoryCn(v);
            if (cn.empty()) return std::nullopt;
            return AsciiLowerCopy(cn);
        }
        dirsvc::Result ignored;
        // A "<...>" reference is resolved to the object's key; one that resolves to nothing cannot
        // match.
        if (!v.empty() && v.front() == '<') {
            Object const* o = resolve(store, v, ignored);
            if (!o) return std::nullopt;
            return o->key;
        }
        auto key = dirsvc::dnKeyOf(v);
        if (!key) return std::nullopt;
        // objectCategory compares only the lowercased value of the first RDN, the same form
        // storedForm keeps.
        if (AsciiIEquals(a.name, "objectCategory")) {
            auto rdns = dirsvc::parseDn(v);
            return rdns && !rdns->empty() ? AsciiLowerCopy(rdns->front().value) : "";
        }
        return key;
    }
    default:
        return std::string(v);
    }
}

// Brings a stored value to the form normalise gives assertions, so matching is a plain string
// comparison; a DN that does not parse becomes "".
std::string storedForm(AttributeDef const& a, std::string const& v) {
    switch (a.syntax) {
    case Syntax::String:
    case Syntax::Time:
    case Syntax::Bool:
        return AsciiLowerCopy(v);
    case Syntax::Dn: {
        if (AsciiIEquals(a.name, "objectCategory")) {
            auto rdns = dirsvc::parseDn(v);
            return rdns && !rdns->empty() ? AsciiLowerCopy(rdns->front().value) : "";
        }
        return dirsvc::dnKeyOf(v).value_or("");
    }
    default:
        return v;
    }
}

bool isNumeric(Syntax s) {
    return s == Syntax::Int || s == Syntax::Int64;
}

Tri compare(Store const& store, dirsvc::Filter const& f, AttributeDef const& a,
            std::vector<std::string> const& vals) {
    // Descriptors and write-only attributes never match either way: Undefined.
    if (a.syntax == Syntax::Descriptor || a.has(kWriteOnly)) return Tri::Undefined;
    if (isNumeric(a.syntax)) {
        // An assertion that is not an integer is Undefined; stored values that do not parse are
        // skipped.
        auto want = toInteger(f.value, a.syntax);
        if (!want) return Tri::Undefined;
        for (auto const& v : vals) {
            auto have = toInteger(v, Syntax::Int64);
            if (!have) continue;
            // Approx falls through to equality here.
            bool hit = f.kind == dirsvc::Filter::Kind::GreaterOrEqual ? *have >= *want
                       : f.kind == dirsvc::Filter::Kind::LessOrEqual  ? *have <= *want
                                                                      : *have == *want;
            if (hit) return Tri::True;
        }
        return Tri::False;
    }
    auto want = normalise(store, a, f.value);
    // An assertion that cannot be normalised is False, not Undefined.
    if (!want) return Tri::False;
    for (auto const& v : vals) {
        std::string have = storedForm(a, v);
        // Ordering on strings is byte order of the normalised forms.
        bool hit = f.kind == dirsvc::Filter::Kind::GreaterOrEqual ? have >= *want
                   : f.kind == dirsvc::Filter::Kind::LessOrEqual  ? have <= *want
                                                                  : have == *want;
        if (hit) return Tri::True;
    }
    return Tri::False;
}

Tri substrings(dirsvc::Filter const& f, AttributeDef const& a,
               std::vector<std::string> const& vals) {
    // Substrings apply only to String and Dn syntaxes; DN values are matched on their lowercased
    // text, not their key form.
    if (a.syntax != Syntax::String && a.syntax != Syntax::Dn) return Tri::Undefined;
    auto initial = f.initial ? AsciiLowerCopy(*f.initial) : "";
    auto final = f.final ? AsciiLowerCopy(*f.final) : "";
    for (auto const& raw : vals) {
        std::string v = AsciiLowerCopy(raw);
        // Too short to hold both ends: the value cannot match.
        if (v.size() < initial.size() + final.size()) continue;
        if (v.compare(0, initial.size(), initial) != 0) continue;
        if (v.compare(v.size() - final.size(), final.size(), final) != 0) continue;
        // Each middle part must occur in order between the initial and final parts: "abcdef" with
        // initial "ab", any ["d"], final "ef" finds "d" at 3, ending at 4, within end 4, so it
        // matches.
        size_t pos = initial.size(), end = v.size() - final.size();
        bool ok = true;
        for (auto const& part : f.any) {
            auto p = AsciiLowerCopy(part);
            size_t at = v.find(p, pos);
            if (at == std::string::npos || at + p.size() > end) {
                ok = false;
                break;
            }
            pos = at + p.size();
        }
        if (ok) return Tri::True;
    }
    return Tri::False;
}

Tri extensible(Store const& store, dirsvc::Filter const& f, AttributeDef const& a, Object const& o,
               EvalCache& cache) {
    // E.g. assertion 2 against stored 514: 514 & 2 == 2, so the AND rule and the OR rule both
    // match.
    if (f.rule == kRuleAnd || f.rule == kRuleOr) {
        auto want = toInteger(f.value, Syntax::Int64);
        if (!want || !isNumeric(a.syntax)) return Tri::Undefined;
        for (auto const& v : values(store, o, a)) {
            auto have = toInteger(v, Syntax::Int64);
            if (!have) continue;
            uint64_t h = uint64_t(*have), w = uint64_t(*want);
            // For 32-bit attributes both sides are cut to 32 bits, so a stored -2147483646 and an
            // assertion 2147483650 are both 0x80000002.
            if (a.syntax == Syntax::Int) h &= 0xFFFFFFFFu, w &= 0xFFFFFFFFu;
            if (f.rule == kRuleAnd ? (h & w) == w : (h & w) != 0) return Tri::True;
        }
        return Tri::False;
    }
    if (f.rule == kRuleInChain) {
        // The chain rule is defined only on member and memberOf; other attributes give Undefined.
        bool forward = AsciiIEquals(a.name, "member");
        if (!forward && !AsciiIEquals(a.name, "memberOf")) return Tri::Undefined;
        if (!forward) {
            // the object's own groups, upwards: short, where the group's members may be many
            dirsvc::Result ignored;
            Object const* target = resolve(store, f.value, ignored);
            return target && memberOfClosure(store, o.id).count(target->id) ? Tri::True
                                                                            : Tri::False;
        }
        // Keyed by the filter node's address: the closure is built once per search and valid only
        // while that filter lives.
        auto it = cache.chains.find(&f);
        if (it == cache.chains.end()) {
            dirsvc::Result ignored;
            Object const* target = resolve(store, f.value, ignored);
            // A target that does not resolve caches an empty set, so every object is False without
            // resolving again.
            it = cache.chains
                     .emplace(&f, target ? memberOfClosure(store, target->id) : std::set<ObjId>{})
                     .first;
        }
        return it->second.count(o.id) ? Tri::True : Tri::False;
    }
    // No rule is a plain comparison; any rule not listed here is Undefined.
    if (f.rule.empty()) return compare(store, f, a, values(store, o, a));
    return Tri::Undefined;
}

// member / memberOf equality by identity, without rendering every linked DN.
Tri linkedEquals(Store const& store, AttributeDef const& a, std::string const& value,
                 Object const& o) {
    dirsvc::Result ignored;
    Object const* t = value.starts_with("<") ? resolve(store, value, ignored) : store.byDn(value);
    if (!t) return Tri::False;
    // For the forward link the object's own members are scanned; for the back link its groups are
    // searched with binary_search, which needs the memberOf list sorted.
    if (a.has(kLinked))
        return std::find(o.members.begin(), o.members.end(), t->id) != o.members.end() ? Tri::True
                                                                                       : Tri::False;
    auto const& groups = store.memberOf(o.id);
    return std::binary_search(groups.begin(), groups.end(), t->id) ? Tri::True : Tri::False;
}

} // namespace

std::vector<std::string> values(Store const& store, Object const& o, AttributeDef const& a) {
    std::string_view n = a.name;
    if (n == "member") {
        std::vector<std::string> out;
        out.reserve(o.members.size());
        for (ObjId m : o.members)
            if (Object const* t = store.get(m)) out.push_back(t->dn);
        return out;
    }
    if (n == "memberOf") {
        std::vector<std::string> out;
        for (ObjId g : store.memberOf(o.id))
            if (Object const* t = store.get(g)) out.push_back(t->dn);
        return out;
    }
    if (n == "distinguishedName") return {o.dn};
    if (n == "uSNChanged") return {std::to_string(o.usnChanged)};
    // A stored uSNCreated wins; without one the change number stands in.
    if (n == "uSNCreated" && !o.first("uSNCreated")) return {std::to_string(o.usnChanged)};
    if (n == "name") {
        auto rdns = dirsvc::parseDn(o.dn);
        return {rdns && !rdns->empty() ? rdns->front().value : ""};
    }
    if (n == "canonicalName") return {canonicalName(store, o)};
    if (n == "primaryGroupToken") {
        // Only objects whose class is exactly "group" get the token: the RID of their objectSid.
        if (!o.cls || o.cls->name != "group") return {};
        auto sid = o.first("objectSid");
        return sid ? std::vector<std::string>{std::to_string(sidRid(*sid))}
                   : std::vector<std::string>{};
    }
    if (n == "msDS-User-Account-Control-Computed") {
        if (!o.isA("user")) return {};
        // Only the lockout bit is computed: set whenever lockoutTime is non-zero.
        int64_t v = o.integer("lockoutTime") ? kUacLockout : 0;
        return {std::to_string(v)};
    }
    if (n == "tokenGroups" || n == "tokenGroupsGlobalAndUniversal") {
        if (!o.isA("user") && !(o.cls && o.cls->name == "group")) return {};
        // The second argument is true for tokenGroupsGlobalAndUniversal.
        return tokenGroups(store, o, n != "tokenGroups");
    }
    if (n == kDescriptorAttr)
        return o.descriptor ? std::vector<std::string>{*o.descriptor} : std::vector<std::string>{};
    auto v = o.attrs.get(n);
    return std::vector<std::string>(v.begin(), v.end());
}

Tri evaluate(Store const& store, dirsvc::Filter const& f, Object const& o, EvalCache& cache) {
    switch (f.kind) {
    case dirsvc::Filter::Kind::And: {
        // False wins over Undefined, which wins over True: (&(True)(Undefined)) is Undefined.
        Tri r = Tri::True;
        for (auto const& c : f.children) {
            Tri t = evaluate(store, c, o, cache);
            if (t == Tri::False) return Tri::False;
            if (t == Tri::Undefined) r = Tri::Undefined;
        }
        return r;
    }
    case dirsvc::Filter::Kind::Or: {
        Tri r = Tri::False;
        for (auto const& c : f.children) {
            Tri t = evaluate(store, c, o, cache);
            if (t == Tri::True) return Tri::True;
            if (t == Tri::Undefined) r = Tri::Undefined;
        }
        return r;
    }
    case dirsvc::Filter::Kind::Not: {
        // Undefined stays Undefined under negation; only the first child is read.
        Tri t = evaluate(store, f.children.front(), o, cache);
        return t == Tri::Undefined ? t : t == Tri::True ? Tri::False : Tri::True;
    }
    default:
        break;
    }
    std::string_view name = f.attribute;
    AttributeDef const* a = name.empty() ? nullptr : findAttribute(name);
    // An unknown attribute, or a filter with no attribute name, is Undefined.
    if (!a || a->has(kWriteOnly)) return Tri::Undefined;
    // constructed attributes other than the DN-like ones cannot be filtered on
    if (a->has(kConstructed) && a->name != "primaryGroupToken") return Tri::Undefined;
    switch (f.kind) {
    case dirsvc::Filter::Kind::Present:
        // Every object has an objectClass, so presence is always True.
        if (a->name == "objectClass") return Tri::True;
        return values(store, o, *a).empty() ? Tri::False : Tri::True;
    case dirsvc::Filter::Kind::Equal:
    case dirsvc::Filter::Kind::Approx:
        // Linked and back-linked attributes compare by the target's identity, for Approx as well.
        if (a->has(kLinked) || a->has(kBackLink)) return linkedEquals(store, *a, f.value, o);
        [[fallthrough]];
    case dirsvc::Filter::Kind::GreaterOrEqual:
    case dirsvc::Filter::Kind::LessOrEqual:
        return compare(store, f, *a, values(store, o, *a));
    case dirsvc::Filter::Kind::Substrings:
        return substrings(f, *a, values(store, o, *a));
    case dirsvc::Filter::Kind::Extensible:
        return extensible(store, f, *a, o, cache);
    default:
        return Tri::Undefined;
    }
}

// Nullopt means no index covers the filter. An And uses the first child with an index, since
// evaluation still applies the others; an Or needs an index for every child and returns their
// union. An empty vector means no object can match.
std::optional<std::vector<ObjId>> candidates(Store const& store, dirsvc::Filter const& f) {
    if (f.kind == dirsvc::Filter::Kind::And) {
        for (auto const& c : f.children)
            if (auto r = candidates(store, c)) return r;
        return std::nullopt;
    }
    if (f.kind == dirsvc::Filter::Kind::Or) {
        std::set<ObjId> all;
        for (auto const& c : f.children) {
            auto r = candidates(store, c);
            if (!r) return std::nullopt;
            all.insert(r->begin(), r->end());
        }
        return std::vector<ObjId>(all.begin(), all.end());
    }
    // what changed since a number, as clients poll for it: the objects written since, found by
    // their number instead of by a walk
    bool atLeast = f.kind == dirsvc::Filter::Kind::GreaterOrEqual;
    // (uSNChanged>=n) asks for the range n to INT64_MAX; (uSNChanged=n) for n to n.
    if (AsciiIEquals(f.attribute, "uSNChanged") &&
        (atLeast || f.kind == dirsvc::Filter::Kind::Equal)) {
        auto n = toInteger(f.value, Syntax::Int64);
        if (!n) return std::nullopt;
        return store.writtenBetween(*n, atLeast ? INT64_MAX : *n);
    }
    // Other kinds of leaf have no index.
    if (f.kind != dirsvc::Filter::Kind::Equal) return std::nullopt;
    AttributeDef const* a = findAttribute(f.attribute);
    if (!a) return std::nullopt;
    std::vector<ObjId> out;
    auto add = [&](Object const* o) {
        if (o) out.push_back(o->id);
    };
    std::string_view n = a->name;
    if (n == "sAMAccountName") {
        // An account name may exist in any domain, so each domain's index is asked.
        for (size_t d = 0; d < store.world.domains.size(); ++d)
            add(store.bySam(int(d), f.value));
    } else if (n == "userPrincipalName") {
        add(store.byUpn(f.value));
    } else if (n == "objectGUID") {
        add(store.byGuid(f.value));
    } else if (n == "objectSid") {
        auto sid = sidFromString(f.value);
        // Accepts a SID in string or binary form, looked up globally and in each domain.
        std::string const& s = sid ? *sid : f.value;
        add(store.bySid(s));
        for (size_t d = 0; d < store.world.domains.size(); ++d)
            add(store.bySidIn(int(d), s));
    } else if (n == "distinguishedName") {
        add(store.byDn(f.value));
    } else if (n == "member" || n == "memberOf") {
        dirsvc::Result ignored;
        Object const* t =
            f.value.starts_with("<") ? resolve(store, f.value, ignored) : store.byDn(f.value);
        // (member=X) selects the groups X belongs to; (memberOf=X) selects X's members.
        if (t && n == "member") {
            auto const& gs = store.memberOf(t->id);
            out.assign(gs.begin(), gs.end());
        } else if (t) {
            out = t->members;
        }
    } else {
        return std::nullopt;
    }
    return out;
}

} // namespace embedded::ops
