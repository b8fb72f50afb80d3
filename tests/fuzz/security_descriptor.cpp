// Fuzzes the self-relative security descriptor parser, and with every descriptor it accepts:
// serialize -> parse gives the same descriptor and the same bytes again; SDDL -> parse gives
// the same meaning; the access check and inheritance run on it without fault.
#include "platform/security/security.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace sec;

namespace {
void check(bool ok) {
    if (!ok) __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    std::span<BYTE const> bytes(data, size);
    DWORD err = 0;
    auto sd = SecurityDescriptor::parse(bytes, &err);
    (void)IsValidSecurityDescriptor(bytes);
    (void)GetSecurityDescriptorLength(bytes);
    if (!sd) {
        check(err == ERROR_INVALID_SECURITY_DESCR || err == ERROR_INVALID_SID ||
              err == ERROR_INVALID_ACL);
        return 0;
    }

    auto out = sd->serialize();
    auto again = SecurityDescriptor::parse(out);
    check(again.has_value());
    check(*again == *sd);
    check(again->serialize() == out);

    DomainContext ctx{Sid(5, {21, 1, 2, 3}), u"CORP", std::nullopt, u""};
    if (auto text = ToSddl(*sd, ctx)) {
        auto back = FromSddl(*text, ctx);
        check(back.has_value());
        // SDDL drops the part order, RM control, the lists' revision and slack, and the
        // control bits it has no letters for; everything else must survive.
        constexpr SECURITY_DESCRIPTOR_CONTROL dacl =
            SE_DACL_PROTECTED | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PRESENT;
        constexpr SECURITY_DESCRIPTOR_CONTROL sacl =
            SE_SACL_PROTECTED | SE_SACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERITED | SE_SACL_PRESENT;
        if (sd->daclPresent()) check((back->control & dacl) == (sd->control & dacl));
        if (sd->sacl || (sd->control & SE_SACL_PRESENT))
            check((back->control & sacl) == (sd->control & sacl));
        back->control = sd->control;
        back->layout = sd->layout;
        back->rmControl = sd->rmControl;
        if (back->dacl && sd->dacl) {
            back->dacl->revision = sd->dacl->revision;
            back->dacl->slack = sd->dacl->slack;
        }
        if (back->sacl && sd->sacl) {
            back->sacl->revision = sd->sacl->revision;
            back->sacl->slack = sd->sacl->slack;
        }
        check(back->sameAs(*sd));
    }

    AccessToken token{Sid(5, {21, 1, 2, 3, 1105}), {Sid(5, {11}), Sid(1, {0})}};
    if (sd->owner) token.groups.push_back(*sd->owner);
    (void)AccessCheck(token, *sd, MAXIMUM_ALLOWED, schema::kClassUser, Sid(5, {21, 1, 2, 3, 7}));
    auto types = ObjectTypesForProperty(schema::kClassGroup, schema::kAttrMember);
    (void)AccessCheck(token, *sd, ADS_RIGHT_DS_WRITE_PROP, types);
    auto child =
        InheritSecurityDescriptor(&*sd, schema::kClassGroup, &*sd, Sid(5, {18}), Sid(5, {18}));
    bool fits = (!child.dacl || child.dacl->size() <= 0xFFFF) &&
                (!child.sacl || child.sacl->size() <= 0xFFFF);
    if (fits) check(SecurityDescriptor::parse(child.serialize()).has_value());
    (void)IsCanonicalAcl(sd->dacl ? *sd->dacl : Acl{});
    return 0;
}
