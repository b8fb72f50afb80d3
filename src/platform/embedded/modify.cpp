/*
 * Applies an LDAP modify request to one directory object. modify takes the write hold and
 * modifyHeld does the work. modifyHeld resolves and checks the target, then proves any password
 * change before touching anything. It applies each modification in request order to a copy of the
 * object. Only after rules that look at the combined result (group scope, account control, unique
 * names, primary group) pass is the copy written back through a store transaction. Every refusal
 * returns before the target is edited in that transaction.
 */
#include "platform/dirsvc/dn.h"
#include "platform/embedded/ids.h"
#include "platform/embedded/password.h"
#include "platform/embedded/writes.h"
#include "platform/win/ascii.h"

#include <algorithm>
#include <mutex>

namespace embedded {

using dirsvc::ModOp;
using dirsvc::Result;
using namespace ops;

namespace {

// Reports a duplicate value, or a second value on a single-valued attribute, naming the attribute
// in the diagnostic.
Result valueExists(std::string_view name) {
    return Result::error(dirsvc::LdapAttributeOrValueExists,
                         "00002083: AtrErr: DSID-03151818, #1:\n\t0: 00002083: DSID-03151818, "
                         "problem 1006 (ATT_OR_VALUE_EXISTS), data 0, Att (" +
                             std::string(name) + ")\n");
}

// Reports a delete of a value, or of a whole attribute, that the object does not have.
Result noValue(std::string_view name) {
    return Result::error(dirsvc::LdapNoSuchAttribute,
                         "00002080: AtrErr: DSID-03151F0E, #1:\n\t0: 00002080: DSID-03151F0E, "
                         "problem 1001 (NO_ATTRIBUTE_OR_VAL), data 0, Att (" +
                             std::string(name) + ")\n");
}

// Used both for a repeated member link and for a link that would duplicate implicit primary-group
// membership.
Result memberExists() {
    return Result::error(dirsvc::LdapEntryAlreadyExists,
                         "00000562: UpdErr: DSID-031A1236, problem 6005 (ENTRY_EXISTS), data 0\n");
}

// groupType changes AD allows in a native-mode domain.
Result groupTypeChange(Store const& store, Object const& g, int32_t from, int32_t to) {
    // Drops the security bit, so a security global group and a distribution global group give the
    // same scope.
    int32_t scope = to & ~int32_t(kGroupSecurity);
    if (scope != kGroupGlobal && scope != kGroupDomainLocal && scope != kGroupUniversal)
        return unwilling("00000057", "unrecognized group type");
    int32_t old = from & ~int32_t(kGroupSecurity);
    // Only the security bit changed (or nothing did): always allowed.
    if (old == scope) return Result::success();
    // True when some group that lists g as a member has the wanted scope bit.
    auto holders = [&](int32_t want) {
        for (ObjId h : store.memberOf(g.id))
            if (Object const* p = store.get(h); p && (p->integer("groupType") & want)) return true;
        return false;
    };
    // True when some group among g's own members has the wanted scope bit; non-group members are
    // ignored.
    auto holds = [&](int32_t want) {
        for (ObjId m : g.members)
            if (Object const* p = store.get(m);
                p && p->cls && p->cls->name == "group" && (p->integer("groupType") & want))
                return true;
        return false;
    };
    // Each allowed move has one condition. Global to universal needs no global group holding g.
    // Domain local to universal needs no domain local group inside g. Universal to global needs no
    // universal or global group inside. Universal to domain local needs no universal group holding
    // g.
    if (old == kGroupGlobal && scope == kGroupUniversal && !holders(kGroupGlobal))
        return Result::success();
    if (old == kGroupDomainLocal && scope == kGroupUniversal && !holds(kGroupDomainLocal))
        return Result::success();
    if (old == kGroupUniversal && scope == kGroupGlobal && !holds(kGroupUniversal) &&
        !holds(kGroupGlobal))
        return Result::success();
    if (old == kGroupUniversal && scope == kGroupDomainLocal && !holders(kGroupUniversal))
        return Result::success();
    // Every other move, for example global straight to domain local, is refused.
    return unwilling("00002141", "this group scope change is not allowed");
}

} // namespace

Result Dsa::modify(Session const& s, dirsvc::ModifyRequest const& rq) {
    WriteHold hold(*this);
    if (!hold.ok()) return hold.failure();
    return hold.checked(modifyHeld(s, rq));
}

Result Dsa::modifyHeld(Session const& s, dirsvc::ModifyRequest const& rq) {
    Store& st = store_;
    // A session on the global catalog port may never write.
    if (s.gc) return unwilling("00002035", "the global catalog is read-only");
    if (auto r = requireBound(s); !r.ok()) return r;
    Result err;
    Object const* target = resolve(st, rq.dn, err);
    if (!target) return err;
    if (!visible(st, s, *target)) return referral(st, *target, target->dn);
    Caller who = caller(st, s);
    ObjId id = target->id;
    // Kept unchanged so that access checks and old-versus-new comparisons (groupType,
    // userAccountControl, sAMAccountName, primaryGroupID) see the object as it was before any
    // modification.
    Object const original = *target;
    int domain = domainOf(st, original);
    auto rdns = dirsvc::parseDn(original.dn);
    // Lowercased once so that each modified attribute can be compared against the naming attribute
    // of the first RDN.
    std::string rdnAttr = AsciiLowerCopy(rdns->front().type);

    Store::Transaction txn(st);
    Object work = original; // changed here, written back at the end
    bool groupTypeChanged = false, descriptorChanged = false, pwdLastSetWritten = false,
         membersChanged = false;
    // Set only when primaryGroupID is written; a later write in the same request overwrites it.
    std::optional<int64_t> newPrimary;

    // A password change (delete the old value, add the new) proves the old password against
    // the stored hash before anything changes, whatever order the modifications come in; an add
    // without the old password is a reset and needs the reset right.
    {
        // Counts the unicodePwd operations across the whole request. Delete plus add gives
        // deletes=1, adds=1, a proven change. A single add is a reset. A replace alone skips this
        // block and is handled as a reset in the loop. Delete, add and replace together are
        // refused.
        int deletes = 0, adds = 0, replaces = 0;
        dirsvc::Modification const* oldValue = nullptr;
        for (auto const& m : rq.mods) {
            if (!AsciiIEquals(m.attribute, "unicodePwd")) continue;
            if (m.op == ModOp::Delete) ++deletes, oldValue = &m;
            if (m.op == ModOp::Add) ++adds;
            if (m.op == ModOp::Replace) ++replaces;
        }
        if (deletes + adds > 0) {
            if (replaces > 0 || deletes > 1 || adds != 1)
                return unwilling("00002035", "a password change deletes the old password and "
                                             "adds the new one");
            // A lone add is a reset; admins skip the right check.
            if (deletes == 0 && !who.admin &&
                !mayDo(st, who, original, kControlAccess,
                       guidBytes("00299570-246d-11d0-a768-00aa006e0529")))
                return accessDenied();
            if (deletes == 1) {
                if (!mayDo(st, who, original, kControlAccess, guidBytes(kChangePasswordRight)))
                    return accessDenied();
                // The old password is decoded only when exactly one value is given; otherwise pw
                // stays empty and the proof fails.
                auto pw = oldValue->values.size() == 1 ? passwordFromUnicodePwd(oldValue->values[0])
                                                       : std::nullopt;
                auto have = original.first("#ntHash");
                // The proof fails if the value could not be decoded, if no hash is stored, or if
                // the hashes differ.
                bool right = pw && have && sameHash(ntHash(*pw), *have);
                // The clear text is wiped before either outcome returns.
                if (pw) wipe(*pw);
                if (!right) return constraint("00000056", "unicodePwd");
            }
        }
    }

    for (auto const& mod : rq.mods) {
        AttributeDef const* def = findAttribute(mod.attribute);
        if (!def) return undefinedAttribute(mod.attribute);
        std::string name(def->name);
        // The name attribute and the RDN attribute cannot change here. A replace that restates the
        // current RDN value, such as cn=Bob to Bob, is skipped rather than refused.
        bool isRdn = name == "name" || AsciiLowerCopy(name) == rdnAttr;
        if (isRdn) {
            if (mod.op == ModOp::Replace && mod.values.size() == 1 &&
                mod.values[0] == rdns->front().value)
                continue;
            return Result::error(dirsvc::LdapNotAllowedOnRdn,
                                 "00002016: UpdErr: DSID-030F1357, problem 6004 (CANT_ON_RDN), "
                                 "data 0\n");
        }

        if (name == "unicodePwd") {
            if (!work.isA("user")) return unwilling("00002035", "only accounts have passwords");
            // Replace is a reset and needs the reset right independently of the block above,
            // unless the caller is admin.
            if (mod.op == ModOp::Replace) { // reset
                if (!who.admin && !mayDo(st, who, original, kControlAccess,
                                         guidBytes("00299570-246d-11d0-a768-00aa006e0529")))
                    return accessDenied();
                auto pw =
                    mod.values.size() == 1 ? passwordFromUnicodePwd(mod.values[0]) : std::nullopt;
                if (!pw) return unwilling("00002035", "unicodePwd must be a quoted password");
                // Policy is checked before the hash is stored, so a rejected password leaves work
                // untouched.
                if (auto r = checkPassword(options_, *pw); !r.ok()) return r;
                work.attrs.set("#ntHash", {ntHash(*pw)});
                work.attrs.set("pwdLastSet", {std::to_string(now())});
                wipe(*pw);
            } else if (mod.op == ModOp::Delete) {
                // the old password, proven before the loop
            } else { // the new password of a proven change
                // The added half of a change whose old password was already proven, or a lone add
                // that already passed the reset check.
                auto pw =
                    mod.values.size() == 1 ? passwordFromUnicodePwd(mod.values[0]) : std::nullopt;
                if (!pw) return unwilling("00002035", "unicodePwd must be a quoted password");
                if (auto r = checkPassword(options_, *pw); !r.ok()) return r;
                work.attrs.set("#ntHash", {ntHash(*pw)});
                work.attrs.set("pwdLastSet", {std::to_string(now())});
                wipe(*pw);
            }
            continue;
        }

        // Server-owned attributes are refused before any access check.
        if (def->has(kSystemOnly) || def->has(kConstructed))
            return unwilling("0000209A", name + " is set by the server");
        if (name == "objectClass" || name == "objectCategory")
            return Result::error(dirsvc::LdapObjectClassModsProhibited,
                                 "00002068: UpdErr: DSID-030F1357, problem 6006 "
                                 "(OBJ_CLASS_MODS_PROHIBITED), data 0\n");

        // access: the descriptor needs WRITE_DAC / WRITE_OWNER, others write property
        if (name == "nTSecurityDescriptor") {
            // Without an SD flags control, the whole descriptor (owner, group, DACL, SACL) is
            // being written.
            uint32_t flags = rq.sdFlags.value_or(dirsvc::kSdOwner | dirsvc::kSdGroup |
                                                 dirsvc::kSdDacl | dirsvc::kSdSacl);
            uint32_t need = 0;
            if (flags & dirsvc::kSdDacl) need |= kWriteDac;
            if (flags & (dirsvc::kSdOwner | dirsvc::kSdGroup)) need |= kWriteOwner;
            // Writing the SACL is limited to admins, whatever rights the descriptor grants.
            if ((flags & dirsvc::kSdSacl) && !who.admin) return accessDenied();
            if (!mayDo(st, who, original, need)) return accessDenied();
            if (mod.op != ModOp::Replace || mod.values.size() != 1)
                return unwilling("00002035", "the descriptor is replaced whole");
            auto given = parseDescriptor(mod.values[0]);
            if (!given)
                return Result::error(dirsvc::LdapOperationsError,
                                     "00002020: OpErr: DSID-03151B2E, problem 2001 (NO_OBJECT), "
                                     "data 0 (invalid security descriptor)\n");
            if (auto r = checkDescriptorParts(who, *given, flags & dirsvc::kSdOwner, false);
                !r.ok())
                return r;
            auto current = parseDescriptor(*work.first("nTSecurityDescriptor"));
            // If the current descriptor does not parse, the merge starts from an empty descriptor.
            SecurityDescriptor sd = current.value_or(SecurityDescriptor{});
            // An empty owner or group in the given descriptor keeps the current one.
            if ((flags & dirsvc::kSdOwner) && !given->owner.empty()) sd.owner = given->owner;
            if ((flags & dirsvc::kSdGroup) && !given->group.empty()) sd.group = given->group;
            if (flags & dirsvc::kSdDacl) {
                sd.dacl = given->dacl;
                // Only the protected bit comes from the given control word; all other control bits
                // stay as they were.
                sd.control = uint16_t((sd.control & ~kSeDaclProtected) |
                                      (given->control & kSeDaclProtected));
            }
            if (flags & dirsvc::kSdSacl) sd.sacl = given->sacl;
            // inherited entries are the parent's to give, never the writer's
            SecurityDescriptor parentSd;
            // If the parent is missing or has no parsable descriptor, inheritance is reapplied
            // with no parent.
            Object const* parent = st.get(original.parent);
            bool hasParent = false;
            if (parent)
                if (auto raw = parent->first("nTSecurityDescriptor"))
                    if (auto p = parseDescriptor(*raw)) parentSd = *p, hasParent = true;
            reapplyInheritance(sd, hasParent ? &parentSd : nullptr,
                               guidBytes(original.cls ? original.cls->schemaGuid : ""));
            // setDescriptor shares one stored value among objects whose descriptor bytes are
            // identical.
            work.setDescriptor(formatDescriptor(sd));
            descriptorChanged = true;
            continue;
        }
        // Every other attribute needs write-property on that attribute's schema GUID.
        if (!mayDo(st, who, original, kWriteProperty, guidBytes(def->schemaGuid)))
            return accessDenied();

        if (name == "member") {
            // On a non-group object, member is reported as undefined rather than as an access
            // error.
            if (!work.cls || work.cls->name != "group") return undefinedAttribute(mod.attribute);
            membersChanged = true;
            std::vector<ObjId> ids;
            for (auto const& v : mod.values) {
                ObjId mid = 0;
                // A value to delete need not resolve to a linked object. A match in another forest
                // is swapped for the object with the same SID in this object's domain, and a
                // <SID=...> value is retried as a SID in that domain.
                if (mod.op == ModOp::Delete) {
                    Result e2;
                    Object const* m = resolve(st, v, e2);
                    if (m && forestOf(st, *m) != forestOf(st, work))
                        if (auto sid = m->first("objectSid")) m = st.bySidIn(domain, *sid);
                    // size > 6 leaves at least one character after dropping the five-character
                    // prefix and the final character.
                    if (!m && v.size() > 6 && AsciiIEquals(v.substr(0, 5), "<SID="))
                        if (auto sid = sidFromText(std::string_view(v).substr(5, v.size() - 6)))
                            m = st.bySidIn(domain, *sid);
                    if (!m) {
                        // In permissive mode a value that cannot be found is skipped instead of
                        // failing the request.
                        if (rq.permissive) continue;
                        return unwilling("00000561", "not a member");
                    }
                    mid = m->id;
                } else {
                    // Add and replace values must resolve to real objects and pass the nesting
                    // rules before any link changes.
                    if (auto r = resolveMember(st, txn, work, v, mid); !r.ok()) return r;
                    Object const* m = st.get(mid);
                    if (auto r = canNest(st, work, *m); !r.ok()) return r;
                    // membership through the primary group is implicit and never a link
                    if (auto msid = m->first("objectSid");
                        msid && work.first("objectSid") &&
                        m->integer("primaryGroupID") == sidRid(*work.first("objectSid")) &&
                        sidDomain(*msid) == sidDomain(*work.first("objectSid")))
                        return memberExists();
                }
                ids.push_back(mid);
            }
            auto& list = work.members;
            auto has = [&](ObjId m) {
                return std::find(list.begin(), list.end(), m) != list.end();
            };
            // Duplicates are checked against the growing list, so the same value twice in one add
            // fails unless permissive.
            if (mod.op == ModOp::Add) {
                for (ObjId m : ids) {
                    if (has(m)) {
                        if (rq.permissive) continue;
                        return memberExists();
                    }
                    list.push_back(m);
                }
            } else if (mod.op == ModOp::Delete) {
                // A delete with no values clears every member; ids is then empty, so the loop does
                // nothing.
                if (mod.values.empty()) list.clear();
                for (ObjId m : ids) {
                    if (!has(m)) {
                        if (rq.permissive) continue;
                        return unwilling("00000561", "not a member");
                    }
                    std::erase(list, m);
                }
            } else {
                // A replace rebuilds the list in value order, silently dropping repeated values.
                list.clear();
                for (ObjId m : ids)
                    if (!has(m)) list.push_back(m);
            }
            continue;
        }

        // plain attributes
        std::vector<std::string> vals;
        for (auto const& v : mod.values) {
            // Each value is converted to its stored form first; one bad value rejects the whole
            // request.
            auto sv = storedValue(st, *def, v);
            if (!sv) return badSyntax(mod.attribute);
            vals.push_back(*sv);
        }
        // String-syntax values compare case-insensitively; all other syntaxes compare byte for
        // byte.
        auto same = [&](std::string const& a, std::string const& b) {
            return def->syntax == Syntax::String ? AsciiIEquals(a, b) : a == b;
        };
        auto had = work.attrs.get(name);
        std::vector<std::string> cur(had.begin(), had.end());
        if (mod.op == ModOp::Add) {
            for (auto const& v : vals) {
                if (std::any_of(cur.begin(), cur.end(),
                                [&](auto const& c) { return same(c, v); })) {
                    if (rq.permissive) continue;
                    return valueExists(name);
                }
                cur.push_back(v);
            }
            // Checked after the adds, so adding any value to a single-valued attribute that
            // already has one fails.
            if (def->has(kSingle) && cur.size() > 1) return valueExists(name);
        } else if (mod.op == ModOp::Delete) {
            // Deleting with no values removes the whole attribute; this fails when it is already
            // absent, unless permissive.
            if (vals.empty()) {
                if (cur.empty() && !rq.permissive) return noValue(name);
                cur.clear();
            }
            for (auto const& v : vals) {
                auto it =
                    std::find_if(cur.begin(), cur.end(), [&](auto const& c) { return same(c, v); });
                if (it == cur.end()) {
                    if (rq.permissive) continue;
                    return noValue(name);
                }
                cur.erase(it);
            }
        } else {
            // A replace with no values clears the attribute; more than one value on a
            // single-valued attribute is a constraint error.
            if (def->has(kSingle) && vals.size() > 1) return constraint("0000202F", name);
            cur = vals;
        }
        work.attrs.set(name, std::move(cur)); // no values left: gone

        if (name == "groupType") groupTypeChanged = true;
        if (name == "pwdLastSet") pwdLastSetWritten = true;
        // Read after this modification, so it holds the stored-form value the attribute now has.
        if (name == "primaryGroupID") newPrimary = work.integer("primaryGroupID");
    }

    // rules that look at the result of all modifications together
    if (work.cls && work.cls->name == "group" && groupTypeChanged) {
        if (!work.first("groupType")) return unwilling("00000057", "groupType is mandatory");
        // The whole request counts as one scope change, from the original groupType to the final
        // one, judged on the original's links.
        auto r = groupTypeChange(st, original, int32_t(original.integer("groupType")),
                                 int32_t(work.integer("groupType")));
        if (!r.ok()) return r;
        // sAMAccountType follows groupType, so it is recomputed after a scope change.
        work.attrs.set("sAMAccountType", {std::to_string(accountType(work))});
    }
    if (work.isA("user")) {
        auto uac = uint32_t(work.integer("userAccountControl"));
        if (!work.first("userAccountControl")) return unwilling("00000057", "userAccountControl");
        if (auto r =
                checkAccountControl(who, uint32_t(original.integer("userAccountControl")), uac);
            !r.ok())
            return r;
        // An account can be enabled only if it has a hash or allows an empty password. For
        // example, clearing the disabled bit on an account never given a password fails.
        if (!(uac & (kUacDisabled | kUacPasswdNotReqd)) && !work.first("#ntHash"))
            return unwilling("0000052D", "an enabled account needs a password");
        // Only when pwdLastSet was written in this request: -1 becomes the current time, 0 is
        // kept, and anything else is refused.
        if (pwdLastSetWritten) {
            auto p = work.first("pwdLastSet");
            if (p && *p == "-1")
                work.attrs.set("pwdLastSet", {std::to_string(now())});
            else if (!p || *p != "0")
                return unwilling("00000057", "pwdLastSet takes 0 or -1 only");
        }
        work.attrs.set("sAMAccountType", {std::to_string(accountType(work))});
    }
    if (auto sam = work.first("sAMAccountName")) {
        // Uniqueness is checked only when the name is new or its bytes differ, so a case-only
        // change is checked again.
        if (!original.first("sAMAccountName") || *sam != *original.first("sAMAccountName"))
            if (auto r = checkSamAccountName(st, domain, *sam,
                                             work.cls && work.cls->name == "group", id);
                !r.ok())
                return r;
    } else if (original.first("sAMAccountName")) {
        // The name can be replaced but never removed once set.
        return unwilling("00000057", "sAMAccountName is mandatory");
    }
    // Any other object already holding the same UPN blocks the write.
    if (auto upn = work.first("userPrincipalName"))
        if (Object const* other = st.byUpn(*upn); other && other->id != id)
            return constraint("0000202F", "userPrincipalName");

    // a new primary group: the account must be a member; it leaves `member` there and the
    // old primary group gets it back as a plain member
    if (newPrimary && *newPrimary != original.integer("primaryGroupID")) {
        auto sid = work.first("objectSid");
        if (!sid) return unwilling("00000057", "primaryGroupID");
        // The new primary group is the account's domain SID plus the new RID; for account ...-1105
        // and RID 513, that is group ...-513.
        Object const* group = st.bySid(sidWithRid(sidDomain(*sid), uint32_t(*newPrimary)));
        if (!group ||
            std::find(group->members.begin(), group->members.end(), id) == group->members.end())
            return unwilling("00000529", "the account is not a member of that group");
        ObjId newId = group->id;
        Object const* oldGroup =
            st.bySid(sidWithRid(sidDomain(*sid), uint32_t(original.integer("primaryGroupID"))));
        ObjId oldId = oldGroup ? oldGroup->id : 0;
        // The account's link moves from the new primary group to the old one. If the old group
        // cannot be found, oldId is 0 and nothing is appended.
        std::erase(txn.edit(newId).members, id);
        if (oldId) txn.edit(oldId).members.push_back(id);
    }

    // whenChanged is stamped once per request, after all rules passed.
    work.attrs.set("whenChanged", {generalizedTime(now())});
    txn.edit(id) = std::move(work);
    // A changed descriptor is pushed down to descendants in the same transaction.
    if (descriptorChanged) propagateInheritance(st, txn, id);
    // Runs whenever membership or the primary group may have changed, in the same transaction.
    if (membersChanged || newPrimary) protectPrivileged(st, txn, {id});
    std::string error;
    if (!txn.commit(error)) return commitFailed(error);
    return Result::success();
}

} // namespace embedded
