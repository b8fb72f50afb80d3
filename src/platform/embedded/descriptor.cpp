#include "platform/embedded/descriptor.h"

#include "platform/embedded/ids.h"

#include <algorithm>

namespace embedded {

namespace {

uint16_t get16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t get32(std::string_view b, size_t at) {
    return uint32_t(get16(b, at)) | uint32_t(get16(b, at + 2)) << 16;
}
void put16(std::string& b, uint16_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8);
}
void put32(std::string& b, uint32_t v) {
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}

bool isObjectAce(uint8_t type) {
    return type >= 5 && type <= 8;
}

std::optional<std::string> sidAt(std::string_view b, size_t at) {
    if (at + 8 > b.size()) return std::nullopt;
    size_t len = 8 + 4 * size_t(uint8_t(b[at + 1]));
    if (at + len > b.size()) return std::nullopt;
    std::string sid(b.substr(at, len));
    if (!isSid(sid)) return std::nullopt;
    return sid;
}

std::optional<Acl> aclAt(std::string_view b, size_t at) {
    if (at + 8 > b.size()) return std::nullopt;
    size_t size = get16(b, at + 2), count = get16(b, at + 4);
    if (size < 8 || at + size > b.size()) return std::nullopt;
    std::string_view acl = b.substr(at, size);
    Acl out;
    size_t p = 8;
    for (size_t i = 0; i < count; ++i) {
        if (p + 8 > acl.size()) return std::nullopt;
        Ace ace;
        ace.type = uint8_t(acl[p]);
        ace.flags = uint8_t(acl[p + 1]);
        size_t aceSize = get16(acl, p + 2);
        if (aceSize < 8 || p + aceSize > acl.size()) return std::nullopt;
        std::string_view body = acl.substr(p, aceSize);
        ace.mask = get32(body, 4);
        size_t q = 8;
        if (isObjectAce(ace.type)) {
            if (q + 4 > body.size()) return std::nullopt;
            uint32_t present = get32(body, q);
            q += 4;
            if (present & 1) {
                if (q + 16 > body.size()) return std::nullopt;
                ace.objectType = std::string(body.substr(q, 16));
                q += 16;
            }
            if (present & 2) {
                if (q + 16 > body.size()) return std::nullopt;
                ace.inheritedObjectType = std::string(body.substr(q, 16));
                q += 16;
            }
        } else if (ace.type > 3 && ace.type != 0x11) {
            return std::nullopt; // an entry type the directory does not know
        }
        auto sid = sidAt(body, q);
        if (!sid) return std::nullopt;
        ace.sid = std::move(*sid);
        out.aces.push_back(std::move(ace));
        p += aceSize;
    }
    return out;
}

void appendAcl(std::string& b, Acl const& acl) {
    std::string body;
    bool objects = false;
    for (Ace const& ace : acl.aces) {
        std::string e;
        e += char(ace.type);
        e += char(ace.flags);
        put16(e, 0);
        put32(e, ace.mask);
        if (isObjectAce(ace.type)) {
            objects = true;
            put32(e,
                  (ace.objectType.empty() ? 0u : 1u) | (ace.inheritedObjectType.empty() ? 0u : 2u));
            e += ace.objectType;
            e += ace.inheritedObjectType;
        }
        e += ace.sid;
        e[2] = char(e.size() & 0xFF);
        e[3] = char(e.size() >> 8);
        body += e;
    }
    b += char(objects ? 4 : 2);
    b += char(0);
    put16(b, uint16_t(8 + body.size()));
    put16(b, uint16_t(acl.aces.size()));
    put16(b, 0);
    b += body;
}

bool applies(Ace const& ace, std::vector<std::string> const& sids) {
    return std::find(sids.begin(), sids.end(), ace.sid) != sids.end();
}

std::vector<Ace> inheritedFrom(SecurityDescriptor const& parent, std::string_view childClass) {
    std::vector<Ace> out;
    if (!parent.dacl) return out;
    for (Ace const& p : parent.dacl->aces) {
        if (!(p.flags & kAceContainerInherit)) continue;
        Ace c = p;
        c.flags = uint8_t((p.flags & ~kAceInheritOnly) | kAceInherited);
        if (p.flags & kAceNoPropagate)
            c.flags &= uint8_t(~(kAceContainerInherit | kAceObjectInherit | kAceNoPropagate));
        else if (!p.inheritedObjectType.empty() && p.inheritedObjectType != childClass)
            c.flags |= kAceInheritOnly; // kept only to pass on to grandchildren
        if (p.flags & kAceNoPropagate && !p.inheritedObjectType.empty() &&
            p.inheritedObjectType != childClass)
            continue;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

std::optional<SecurityDescriptor> parseDescriptor(std::string_view b) {
    if (b.size() < 20 || b[0] != 1) return std::nullopt;
    SecurityDescriptor sd;
    sd.control = get16(b, 2);
    if (!(sd.control & kSeSelfRelative)) return std::nullopt;
    uint32_t owner = get32(b, 4), group = get32(b, 8), sacl = get32(b, 12), dacl = get32(b, 16);
    if (owner) {
        auto s = sidAt(b, owner);
        if (!s) return std::nullopt;
        sd.owner = *s;
    }
    if (group) {
        auto s = sidAt(b, group);
        if (!s) return std::nullopt;
        sd.group = *s;
    }
    if (sacl && (sd.control & kSeSaclPresent)) {
        sd.sacl = aclAt(b, sacl);
        if (!sd.sacl) return std::nullopt;
    }
    if (dacl && (sd.control & kSeDaclPresent)) {
        sd.dacl = aclAt(b, dacl);
        if (!sd.dacl) return std::nullopt;
    }
    return sd;
}

std::string formatDescriptor(SecurityDescriptor const& sd) {
    std::string b;
    uint16_t control = uint16_t(sd.control | kSeSelfRelative);
    control = uint16_t(sd.dacl ? control | kSeDaclPresent : control & ~kSeDaclPresent);
    control = uint16_t(sd.sacl ? control | kSeSaclPresent : control & ~kSeSaclPresent);
    b += char(1);
    b += char(0);
    put16(b, control);
    b.append(16, '\0');
    auto setOffset = [&](size_t field) {
        uint32_t off = uint32_t(b.size());
        for (int i = 0; i < 4; ++i)
            b[field + i] = char(off >> (8 * i));
    };
    // the layout AD uses: header, SACL, DACL, owner, group
    if (sd.sacl) setOffset(12), appendAcl(b, *sd.sacl);
    if (sd.dacl) setOffset(16), appendAcl(b, *sd.dacl);
    if (!sd.owner.empty()) setOffset(4), b += sd.owner;
    if (!sd.group.empty()) setOffset(8), b += sd.group;
    return b;
}

SecurityDescriptor inheritDescriptor(SecurityDescriptor const& parent,
                                     SecurityDescriptor const& explicitPart,
                                     std::string_view childClassGuid) {
    SecurityDescriptor sd = explicitPart;
    if (!sd.dacl) sd.dacl = Acl{};
    reapplyInheritance(sd, &parent, childClassGuid);
    return sd;
}

void reapplyInheritance(SecurityDescriptor& sd, SecurityDescriptor const* parent,
                        std::string_view classGuid) {
    if (!sd.dacl) return;
    auto& aces = sd.dacl->aces;
    std::erase_if(aces, [](Ace const& a) { return (a.flags & kAceInherited) != 0; });
    if (parent && !(sd.control & kSeDaclProtected)) {
        auto inherited = inheritedFrom(*parent, classGuid);
        aces.insert(aces.end(), inherited.begin(), inherited.end());
    }
    sd.control |= kSeDaclAutoInherited;
}

bool accessAllowed(SecurityDescriptor const& sd, std::vector<std::string> const& sids,
                   uint32_t wanted, std::string_view objectType) {
    if (!sd.dacl) return true; // no DACL: everyone has every right
    uint32_t granted = 0;
    for (Ace const& ace : sd.dacl->aces) {
        if (ace.flags & kAceInheritOnly) continue;
        if (!applies(ace, sids)) continue;
        if (isObjectAce(ace.type) && !ace.objectType.empty() && ace.objectType != objectType)
            continue;
        uint32_t mask = (ace.mask & kGenericAll) ? kFullControl : ace.mask;
        if (ace.type == kAceDenied || ace.type == kAceDeniedObject) {
            if (mask & wanted & ~granted) return false;
        } else if (ace.type == kAceAllowed || ace.type == kAceAllowedObject) {
            granted |= mask & wanted;
            if (granted == wanted) return true;
        }
    }
    return false;
}

} // namespace embedded
