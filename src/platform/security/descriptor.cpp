/*
 * Reads and writes the self-relative binary form of security descriptors and ACLs, layer by layer.
 * SecurityDescriptor::parse reads the header offsets and hands each list to Acl::parse, which
 * hands each entry to Ace::parse. serialize and appendTo write the same layers back out. Unknown
 * ACE bodies, bytes after a SID and unused ACL space are kept so that output matches input size.
 * The canonical-order helpers classify entries into the usual deny, allow and inherited groups and
 * reorder a list into them.
 */
#include "platform/security/descriptor.h"

#include "platform/security/textutil.h"

#include <algorithm>

namespace sec {
namespace {

using detail::getLe16;
using detail::getLe32;

// The fixed sizes of an ACE header (type, flags, size) and an ACL header.
constexpr std::size_t kAceHeader = 4;
constexpr std::size_t kAclHeader = 8;

bool isObjectType(BYTE t) {
    switch (t) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
        return true;
    default:
        return false;
    }
}

// Types laid out as mask + SID (+ application data).
bool isBasicType(BYTE t) {
    switch (t) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case SYSTEM_AUDIT_ACE_TYPE:
    case SYSTEM_ALARM_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_ACE_TYPE:
    case SYSTEM_ALARM_CALLBACK_ACE_TYPE:
    case SYSTEM_MANDATORY_LABEL_ACE_TYPE:
    case SYSTEM_RESOURCE_ATTRIBUTE_ACE_TYPE:
    case SYSTEM_SCOPED_POLICY_ID_ACE_TYPE:
        return true;
    default:
        return false;
    }
}

} // namespace

// ---- Ace ----------------------------------------------------------------------------------

bool Ace::isObjectAce() const {
    return isObjectType(aceType);
}
bool Ace::hasKnownLayout() const {
    return isObjectType(aceType) || isBasicType(aceType);
}

DWORD Ace::objectFlags() const {
    return (objectType ? ACE_OBJECT_TYPE_PRESENT : 0) |
           (inheritedObjectType ? ACE_INHERITED_OBJECT_TYPE_PRESENT : 0);
}

// Example: a basic ACE with a 12-byte SID and no extra is 4+4+12=20 bytes. The object form with
// one GUID adds 4 flag bytes and 16, giving 40.
std::size_t Ace::size() const {
    if (!hasKnownLayout()) return kAceHeader + extra.size();
    std::size_t n = kAceHeader + 4 + sid.length() + extra.size();
    if (isObjectAce()) n += 4 + (objectType ? 16 : 0) + (inheritedObjectType ? 16 : 0);
    return n;
}

std::optional<Ace> Ace::parse(std::span<BYTE const> b) {
    if (b.size() < kAceHeader) return std::nullopt;
    std::size_t aceSize = getLe16(b.data() + 2);
    // The declared ACE size must cover its own header and stay inside the buffer. Every later read
    // is confined to that size.
    if (aceSize < kAceHeader || aceSize > b.size()) return std::nullopt;
    b = b.first(aceSize);
    Ace a;
    a.aceType = b[0];
    a.aceFlags = b[1];
    if (!a.hasKnownLayout()) {
        // An entry of unknown type keeps its whole body as opaque bytes, so it round-trips without
        // being understood.
        a.extra.assign(b.begin() + kAceHeader, b.end());
        return a;
    }
    std::size_t at = kAceHeader;
    if (b.size() < at + 4) return std::nullopt;
    a.accessMask = getLe32(b.data() + at);
    at += 4;
    if (a.isObjectAce()) {
        if (b.size() < at + 4) return std::nullopt;
        DWORD f = getLe32(b.data() + at);
        at += 4;
        // Unknown bits would not survive a round trip, and no writer sets them.
        if (f & ~DWORD(ACE_OBJECT_TYPE_PRESENT | ACE_INHERITED_OBJECT_TYPE_PRESENT))
            return std::nullopt;
        if (f & ACE_OBJECT_TYPE_PRESENT) {
            if (b.size() < at + 16) return std::nullopt;
            a.objectType = Guid::fromBytes16(b.data() + at);
            at += 16;
        }
        if (f & ACE_INHERITED_OBJECT_TYPE_PRESENT) {
            if (b.size() < at + 16) return std::nullopt;
            a.inheritedObjectType = Guid::fromBytes16(b.data() + at);
            at += 16;
        }
    }
    auto sid = Sid::readFrom(b.subspan(at));
    if (!sid) return std::nullopt;
    a.sid = *sid;
    at += sid->length();
    // Any bytes after the SID up to the declared size go into extra. This keeps size() equal to
    // the size read.
    a.extra.assign(b.begin() + static_cast<std::ptrdiff_t>(at), b.end());
    return a;
}

