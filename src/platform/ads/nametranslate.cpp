// IADsNameTranslate: finds the object a name in one format stands for (through the global
// catalog, or one domain) and renders it in every other format.
#include "platform/ads/nametranslate.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/forest.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/ranged.h"
#include "platform/ads/syntax.h"
#include "platform/security/guid.h"
#include "platform/security/sid.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

namespace ads {
namespace {

// Wraps a Win32 name-error code as an HRESULT and records it with `text`.
HRESULT nameError(DWORD code, std::string const& text) {
    return RecordFailure(HRESULT_FROM_WIN32(code), text);
}

std::string first(dirsvc::Entry const& e, char const* name) {
    auto a = e.find(name);
    return a && !a->values.empty() ? a->values.front() : std::string();
}

// "corp.example.test/Users/jdoe" from the DN (RDN values unescaped, "/" in them escaped).
std::string canonicalOf(std::string const& dn) {
    auto parts = SplitDn(dn);
    std::string path = DnsNameOfDn(dn);
    // Walks the RDNs from the root end down so parents come first, skipping DC= components because
    // the DNS prefix already covers them.
    for (size_t i = parts.size(); i-- > 0;) {
        bool dc = parts[i].size() > 3 && AsciiIEquals(parts[i].substr(0, 3), "DC=");
        if (dc) continue;
        std::string v = RdnValue(parts[i]);
        std::string esc;
        for (char c : v)
            esc += (c == '/') ? std::string("\\/") : std::string(1, c);
        path += "/" + esc;
    }
    return path;
}

class NameTranslate : public IADsNameTranslate, public std::enable_shared_from_this<NameTranslate> {
public:
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        // All three interfaces return this same object cast to IADsNameTranslate.
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsNameTranslate)
            return E_NOINTERFACE;
        // shared_from_this needs the object to be owned by a shared_ptr, which NewNameTranslate
        // ensures.
        out = std::static_pointer_cast<IADsNameTranslate>(shared_from_this());
        return S_OK;
    }

    HRESULT Init(LONG initType, std::u16string const& path) override {
        MutexGuard lock(m_lock);
        Binding b = JoinedBinding();
        switch (initType) {
        case ADS_NAME_INITTYPE_GC:
            break;
        case ADS_NAME_INITTYPE_DOMAIN:
        case ADS_NAME_INITTYPE_SERVER:
            if (path.empty()) return RecordFailure(E_INVALIDARG, "Init needs a domain or server");
            b.endpoint.host = WideToAnsi(path);
            // serverBind is set only for the SERVER init type; the GC type uses the joined binding
            // unchanged.
            b.endpoint.serverBind = initType == ADS_NAME_INITTYPE_SERVER;
            break;
        default:
            return RecordFailure(E_INVALIDARG, "unknown init type");
        }
        std::vector<DomainInfo> domains;
        dirsvc::Result r = ForestDomains(b, domains);
        // A failure here leaves the previous binding, domains and entry in place; a rootDSE
        // failure below comes after the binding and domains have been replaced.
        if (!r.ok()) return RecordResult(r);
        m_binding = b;
        m_domains = std::move(domains);
        if (initType != ADS_NAME_INITTYPE_GC) {
            std::string head;
            r = RootDseValue(b, "defaultNamingContext", head);
            if (!r.ok()) return RecordResult(r);
            // One domain: names are looked up there only.
            auto d = FindDomain(m_domains, head);
            // If the default naming context matches no crossRef, m_domains becomes empty and every
            // later lookup finds nothing.
            m_domains = d ? std::vector<DomainInfo>{*d} : std::vector<DomainInfo>{};
        }
        // A name set before this Init is dropped.
        m_entry.reset();
        return S_OK;
    }

