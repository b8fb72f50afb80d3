// IADsGroup, IADsMembers and IADsUser of the LDAP object.
#include "platform/ads/dnutil.h"
#include "platform/ads/enumerator.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/object.h"
#include "platform/ads/ranged.h"
#include "platform/ads/syntax.h"
#include "platform/security/sid.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

namespace ads {
namespace {

// accountExpires holds either this largest 64-bit value or 0 for an account with no end date, and
// get_AccountExpirationDate maps both to the same date.
constexpr std::int64_t kNeverExpires = 0x7FFFFFFFFFFFFFFFLL;
// These are the bits of userAccountControl tested and set below; every other bit passes through
// untouched.
constexpr std::int32_t UF_ACCOUNTDISABLE = 0x2;
constexpr std::int32_t UF_DONT_EXPIRE_PASSWD = 0x10000;

// unicodePwd takes the password in double quotes, UTF-16LE.
std::string passwordValue(std::u16string const& password) {
    // The quotes are encoded along with the password. Each UTF-16 unit is written low byte first,
    // so u"A" yields the six bytes 22 00 41 00 22 00.
    std::u16string quoted = u"\"" + password + u"\"";
    std::string bytes;
    for (char16_t c : quoted) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

// This is the member collection of one group, returned by LdapObject::Members. It keeps the
// group's DN and binding and rereads the group's member attribute on each count or enumeration, so
// it reflects the directory at call time rather than a snapshot.
class MembersObject : public IADsMembers, public std::enable_shared_from_this<MembersObject> {
public:
    MembersObject(AdsPath prefix, Binding binding, std::string groupDn)
        : m_prefix(std::move(prefix)), m_binding(std::move(binding)), m_group(std::move(groupDn)) {}

    // Only the three interfaces listed are served; out is cleared first so that a refused IID
    // leaves it empty.
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsMembers)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsMembers>(shared_from_this());
        return S_OK;
    }
    // The count comes from a fresh read; on a failed read out is 0 and the error is returned with
    // it.
    HRESULT get_Count(LONG& out) override {
        std::vector<std::string> dns;
        HRESULT hr = read(dns);
        out = static_cast<LONG>(dns.size());
        return hr;
    }
    HRESULT get__NewEnum(ComPtr<IUnknown>& out) override {
        // Capturing self keeps this collection alive for as long as the enumerator holds the
        // lambda, even after the caller drops its own reference.
        auto self = shared_from_this();
        auto e = std::make_shared<VariantEnum>([self](std::vector<Variant>& items) {
            std::vector<std::string> dns;
            // The read happens inside the callback, so its failure is returned from there;
            // get__NewEnum itself always succeeds.
            HRESULT hr = self->read(dns);
            if (hr < 0) return hr;
            // Members bind lazily: each reads itself whole when first asked.
            for (auto const& dn : dns) {
                auto m = LdapObject::FromMemberDn(self->m_prefix, self->m_binding, dn);
                items.emplace_back(
                    std::static_pointer_cast<IDispatch>(std::static_pointer_cast<IADs>(m)));
            }
            return S_OK;
        });
        out = std::static_pointer_cast<IEnumVARIANT>(e);
        return S_OK;
    }

private:
    // No range is asked for here, so ReadEntry's range completion returns the attribute under the
    // plain name member with every value. A group with no members leaves dns untouched.
    HRESULT read(std::vector<std::string>& dns) {
        std::optional<dirsvc::Entry> e;
        dirsvc::Result r = ReadEntry(m_binding, m_group, {"member"}, std::nullopt, e);
        if (!r.ok()) return RecordResult(r);
        if (auto a = e->find("member")) dns = a->values;
        return S_OK;
    }
    AdsPath m_prefix;
    Binding m_binding;
    std::string m_group;
};

} // namespace

// The DN a member path names ("<SID=...>" / "<GUID=...>" kept: the directory resolves them,
// and a foreign SID becomes a foreign security principal there).
HRESULT LdapObject::memberDn(std::u16string const& memberPath, std::string& dn) {
    // Only paths that parse to the DN kind are accepted; anything else, including an unparsable
    // path, fails with E_ADS_BAD_PATHNAME and is recorded.
    auto p = ParseAdsPath(memberPath);
    if (!p || p->kind != AdsPath::Kind::Dn)
        return RecordFailure(E_ADS_BAD_PATHNAME, "not a member path: " + WideToAnsi(memberPath));
    dn = p->dn;
    return S_OK;
}