void Ace::appendTo(std::vector<BYTE>& out) const {
    out.push_back(aceType);
    out.push_back(aceFlags);
    // The size written is recomputed from the fields, not taken from a stored value.
    detail::putLe16(out, static_cast<std::uint16_t>(size()));
    if (hasKnownLayout()) {
        detail::putLe32(out, accessMask);
        if (isObjectAce()) {
            detail::putLe32(out, objectFlags());
            if (objectType)
                out.insert(out.end(), objectType->bytes().begin(), objectType->bytes().end());
            if (inheritedObjectType)
                out.insert(out.end(), inheritedObjectType->bytes().begin(),
                           inheritedObjectType->bytes().end());
        }
        sid.appendTo(out);
    }
    out.insert(out.end(), extra.begin(), extra.end());
}

// ---- Acl ----------------------------------------------------------------------------------

std::optional<Acl> Acl::parse(std::span<BYTE const> b) {
    if (b.size() < kAclHeader) return std::nullopt;
    Acl acl;
    acl.revision = b[0];
    // Only revisions from ACL_REVISION through ACL_REVISION_DS are accepted.
    if (acl.revision < ACL_REVISION || acl.revision > ACL_REVISION_DS) return std::nullopt;
    std::size_t aclSize = getLe16(b.data() + 2);
    std::size_t count = getLe16(b.data() + 4);
    if (aclSize < kAclHeader || aclSize > b.size()) return std::nullopt;
    b = b.first(aclSize);
    std::size_t at = kAclHeader;
    // Every ACE takes at least 4 bytes: a count that cannot fit is refused before any work.
    if (count > (aclSize - kAclHeader) / kAceHeader) return std::nullopt;
    acl.aces.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto ace = Ace::parse(b.subspan(at));
        if (!ace) return std::nullopt;
        // Each entry advances by its recomputed size, which equals its declared size because extra
        // absorbs leftover bytes.
        at += ace->size();
        acl.aces.push_back(std::move(*ace));
    }
    // Unused bytes after the last entry are remembered so size() and appendTo reproduce the
    // declared ACL size.
    acl.slack = static_cast<std::uint16_t>(aclSize - at);
    return acl;
}

std::size_t Acl::size() const {
    std::size_t n = kAclHeader + slack;
    for (auto const& a : aces)
        n += a.size();
    return n;
}

void Acl::appendTo(std::vector<BYTE>& out) const {
    out.push_back(revision);
    // The reserved byte after the revision and the final 16 bits are written as zero whatever was
    // read.
    out.push_back(0);
    detail::putLe16(out, static_cast<std::uint16_t>(size()));
    detail::putLe16(out, static_cast<std::uint16_t>(aces.size()));
    detail::putLe16(out, 0);
    for (auto const& a : aces)
        a.appendTo(out);
    out.insert(out.end(), slack, BYTE(0));
}

std::vector<BYTE> Acl::serialize() const {
    std::vector<BYTE> out;
    out.reserve(size());
    appendTo(out);
    return out;
}

// Raises the revision to ACL_REVISION_DS when any object entry is present. It never lowers it.
void Acl::fixRevision() {
    for (auto const& a : aces)
        if (a.isObjectAce()) revision = ACL_REVISION_DS;
}

// ---- SecurityDescriptor -------------------------------------------------------------------

