/*
 * Builds the security descriptor of a new or rewritten directory object. InheritSecurityDescriptor
 * settles owner and group first. Then, for the DACL and for the SACL, it joins the source
 * descriptor's entries (passed through explicitAcl) with the parent's inheritable entries (from
 * ComputeInheritedAcl). Both helpers use effective and effectiveOnly to turn CREATOR OWNER,
 * CREATOR GROUP and generic-right entries into copies that take effect, and each list ends with
 * its revision recomputed.
 */
#include "platform/security/inherit.h"

#include "platform/security/wellknown.h"

#include <algorithm>

namespace sec {
namespace {

constexpr BYTE kInheritBits = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
constexpr ACCESS_MASK kGenericBits = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;

// An entry needs a separate effective copy when it cannot apply literally on the object, either
// because it names a creator placeholder SID or because it holds any GENERIC_* bit.
bool needsSplit(Ace const& a) {
    return a.sid == wk::CreatorOwner || a.sid == wk::CreatorGroup || (a.accessMask & kGenericBits);
}

// The copy that takes effect on the object: the creator SIDs replaced, generic rights mapped.
Ace effective(Ace a, Sid const& owner, Sid const& group) {
    if (a.sid == wk::CreatorOwner)
        a.sid = owner;
    else if (a.sid == wk::CreatorGroup)
        a.sid = group;
    a.accessMask = MapGenericMask(a.accessMask);
    return a;
}

// Audit flags and the like: the flags that are not about inheritance.
BYTE otherFlags(BYTE f) {
    // Every copy written out is passed through this, so its inheritance flags come only from the
    // case its caller chose, never from the source entry.
    return f & BYTE(~VALID_INHERIT_FLAGS);
}

// An inherited copy that takes effect here and goes no further: its inherited object type has
// served its purpose and is dropped, and an object entry left without any object type becomes
// the plain type (the DC turns (OA;CIIO;RP;;<user class>;CO) into (A;ID;RP;;<owner>) on a user).
Ace effectiveOnly(Ace a) {
    a.inheritedObjectType.reset();
    // Only an object entry left with neither GUID changes type. One that still has objectType
    // keeps the object layout.
    if (a.isObjectAce() && !a.objectType) {
        switch (a.aceType) {
        case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
            a.aceType = ACCESS_ALLOWED_ACE_TYPE;
            break;
        case ACCESS_DENIED_OBJECT_ACE_TYPE:
            a.aceType = ACCESS_DENIED_ACE_TYPE;
            break;
        case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
            a.aceType = SYSTEM_AUDIT_ACE_TYPE;
            break;
        case SYSTEM_ALARM_OBJECT_ACE_TYPE:
            a.aceType = SYSTEM_ALARM_ACE_TYPE;
            break;
        default:
            break; // callback forms keep their layout
        }
    }
    return a;
}

void fixRevision(Acl& acl) {
    // Resetting first lets Acl::fixRevision raise the revision only when an object entry is
    // present, so a list of plain entries gets ACL_REVISION even if its source was revision 4.
    acl.revision = ACL_REVISION;
    acl.fixRevision();
}

Acl explicitAcl(Acl const& source, Sid const& owner, Sid const& group) {
    Acl out;
    for (auto const& a : source.aces) {
        // Inherited entries of the source are dropped here; the parent supplies them again through
        // ComputeInheritedAcl.
        if (a.aceFlags & INHERITED_ACE) continue;
        // Opaque entries, inherit-only entries and entries that apply literally are copied
        // unchanged, flags included.
        if (!a.hasKnownLayout() || a.isInheritOnly() || !needsSplit(a)) {
            out.aces.push_back(a);
            continue;
        }
        // Example: (A;CI;GA;;;CO) with owner X yields (A;CIIO;GA;;;CO) for the children, followed
        // by an entry for X with the mapped rights and no inheritance flags.
        if (a.aceFlags & kInheritBits) {
            Ace io = a;
            io.aceFlags |= INHERIT_ONLY_ACE;
            out.aces.push_back(io);
            Ace e = effective(a, owner, group); // keeps its inherited object type, as the DC does
            e.aceFlags = otherFlags(a.aceFlags);
            out.aces.push_back(e);
        } else {
            out.aces.push_back(effective(a, owner, group));
        }
    }
    fixRevision(out);
    return out;
}

} // namespace

Acl ComputeInheritedAcl(Acl const& parent, std::span<Guid const> classes, bool isContainer,
                        Sid const& owner, Sid const& group) {
    Acl out;
    for (auto const& a : parent.aces) {
        // Entries kept opaque in extra are never inherited, since their object types are not
        // available.
        if (!a.hasKnownLayout()) continue;
        BYTE f = a.aceFlags;
        // A container receives entries carrying either inherit bit. A leaf receives only those
        // with OBJECT_INHERIT_ACE, because CONTAINER_INHERIT_ACE alone never reaches it.
        if (isContainer ? !(f & kInheritBits) : !(f & OBJECT_INHERIT_ACE)) continue;
        bool typeMatch =
            !a.inheritedObjectType ||
            std::find(classes.begin(), classes.end(), *a.inheritedObjectType) != classes.end();
        // On a leaf, an OBJECT_INHERIT_ACE entry applies whenever its type matches. On a container
        // it applies only with CONTAINER_INHERIT_ACE, so an OI-only entry stays inherit-only
        // there.
        bool applies = typeMatch && (isContainer ? (f & CONTAINER_INHERIT_ACE) != 0 : true);
        bool propagates = isContainer && !(f & NO_PROPAGATE_INHERIT_ACE);
        // Example: an entry with NO_PROPAGATE_INHERIT_ACE whose inherited object type names
        // another class neither applies nor propagates, so it is dropped.
        if (!applies && !propagates) continue;
        BYTE keep = otherFlags(f) | INHERITED_ACE;
        if (applies && !propagates) {
            Ace e = effectiveOnly(needsSplit(a) ? effective(a, owner, group) : a);
            e.aceFlags = keep;
            out.aces.push_back(e);
        } else if (applies && needsSplit(a)) {
            Ace e = effectiveOnly(effective(a, owner, group));
            e.aceFlags = keep;
            out.aces.push_back(e);
            Ace io = a;
            io.aceFlags = keep | (f & kInheritBits) | INHERIT_ONLY_ACE;
            out.aces.push_back(io);
        } else if (applies) {
            Ace c = a;
            c.aceFlags = keep | (f & kInheritBits);
            out.aces.push_back(c);
        } else {
            Ace io = a;
            io.aceFlags = keep | (f & kInheritBits) | INHERIT_ONLY_ACE;
            out.aces.push_back(io);
        }
    }
    fixRevision(out);
    return out;
}

SecurityDescriptor InheritSecurityDescriptor(SecurityDescriptor const* parentSd,
                                             Guid const& childClass,
                                             SecurityDescriptor const* defaultSd,
                                             Sid const& defaultOwner, Sid const& defaultGroup,
                                             InheritOptions const& options) {
    // A null creator pointer stands for "no creator descriptor" in every choice below.
    SecurityDescriptor const* creator = options.creatorSd ? &*options.creatorSd : nullptr;
    SecurityDescriptor sd;
    sd.layout = options.layout;
    sd.control = SE_SELF_RELATIVE;

    // Owner and group must be settled before build runs, because explicitAcl and
    // ComputeInheritedAcl dereference sd.owner and sd.group.
    if (creator && creator->owner)
        sd.owner = creator->owner;
    else if (defaultSd && defaultSd->owner)
        sd.owner = defaultSd->owner;
    else
        sd.owner = defaultOwner, sd.control |= SE_OWNER_DEFAULTED;
    if (creator && creator->group)
        sd.group = creator->group;
    else if (defaultSd && defaultSd->group)
        sd.group = defaultSd->group;
    else
        sd.group = defaultGroup, sd.control |= SE_GROUP_DEFAULTED;

    std::vector<Guid> classes{childClass};
    classes.insert(classes.end(), options.moreClasses.begin(), options.moreClasses.end());

    auto build = [&](bool dacl) {
        // A pointer to member lets one lambda handle both dacl and sacl, each with its matching
        // control bits.
        auto const member = dacl ? &SecurityDescriptor::dacl : &SecurityDescriptor::sacl;
        SECURITY_DESCRIPTOR_CONTROL prot = dacl ? SE_DACL_PROTECTED : SE_SACL_PROTECTED;
        SECURITY_DESCRIPTOR_CONTROL autoInh =
            dacl ? SE_DACL_AUTO_INHERITED : SE_SACL_AUTO_INHERITED;
        SecurityDescriptor const* source = nullptr;
        // The source list comes whole from one descriptor: the creator's if it has this list,
        // otherwise the default's. The two are never merged.
        if (creator && (creator->*member))
            source = creator;
        else if (defaultSd && (defaultSd->*member))
            source = defaultSd;
        // Protection follows the descriptor the list came from, so a protected default DACL also
        // blocks inheritance when the creator gave none.
        bool isProtected = source && (source->control & prot);
        // A parent with SE_DACL_PRESENT but no list (the NULL DACL) counts as having no list here.
        Acl const* parentAcl = parentSd && (parentSd->*member) ? &*(parentSd->*member) : nullptr;
        // Nothing gives a DACL: an empty one (only the owner's implicit rights), never the
        // "no DACL" that would let everyone do everything. No SACL is simply none.
        if (!source && !parentAcl && !dacl) return;
        Acl acl;
        if (source) acl = explicitAcl(*(source->*member), *sd.owner, *sd.group);
        if (parentAcl && !isProtected) {
            Acl inh =
                ComputeInheritedAcl(*parentAcl, classes, options.isContainer, *sd.owner, *sd.group);
            acl.aces.insert(acl.aces.end(), inh.aces.begin(), inh.aces.end());
        }
        // The join may mix plain and object entries, so the revision is recomputed over the whole
        // list.
        fixRevision(acl);
        sd.*member = std::move(acl);
        // AUTO_INHERITED is set on every list built here, protected or not. The source's other
        // control bits are not carried over.
        sd.control |= (dacl ? SE_DACL_PRESENT : SE_SACL_PRESENT) | autoInh;
        if (isProtected) sd.control |= prot;
    };
    build(true);
    build(false);
    return sd;
}

} // namespace sec