HRESULT LdapObject::Members(ComPtr<IADsMembers>& out) {
    // The collection holds copies of this object's path, binding and DN, not the object itself.
    out = std::make_shared<MembersObject>(m_path, m_binding, m_dn);
    return S_OK;
}

HRESULT LdapObject::IsMember(std::u16string const& memberPath, BOOL& out) {
    out = FALSE;
    std::string dn;
    HRESULT hr = memberDn(memberPath, dn);
    if (hr < 0) return hr;
    std::string fspRdn; // a foreign principal is named by its SID
    if (dn.rfind("<SID=", 0) == 0) {
        // A SID stands for the object holding it in the group's own domain (a foreign
        // principal there, for a SID of another forest) before any other.
        auto sid = sec::Sid::fromHex(dn.substr(5, dn.size() - 6));
        // fspRdn lets the member loop match a foreign-principal entry by its CN, the SID's string
        // form, even when the search finds nothing.
        if (sid) fspRdn = "CN=" + sid->toString();
        std::vector<BYTE> bytes = sid ? sid->bytes() : std::vector<BYTE>{};
        dirsvc::SearchRequest req;
        req.base = domainDnOf();
        req.filter =
            "(objectSid=" + EscapeFilterBytes(std::string(bytes.begin(), bytes.end())) + ")";
        req.attributes = {"distinguishedName"};
        dirsvc::SearchResult res;
        dirsvc::Result r = m_binding.search(req, res);
        if (!r.ok()) return RecordResult(r);
        // A hit replaces the extended form with the object's plain DN; with no hit, dn keeps its
        // <SID=...> form for the next step.
        if (!res.entries.empty()) dn = res.entries.front().dn;
    }
    if (dn.front() == '<') {
        // Compare by the DN the directory resolves the extended form to.
        std::optional<dirsvc::Entry> e;
        dirsvc::Result r = ReadEntry(m_binding, dn, {"distinguishedName"}, std::nullopt, e);
        // A missing object is not an error here: dn keeps its extended form and simply matches no
        // member value.
        if (!r.ok() && r.code != dirsvc::LdapNoSuchObject) return RecordResult(r);
        if (r.ok()) dn = e->dn;
    }
    std::optional<dirsvc::Entry> e;
    // The group's full member list, with ranges completed by ReadEntry, is scanned, and whole DNs
    // are compared case-insensitively.
    dirsvc::Result r = ReadEntry(m_binding, m_dn, {"member"}, std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    // A value also counts when its first RDN is CN=<the SID's string> and it sits under a
    // CN=ForeignSecurityPrincipals container; the lowercase copy lets the container name match in
    // any case.
    if (auto a = e->find("member"))
        for (auto const& v : a->values)
            if (AsciiIEquals(v, dn) ||
                (!fspRdn.empty() && AsciiIEquals(FirstRdn(v), fspRdn) &&
                 AsciiLowerCopy(v).find(",cn=foreignsecurityprincipals,") != std::string::npos))
                out = TRUE;
    return S_OK;
}

HRESULT LdapObject::Add(std::u16string const& memberPath) {
    std::string dn;
    HRESULT hr = memberDn(memberPath, dn);
    if (hr < 0) return hr;
    // A plain modify: the callers branch on "already a member" (0x80071392) themselves.
    dirsvc::ModifyRequest req;
    // The member DN may still be in <SID=...> or <GUID=...> form and is sent as is.
    req.dn = m_dn;
    req.mods.push_back({dirsvc::ModOp::Add, "member", {dn}});
    dirsvc::Result r = m_binding.modify(req);
    return r.ok() ? S_OK : RecordResult(r);
}

HRESULT LdapObject::Remove(std::u16string const& memberPath) {
    std::string dn;
    HRESULT hr = memberDn(memberPath, dn);
    if (hr < 0) return hr;
    dirsvc::ModifyRequest req;
    req.dn = m_dn;
    // Deleting one value removes only that member; any server error, such as for a DN that is not
    // a member, passes through RecordResult.
    req.mods.push_back({dirsvc::ModOp::Delete, "member", {dn}});
    dirsvc::Result r = m_binding.modify(req);
    return r.ok() ? S_OK : RecordResult(r);
}

// ---- IADsUser ------------------------------------------------------------------------------

HRESULT LdapObject::SetPassword(std::u16string const& newPassword) {
    // This is refused while m_new is set, because the object has no entry in the directory to
    // modify.
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the user has not been created");
    dirsvc::ModifyRequest req;
    req.dn = m_dn;
    // A single Replace sets the password without needing the old one.
    req.mods.push_back({dirsvc::ModOp::Replace, "unicodePwd", {passwordValue(newPassword)}});
    dirsvc::Result r = m_binding.modify(req);
    return r.ok() ? S_OK : RecordResult(r);
}

HRESULT LdapObject::ChangePassword(std::u16string const& oldPassword,
                                   std::u16string const& newPassword) {
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the user has not been created");
    dirsvc::ModifyRequest req;
    req.dn = m_dn;
    // The Delete of the old value and the Add of the new one travel in one modify request, so the
    // server checks the old password and sets the new one together.
    req.mods.push_back({dirsvc::ModOp::Delete, "unicodePwd", {passwordValue(oldPassword)}});
    req.mods.push_back({dirsvc::ModOp::Add, "unicodePwd", {passwordValue(newPassword)}});
    dirsvc::Result r = m_binding.modify(req);
    return r.ok() ? S_OK : RecordResult(r);
}

// Reads the first value of the attribute through getValues and parses it as a signed 64-bit
// decimal. Text that std::stoll cannot parse, or that overflows, becomes
// E_ADS_CANT_CONVERT_DATATYPE.
HRESULT LdapObject::readInt(char const* name, std::int64_t& out) {
    ADSTYPE type;
    std::vector<std::string> values;
    HRESULT hr = getValues(name, type, values);
    if (hr < 0) return hr;
    try {
        out = std::stoll(values.front());
    } catch (...) {
        return RecordFailure(E_ADS_CANT_CONVERT_DATATYPE, std::string(name) + " is not a number");
    }
    return S_OK;
}

HRESULT LdapObject::get_AccountDisabled(BOOL& out) {
    std::int64_t uac = 0;
    HRESULT hr = readInt("userAccountControl", uac);
    if (hr < 0) return hr;
    out = (uac & UF_ACCOUNTDISABLE) ? TRUE : FALSE;
    return S_OK;
}

HRESULT LdapObject::put_AccountDisabled(BOOL value) {
    std::int64_t uac = 0;
    HRESULT hr = readInt("userAccountControl", uac);
    if (hr < 0) return hr;
    // Only the low 32 bits are kept because the flags are written back as a 32-bit value. With uac
    // = 0x200, value TRUE gives 0x202 and FALSE gives 0x200.
    std::int32_t flags = static_cast<std::int32_t>(uac);
    flags = value ? (flags | UF_ACCOUNTDISABLE) : (flags & ~UF_ACCOUNTDISABLE);
    return Put(u"userAccountControl", Variant(flags));
}

HRESULT LdapObject::get_AccountExpirationDate(DATE& out) {
    std::int64_t v = 0;
    HRESULT hr = readInt("accountExpires", v);
    if (hr < 0) return hr;
    // "Never" reads as the original's not-set date, 1970-01-01.
    out = FileTimeToVariantDate((v == 0 || v == kNeverExpires) ? kFileTime1970 : v);
    return S_OK;
}

HRESULT LdapObject::get_PasswordExpirationDate(DATE& out) {
    std::int64_t lastSet = 0, uac = 0;
    HRESULT hr = readInt("pwdLastSet", lastSet);
    if (hr < 0) return hr;
    // A failed userAccountControl read is ignored and falls through to the age calculation; only a
    // readable don't-expire bit short-circuits to the 1970 date.
    if (readInt("userAccountControl", uac) >= 0 && (uac & UF_DONT_EXPIRE_PASSWD)) {
        out = FileTimeToVariantDate(kFileTime1970);
        return S_OK;
    }
    // The domain's maximum age: a negative interval; 0 or the minimum means "never".
    std::optional<dirsvc::Entry> head;
    // maxPwdAge lives on the domain head object, not on the user, so a second read is needed.
    dirsvc::Result r = ReadEntry(m_binding, domainDnOf(), {"maxPwdAge"}, std::nullopt, head);
    if (!r.ok()) return RecordResult(r);
    std::int64_t maxAge = 0;
    if (auto a = head->find("maxPwdAge"); a && !a->values.empty()) {
        try {
            maxAge = std::stoll(a->values.front());
        } catch (...) {
            // An unparsable maxPwdAge is treated like 0, which means the password never expires.
            maxAge = 0;
        }
    }
    if (maxAge == 0 || maxAge == INT64_MIN) {
        out = FileTimeToVariantDate(kFileTime1970);
        return S_OK;
    }
    // Subtracting the negative age adds it: with pwdLastSet = T and maxPwdAge = -36288000000000
    // (42 days in 100 ns units), the result is T plus 42 days.
    out = FileTimeToVariantDate(lastSet - maxAge);
    return S_OK;
}

} // namespace ads