std::optional<SecurityDescriptor> SecurityDescriptor::parse(std::span<BYTE const> b, DWORD* error) {
    auto fail = [&](DWORD code) -> std::optional<SecurityDescriptor> {
        if (error) *error = code;
        return std::nullopt;
    };
    // Failures set *error only when the caller passed a pointer.
    if (b.size() < SECURITY_DESCRIPTOR_MIN_LENGTH) return fail(ERROR_INVALID_SECURITY_DESCR);
    SecurityDescriptor sd;
    sd.revision = b[0];
    sd.rmControl = b[1];
    sd.control = getLe16(b.data() + 2);
    if (sd.revision != SECURITY_DESCRIPTOR_REVISION || !(sd.control & SE_SELF_RELATIVE))
        return fail(ERROR_INVALID_SECURITY_DESCR);
    std::uint32_t off[4] = {getLe32(b.data() + 4), getLe32(b.data() + 8), getLe32(b.data() + 12),
                            getLe32(b.data() + 16)};
    // off[] is indexed by SdPart: Owner, Group, Sacl, Dacl.
    for (auto o : off)
        if (o != 0 && (o < SECURITY_DESCRIPTOR_MIN_LENGTH || o >= b.size()))
            return fail(ERROR_INVALID_SECURITY_DESCR);
    if (off[0]) {
        auto s = Sid::readFrom(b.subspan(off[0]));
        if (!s) return fail(ERROR_INVALID_SID);
        sd.owner = *s;
    }
    if (off[1]) {
        auto s = Sid::readFrom(b.subspan(off[1]));
        if (!s) return fail(ERROR_INVALID_SID);
        sd.group = *s;
    }
    // A list is read only when its present bit is set, as Windows does; offset 0 with the bit
    // set is the NULL list.
    if (off[2] && (sd.control & SE_SACL_PRESENT)) {
        auto a = Acl::parse(b.subspan(off[2]));
        if (!a) return fail(ERROR_INVALID_ACL);
        sd.sacl = std::move(*a);
    } else {
        // Clearing the offset of an unread list makes the layout step below treat that list as
        // absent.
        off[2] = 0;
    }
    if (off[3] && (sd.control & SE_DACL_PRESENT)) {
        auto a = Acl::parse(b.subspan(off[3]));
        if (!a) return fail(ERROR_INVALID_ACL);
        // If the DACL_PRESENT bit is set but the offset is 0, dacl stays empty while control keeps
        // the bit. AccessCheck reads that empty dacl as a NULL DACL, and serialize keeps the bit.
        sd.dacl = std::move(*a);
    } else {
        off[3] = 0;
    }
    // Remember the order of the parts present; absent parts keep the default order after them.
    std::array<SdPart, 4> present{};
    std::size_t n = 0;
    for (int p = 0; p < 4; ++p)
        if (off[p]) present[n++] = static_cast<SdPart>(p);
    // Parts are sorted by their offset in the input. Stable order keeps equal offsets in Owner,
    // Group, Sacl, Dacl order.
    std::stable_sort(present.begin(), present.begin() + static_cast<std::ptrdiff_t>(n),
                     [&](SdPart x, SdPart y) { return off[int(x)] < off[int(y)]; });
    // Prefer a known writer's order when what was read fits it, so absent parts land where
    // that writer would put them if they are added later.
    auto fits = [&](std::array<SdPart, 4> const& known) {
        std::size_t j = 0;
        for (SdPart p : known)
            if (j < n && present[j] == p) ++j;
        return j == n;
    };
    if (fits(kWindowsLayout)) {
        sd.layout = kWindowsLayout;
    } else if (fits(kSambaLayout)) {
        sd.layout = kSambaLayout;
    } else {
        // When neither known order fits, the layout is the order read, followed by the absent
        // parts in kWindowsLayout order.
        std::size_t k = n;
        for (SdPart p : kWindowsLayout)
            if (!off[int(p)]) present[k++] = p;
        sd.layout = present;
    }
    return sd;
}

std::size_t SecurityDescriptor::size() const {
    std::size_t n = SECURITY_DESCRIPTOR_MIN_LENGTH;
    if (owner) n += owner->length();
    if (group) n += group->length();
    if (sacl) n += sacl->size();
    if (dacl) n += dacl->size();
    return n;
}