    HRESULT Set(LONG type, std::u16string const& wname) override {
        MutexGuard lock(m_lock);
        // m_binding is set only by a successful Init.
        if (!m_binding) return RecordFailure(E_ADS_OBJECT_UNBOUND, "Init has not been called");
        // Cleared first so that after a failed Set, Get reports unbound instead of the earlier
        // name.
        m_entry.reset();
        std::string name = WideToAnsi(wname);
        if (name.empty()) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "empty name");
        HRESULT hr = resolve(type, name);
        // Positive success codes are returned as S_OK.
        if (hr < 0) return hr;
        return S_OK;
    }

    HRESULT Get(LONG type, std::u16string& out) override {
        out.clear();
        MutexGuard lock(m_lock);
        if (!m_entry) return RecordFailure(E_ADS_OBJECT_UNBOUND, "no name has been set");
        dirsvc::Entry const& e = *m_entry;
        std::string dn = e.dn;
        std::string sam = first(e, "sAMAccountName");
        // `d` is empty when the object's domain is not in m_domains, for example after a
        // one-domain Init.
        auto d = FindDomain(m_domains, DomainDnOf(dn));
        // True when the object is the domain head itself.
        bool isDomain = AsciiIEquals(dn, DomainDnOf(dn));
        std::string text;
        switch (type) {
        case ADS_NAME_TYPE_1779:
            text = dn;
            break;
        case ADS_NAME_TYPE_CANONICAL:
            text = canonicalOf(dn) + (isDomain ? "/" : "");
            break;
        case ADS_NAME_TYPE_CANONICAL_EX: {
            text = canonicalOf(dn);
            // "corp.example.test/Users/jdoe" becomes "corp.example.test/Users\njdoe", and a domain
            // head becomes "corp.example.test\n".
            size_t slash = text.rfind('/');
            if (isDomain)
                text += "\n";
            else if (slash != std::string::npos)
                text[slash] = '\n';
            break;
        }
        case ADS_NAME_TYPE_NT4:
            if (!d) return nameError(ERROR_DS_NAME_ERROR_NO_MAPPING, "no domain for " + dn);
            // A domain head renders as "CORP\"; an object without sAMAccountName leaves text empty
            // and gets NO_MAPPING below.
            if (isDomain)
                text = d->netbios + "\\";
            else if (!sam.empty())
                text = d->netbios + "\\" + sam;
            break;
        case ADS_NAME_TYPE_DISPLAY:
            text = first(e, "displayName");
            break;
        case ADS_NAME_TYPE_DOMAIN_SIMPLE:
            if (!sam.empty() && d) text = sam + "@" + d->dns;
            break;
        case ADS_NAME_TYPE_ENTERPRISE_SIMPLE:
            text = first(e, "userPrincipalName");
            // Falls back to sam@dns when the object has no userPrincipalName.
            if (text.empty() && !sam.empty() && d) text = sam + "@" + d->dns;
            break;
        case ADS_NAME_TYPE_GUID: {
            std::string raw = first(e, "objectGUID");
            auto g = sec::Guid::fromBytes(
                std::span<BYTE const>(reinterpret_cast<BYTE const*>(raw.data()), raw.size()));
            if (g) text = g->toBracedString();
            break;
        }
        case ADS_NAME_TYPE_USER_PRINCIPAL_NAME:
            text = first(e, "userPrincipalName");
            break;
        case ADS_NAME_TYPE_SERVICE_PRINCIPAL_NAME:
            // Only the first servicePrincipalName value is returned.
            text = first(e, "servicePrincipalName");
            break;
        case ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME: {
            std::string raw = first(e, "objectSid");
            auto s = sec::Sid::fromBytes(
                std::span<BYTE const>(reinterpret_cast<BYTE const*>(raw.data()), raw.size()));
            if (s) text = s->toString();
            break;
        }
        default:
            return RecordFailure(E_INVALIDARG, "unknown name type");
        }
        // A form that came out empty is reported as no mapping rather than returned as an empty
        // string.
        if (text.empty())
            return nameError(ERROR_DS_NAME_ERROR_NO_MAPPING, "no such name form for " + dn);
        out = AnsiToWide(text);
        return S_OK;
    }