std::vector<BYTE> SecurityDescriptor::serialize() const {
    std::vector<BYTE> out;
    out.reserve(size());
    // The self-relative bit and the present bits of held lists are always set. Other control bits,
    // such as a parsed DACL_PRESENT with no DACL, are kept.
    SECURITY_DESCRIPTOR_CONTROL c = control | SE_SELF_RELATIVE;
    if (dacl) c |= SE_DACL_PRESENT;
    if (sacl) c |= SE_SACL_PRESENT;
    out.push_back(revision);
    out.push_back(rmControl);
    detail::putLe16(out, c);
    // The header is zero-filled first, so absent parts keep offset 0.
    out.resize(SECURITY_DESCRIPTOR_MIN_LENGTH, 0);
    for (SdPart p : layout) {
        auto at = static_cast<std::uint32_t>(out.size());
        switch (p) {
        case SdPart::Owner:
            // Here continue moves on to the next part without writing any offset.
            if (!owner) continue;
            detail::setLe32(out, 4, at);
            owner->appendTo(out);
            break;
        case SdPart::Group:
            if (!group) continue;
            detail::setLe32(out, 8, at);
            group->appendTo(out);
            break;
        case SdPart::Sacl:
            if (!sacl) continue;
            detail::setLe32(out, 12, at);
            sacl->appendTo(out);
            break;
        case SdPart::Dacl:
            if (!dacl) continue;
            detail::setLe32(out, 16, at);
            dacl->appendTo(out);
            break;
        }
    }
    return out;
}

// Setting a list also raises its revision if needed and marks it present in control.
void SecurityDescriptor::setDacl(Acl a) {
    a.fixRevision();
    dacl = std::move(a);
    control |= SE_DACL_PRESENT;
}

void SecurityDescriptor::setSacl(Acl a) {
    a.fixRevision();
    sacl = std::move(a);
    control |= SE_SACL_PRESENT;
}

bool SecurityDescriptor::sameAs(SecurityDescriptor const& o) const {
    auto norm = [](SecurityDescriptor const& s) {
        SECURITY_DESCRIPTOR_CONTROL c = s.control | SE_SELF_RELATIVE;
        if (s.dacl) c |= SE_DACL_PRESENT;
        if (s.sacl) c |= SE_SACL_PRESENT;
        return c;
    };
    // Control is compared as serialize would write it. The layout and the ACLs' unused space are
    // not compared, so descriptors that differ only in part order or padding count as the same.
    return revision == o.revision && rmControl == o.rmControl && norm(*this) == norm(o) &&
           owner == o.owner && group == o.group && dacl == o.dacl && sacl == o.sacl;
}

// ---- Canonical order ----------------------------------------------------------------------

int CanonicalGroup(BYTE aceType, BYTE aceFlags) {
    // An inherited entry lands in group 4 whatever its type, including audit entries. Other
    // entries not listed below get -1.
    if (aceFlags & INHERITED_ACE) return 4;
    switch (aceType) {
    case ACCESS_DENIED_ACE_TYPE:
        return 0;
    case ACCESS_DENIED_OBJECT_ACE_TYPE:
        return 1;
    case ACCESS_ALLOWED_ACE_TYPE:
        return 2;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
        return 3;
    default:
        return -1;
    }
}

namespace {
int canonicalGroup(Ace const& a) {
    return CanonicalGroup(a.aceType, a.aceFlags);
}
} // namespace

bool IsCanonicalAcl(Acl const& acl) {
    int last = 0;
    for (auto const& a : acl.aces) {
        int g = canonicalGroup(a);
        // The list is canonical if the groups never decrease and no entry falls outside them.
        if (g < 0 || g < last) return false;
        last = g;
    }
    return true;
}

Acl CanonicalizeAcl(Acl const& acl) {
    Acl out;
    out.revision = ACL_REVISION_DS;
    // Entries are copied group by group, keeping their relative order inside each group. Entries
    // of group -1 are not copied, and the output has no unused space.
    for (int g = 0; g <= 4; ++g)
        for (auto const& a : acl.aces)
            if (canonicalGroup(a) == g) out.aces.push_back(a);
    return out;
}

} // namespace sec