private:
    Binding domainBinding(DomainInfo const& d) const REQUIRES(m_lock) {
        // Requires a prior successful Init; every caller is reached through Set, which checks
        // m_binding.
        Binding b = *m_binding;
        b.endpoint = {};
        b.endpoint.host = d.dns;
        return b;
    }

    // Searches every domain in scope for exactly one object matching `filter`.
    HRESULT findOne(std::string const& filter, std::vector<DomainInfo> const& where)
        REQUIRES(m_lock) {
        std::vector<dirsvc::Entry> found;
        for (auto const& d : where) {
            dirsvc::SearchRequest req;
            req.base = d.dn;
            req.filter = filter;
            req.attributes = kAttrs;
            dirsvc::SearchResult res;
            dirsvc::Result r = domainBinding(d).search(req, res);
            // A failure in any domain aborts the whole search.
            if (!r.ok()) return RecordResult(r);
            for (auto& e : res.entries)
                found.push_back(std::move(e));
        }
        // Matches from all domains are counted together, so one match in each of two domains is
        // NOT_UNIQUE.
        if (found.empty()) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not found: " + filter);
        if (found.size() > 1)
            return nameError(ERROR_DS_NAME_ERROR_NOT_UNIQUE, "not unique: " + filter);
        m_entry = std::move(found.front());
        return S_OK;
    }

    HRESULT readBase(std::string const& base) REQUIRES(m_lock) {
        // An extended DN or DN: the object's own domain answers.
        std::optional<dirsvc::Entry> e;
        for (auto const& d : m_domains) {
            // An extended DN such as <GUID=...> cannot be placed by its text, so every domain is
            // tried; a plain DN is read only from the domain whose DN equals its domain part.
            if (base.front() != '<' && !AsciiIEquals(DomainDnOf(base), d.dn)) continue;
            dirsvc::Result r = ReadEntry(domainBinding(d), base, kAttrs, std::nullopt, e);
            if (r.ok()) {
                m_entry = std::move(*e);
                return S_OK;
            }
            // NoSuchObject moves on to the next domain; any other error stops the loop.
            if (r.code != dirsvc::LdapNoSuchObject) return RecordResult(r);
        }
        return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not found: " + base);
    }

    HRESULT resolveAccount(std::string const& domain, std::string const& account) REQUIRES(m_lock) {
        auto d = FindDomain(m_domains, domain);
        if (!d) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "unknown domain " + domain);
        // "CORP\" resolves to the domain object itself.
        if (account.empty()) return readBase(d->dn);
        return findOne("(sAMAccountName=" + EscapeFilterValue(account) + ")", {*d});
    }

    HRESULT resolveCanonical(std::string name) REQUIRES(m_lock) {
        // In the CANONICAL_EX form the trailing newline is dropped and inner newlines become "/",
        // so both forms parse the same way.
        if (!name.empty() && name.back() == '\n') name.pop_back();
        for (char& c : name)
            if (c == '\n') c = '/';
        // Split at "/" not escaped by "\".
        std::vector<std::string> parts;
        std::string cur;
        for (size_t i = 0; i < name.size(); ++i) {
            // "\/" becomes a literal "/" in the current part; other backslashes are kept.
            if (name[i] == '\\' && i + 1 < name.size() && name[i + 1] == '/') {
                cur += '/';
                ++i;
            } else if (name[i] == '/') {
                parts.push_back(cur);
                cur.clear();
            } else {
                cur += name[i];
            }
        }
        parts.push_back(cur);
        // A trailing "/" leaves an empty last part, which is dropped, so "corp.example.test/"
        // reads the domain head.
        if (!parts.empty() && parts.back().empty()) parts.pop_back();
        if (parts.empty()) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "empty name");
        auto d = FindDomain(m_domains, parts.front());
        if (!d) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "unknown domain " + parts[0]);
        // Walk down one level at a time: a unit or a container of that name.
        std::string dn = d->dn;
        for (size_t i = 1; i < parts.size(); ++i) {
            dirsvc::SearchRequest req;
            req.base = dn;
            req.scope = dirsvc::Scope::OneLevel;
            std::string v = EscapeFilterValue(parts[i]);
            // Each level matches a child by ou or cn: "corp.example.test/Users/jdoe" finds
            // cn=Users under the domain DN, then jdoe under that.
            req.filter = "(|(ou=" + v + ")(cn=" + v + "))";
            req.attributes = {"distinguishedName"};
            dirsvc::SearchResult res;
            dirsvc::Result r = domainBinding(*d).search(req, res);
            if (!r.ok()) return RecordResult(r);
            // Zero or several children at any level stop the walk.
            if (res.entries.size() != 1)
                return nameError(res.entries.empty() ? ERROR_DS_NAME_ERROR_NOT_FOUND
                                                     : ERROR_DS_NAME_ERROR_NOT_UNIQUE,
                                 "no single object for " + name);
            dn = res.entries.front().dn;
        }
        return readBase(dn);
    }

    HRESULT resolve(LONG type, std::string const& name) REQUIRES(m_lock) {
        switch (type) {
        case ADS_NAME_TYPE_1779:
            // Extended DNs beginning with "<" are refused for this type; Set has already rejected
            // an empty name, so front() is valid.
            if (name.find('=') == std::string::npos || name.front() == '<')
                return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not a DN: " + name);
            return readBase(name);
        case ADS_NAME_TYPE_CANONICAL:
        case ADS_NAME_TYPE_CANONICAL_EX:
            return resolveCanonical(name);
        case ADS_NAME_TYPE_NT4: {
            // The first backslash splits domain from account.
            size_t sep = name.find('\\');
            if (sep == std::string::npos)
                return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not DOMAIN\\account: " + name);
            return resolveAccount(name.substr(0, sep), name.substr(sep + 1));
        }
        case ADS_NAME_TYPE_DISPLAY:
            return findOne("(displayName=" + EscapeFilterValue(name) + ")", m_domains);
        case ADS_NAME_TYPE_DOMAIN_SIMPLE: {
            size_t at = name.rfind('@');
            if (at == std::string::npos)
                return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not account@domain: " + name);
            return resolveAccount(name.substr(at + 1), name.substr(0, at));
        }
        case ADS_NAME_TYPE_ENTERPRISE_SIMPLE:
        case ADS_NAME_TYPE_USER_PRINCIPAL_NAME: {
            HRESULT hr = findOne("(userPrincipalName=" + EscapeFilterValue(name) + ")", m_domains);
            size_t at = name.rfind('@');
            // For ENTERPRISE_SIMPLE only, any failed UPN lookup (none, several, or a directory
            // error) falls back to account@domain, and the later result replaces the one already
            // recorded.
            if (hr < 0 && type == ADS_NAME_TYPE_ENTERPRISE_SIMPLE && at != std::string::npos)
                return resolveAccount(name.substr(at + 1), name.substr(0, at));
            return hr;
        }
        case ADS_NAME_TYPE_GUID: {
            auto g = sec::Guid::fromString(name);
            if (!g) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not a GUID: " + name);
            // readBase tries every domain for an extended DN.
            return readBase("<GUID=" + g->toOctetString() + ">");
        }
        case ADS_NAME_TYPE_SERVICE_PRINCIPAL_NAME:
            return findOne("(servicePrincipalName=" + EscapeFilterValue(name) + ")", m_domains);
        case ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME: {
            auto s = sec::Sid::fromString(name);
            if (!s) return nameError(ERROR_DS_NAME_ERROR_NOT_FOUND, "not a SID: " + name);
            return readBase("<SID=" + s->toHex() + ">");
        }
        case ADS_NAME_TYPE_UNKNOWN:
            return resolveUnknown(name);
        default:
            return RecordFailure(E_INVALIDARG, "unknown name type");
        }
    }

    HRESULT resolveUnknown(std::string const& name) REQUIRES(m_lock) {
        LONG type = ADS_NAME_TYPE_DISPLAY;
        if (name.size() > 2 && (name[0] == 'S' || name[0] == 's') && name[1] == '-')
            type = ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME;
        else if (name.front() == '{' || sec::Guid::fromString(name))
            type = ADS_NAME_TYPE_GUID;
        else if (name.find('=') != std::string::npos)
            type = ADS_NAME_TYPE_1779;
        else if (name.find('\\') != std::string::npos)
            type = ADS_NAME_TYPE_NT4;
        else if (name.find('@') != std::string::npos)
            type = ADS_NAME_TYPE_USER_PRINCIPAL_NAME;
        else if (name.find('/') != std::string::npos)
            type = ADS_NAME_TYPE_CANONICAL;
        return resolve(type, name);
    }

    // These are the only attributes read for a resolved object, so Get can render only forms built
    // from them.
    static inline std::vector<std::string> const kAttrs = {
        "distinguishedName", "sAMAccountName", "displayName",         "userPrincipalName",
        "objectGUID",        "objectSid",      "servicePrincipalName"};

    Mutex m_lock;
    // Empty until Init succeeds.
    std::optional<Binding> m_binding GUARDED_BY(m_lock);
    // The domains that searches cover: the whole forest for GC, or one domain otherwise.
    std::vector<DomainInfo> m_domains GUARDED_BY(m_lock);
    // The object the last successful Set resolved; empty after Init or after a failed Set.
    std::optional<dirsvc::Entry> m_entry GUARDED_BY(m_lock);
};

} // namespace

ComPtr<IUnknown> NewNameTranslate() {
    // make_shared supplies the shared ownership that QueryInterface needs for shared_from_this.
    return std::static_pointer_cast<IADsNameTranslate>(std::make_shared<NameTranslate>());
}

} // namespace ads
