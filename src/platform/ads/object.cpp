/*
 * Implements LDAP directory objects behind the ADSI interfaces: binding to a path, reading and
 * caching attributes, queuing and writing changes, enumerating and creating children, and direct
 * attribute reads. An LdapObject keeps an attribute cache keyed by lower-cased name, filled lazily
 * by getValues through loadAll or loadWhole, or by name through loadNames. Put and PutEx change
 * the cache and queue one pending modification per property; SetInfo sends them as an add for a
 * new object or a modify for an existing one, then empties the cache. m_lock guards that state.
 */
#include "platform/ads/object.h"

#include "platform/ads/dnutil.h"
#include "platform/ads/enumerator.h"
#include "platform/ads/environment.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/ranged.h"
#include "platform/ads/secdesc.h"
#include "platform/ads/syntax.h"
#include "platform/security/guid.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"

namespace ads {
namespace {

// Lower-cased name of the security descriptor attribute, compared with lower-cased names; reads of
// it carry m_securityMask.
constexpr char kSd[] = "ntsecuritydescriptor";

// What a bind reads: enough to name and classify the object (a group member bound only to
// see what it is and who it is needs no second read).
std::vector<std::string> const kIdentityAttrs = {"objectClass",    "objectGUID", "distinguishedName",
                                                 "sAMAccountName", "objectSid",  "groupType"};

// A missing attribute gives an empty list.
std::vector<std::string> valuesOf(dirsvc::Entry const& e, char const* name) {
    auto a = e.find(name);
    return a ? a->values : std::vector<std::string>{};
}

// Takes one string or an array of strings; a non-string element makes the call fail, though names
// before it stay in out.
bool variantNames(Variant const& v, std::vector<std::string>& out) {
    if (auto s = v.bstr()) {
        out.push_back(WideToAnsi(*s));
        return true;
    }
    if (auto a = v.array()) {
        for (auto const& e : *a) {
            auto s = e.bstr();
            if (!s) return false;
            out.push_back(WideToAnsi(*s));
        }
        return true;
    }
    return false;
}

} // namespace

// No user name leaves the default credentials; with a user the bind is simple, and a null password
// becomes empty.
dirsvc::Credentials MakeCredentials(WCHAR const* user, WCHAR const* password) {
    dirsvc::Credentials c;
    if (user != nullptr && *user != 0) {
        c.kind = dirsvc::Credentials::Kind::Simple;
        c.user = WideToAnsi(user);
        c.password = password ? WideToAnsi(password) : std::string();
    }
    return c;
}

// Global catalog for a GC path, the path's server when one is named, and serverBind only when
// ADS_SERVER_BIND is set and a server was named.
dirsvc::Endpoint MakeEndpoint(AdsPath const& path, DWORD flags) {
    dirsvc::Endpoint e;
    e.globalCatalog = path.provider == AdsPath::Provider::Gc;
    e.host = path.server;
    // Serverless: a DN names its own domain, which any of its controllers serves.
    if (e.host.empty() && path.kind == AdsPath::Kind::Dn && !e.globalCatalog)
        e.host = DnsNameOfDn(path.dn);
    e.serverBind = (flags & ADS_SERVER_BIND) != 0 && !path.server.empty();
    return e;
}

LdapObject::~LdapObject() = default;

// Connects first, so a failed bind is reported before any read, then reads the identity attributes
// into the cache. A rootDSE path and a global catalog root need no read; a server-only LDAP path
// takes its DN from the server's defaultNamingContext. On any failure out stays empty and the
// recorded result is returned.
HRESULT LdapObject::Open(AdsPath const& path, Binding const& binding, std::u16string given,
                         ComPtr<LdapObject>& out) {
    out.reset();
    ComPtr<LdapObject> obj(new LdapObject(path, binding));
    obj->m_given = std::move(given);
    std::shared_ptr<dirsvc::Connection> conn;
    dirsvc::Result r = binding.connect(conn, binding.who.kind == dirsvc::Credentials::Kind::Simple);
    if (!r.ok()) return RecordResult(r);
    if (path.kind == AdsPath::Kind::RootDse) {
        MutexGuard lock(obj->m_lock); // not shared yet: uncontended
        obj->m_classesKnown = true;
        out = obj;
        return S_OK;
    }
    std::string dn = path.dn;
    if (path.kind == AdsPath::Kind::ServerOnly) {
        if (path.provider == AdsPath::Provider::Gc) {
            // The global catalog's root: the whole forest.
            MutexGuard lock(obj->m_lock); // not shared yet: uncontended
            obj->m_classesKnown = true;
            obj->m_path.kind = AdsPath::Kind::Dn;
            out = obj;
            return S_OK;
        }
        std::optional<dirsvc::Entry> root;
        r = ReadEntry(binding, "", {"defaultNamingContext"}, std::nullopt, root);
        if (!r.ok()) return RecordResult(r);
        auto head = valuesOf(*root, "defaultNamingContext");
        if (head.empty()) return RecordFailure(E_ADS_BAD_PATHNAME, "no default naming context");
        dn = head.front();
    }
    std::optional<dirsvc::Entry> e;
    r = ReadEntry(binding, dn, kIdentityAttrs, std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    MutexGuard lock(obj->m_lock); // not shared yet: uncontended
    // The DN as the server returned it, not as it was given.
    obj->m_dn = e->dn;
    obj->m_path.kind = AdsPath::Kind::Dn;
    // A server-only path gets the DN it resolved to, so its formatted path names the object.
    if (path.kind == AdsPath::Kind::ServerOnly) obj->m_path.dn = e->dn;
    obj->m_classes = valuesOf(*e, "objectClass");
    // Identity attributes are cached but m_loaded stays false, so the first other attribute asked
    // for still triggers a full read.
    obj->m_classesKnown = true;
    for (auto const& a : e->attributes)
        obj->m_cache[AsciiLowerCopy(a.name)] = {a.name, a.values};
    out = obj;
    return S_OK;
}

// Makes an object for a known DN without any read; given classes stand as known, otherwise
// ensureClasses reads them on first need.
ComPtr<LdapObject> LdapObject::FromDn(AdsPath const& prefix, Binding const& binding,
                                      std::string const& dn, std::vector<std::string> classes) {
    AdsPath p = prefix;
    p.kind = AdsPath::Kind::Dn;
    p.dn = dn;
    ComPtr<LdapObject> obj(new LdapObject(p, binding));
    MutexGuard lock(obj->m_lock); // not shared yet: uncontended
    obj->m_dn = dn;
    obj->m_given = p.format();
    obj->m_classesKnown = !classes.empty();
    obj->m_classes = std::move(classes);
    return obj;
}

// The first read of such an object fetches all attributes, classes and canonicalName together
// through loadWhole.
ComPtr<LdapObject> LdapObject::FromMemberDn(AdsPath const& prefix, Binding const& binding,
                                            std::string const& dn) {
    ComPtr<LdapObject> obj = FromDn(prefix, binding, dn);
    MutexGuard lock(obj->m_lock); // not shared yet: uncontended
    obj->m_readWhole = true;
    return obj;
}

// Class list on demand; callers must not hold m_lock, since it is taken here.
HRESULT LdapObject::ensureClasses() {
    MutexGuard lock(m_lock);
    if (m_classesKnown) return S_OK;
    if (m_readWhole) return loadWhole();
    std::optional<dirsvc::Entry> e;
    dirsvc::Result r = ReadEntry(m_binding, m_dn, kIdentityAttrs, std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    m_classes = valuesOf(*e, "objectClass");
    m_classesKnown = true;
    return S_OK;
}

bool LdapObject::hasClass(char const* name) {
    if (ensureClasses() < 0) return false;
    MutexGuard lock(m_lock);
    for (auto const& c : m_classes)
        if (AsciiIEquals(c, name)) return true;
    return false;
}

// Every accepted interface is served by the same object; the switch only decides which are
// refused. A rootDSE offers no container, search, option or open interfaces; deletion, group and
// user need a DN, and group and user may cost a read of the classes.
HRESULT LdapObject::QueryInterface(IID iid, ComPtr<IUnknown>& out) {
    out.reset();
    auto self = shared_from_this();
    // A global catalog root has an empty DN, so it does not count as plain.
    bool plainObject = !isRootDse() && !m_dn.empty();
    switch (iid) {
    case IID::IUnknown:
    case IID::IDispatch:
    case IID::IADs:
    case IID::IDirectoryObject:
        break;
    case IID::IADsContainer:
    case IID::IDirectorySearch:
    case IID::IADsObjectOptions:
    case IID::IADsOpenDSObject:
        if (isRootDse()) return E_NOINTERFACE;
        break;
    case IID::IADsDeleteOps:
        if (!plainObject) return E_NOINTERFACE;
        break;
    case IID::IADsGroup:
        if (!plainObject || !hasClass("group")) return E_NOINTERFACE;
        break;
    case IID::IADsUser:
        if (!plainObject || !hasClass("user")) return E_NOINTERFACE;
        break;
    default:
        return E_NOINTERFACE;
    }
    out = std::static_pointer_cast<IADs>(self);
    return S_OK;
}

// ---- IADs ----------------------------------------------------------------------------------

std::u16string LdapObject::pathOf(std::string const& dn) const {
    // Bind prefix of this object's path followed by the escaped DN.
    return AnsiToWide(m_path.bindPrefix() + EscapeDnForPath(dn));
}

HRESULT LdapObject::get_Name(std::u16string& out) {
    out = AnsiToWide(FirstRdn(m_dn));
    return S_OK;
}

HRESULT LdapObject::get_Class(std::u16string& out) {
    HRESULT hr = ensureClasses();
    if (hr < 0) return hr;
    MutexGuard lock(m_lock);
    // The most specific class comes last.
    out = m_classes.empty() ? std::u16string() : AnsiToWide(m_classes.back());
    return S_OK;
}

HRESULT LdapObject::get_GUID(std::u16string& out) {
    out.clear();
    ADSTYPE type;
    std::vector<std::string> v;
    HRESULT hr = getValues("objectGUID", type, v);
    if (hr < 0) return hr;
    // getValues fails on an empty value list, so front() has a value here; anything but 16 bytes
    // is refused.
    auto g = sec::Guid::fromBytes(
        std::span<BYTE const>(reinterpret_cast<BYTE const*>(v.front().data()), v.front().size()));
    if (!g) return RecordFailure(E_ADS_CANT_CONVERT_DATATYPE, "objectGUID is not 16 bytes");
    out = g->toWString();
    return S_OK;
}

HRESULT LdapObject::get_ADsPath(std::u16string& out) {
    // A "<GUID=...>" bind keeps the path it was made with, as the original does.
    out = !m_given.empty() ? m_given : (isRootDse() ? m_path.format() : pathOf(m_dn));
    return S_OK;
}

HRESULT LdapObject::get_Parent(std::u16string& out) {
    out = pathOf(ParentDn(m_dn));
    return S_OK;
}

HRESULT LdapObject::get_Schema(std::u16string& out) {
    std::u16string cls;
    HRESULT hr = get_Class(cls);
    if (hr < 0) return hr;
    // The schema path is the bind prefix, then "schema/", then the most specific class.
    out = AnsiToWide(m_path.bindPrefix() + "schema/") + cls;
    return S_OK;
}

std::string LdapObject::domainDnOf() const {
    return DomainDnOf(m_dn);
}

// Reads every attribute into a fresh cache; callers hold m_lock. Pending changes are cleared with
// it, so a GetInfo between Put and SetInfo drops them.
HRESULT LdapObject::loadAll() {
    std::optional<dirsvc::Entry> e;
    dirsvc::Result r =
        ReadEntry(m_binding, isRootDse() ? std::string() : m_dn, {}, std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    m_cache.clear();
    m_pending.clear();
    for (auto const& a : e->attributes) {
        // Constructed attributes come only from GetInfoEx, as on the original.
        if (!isRootDse() && IsConstructedAttribute(a.name)) continue;
        m_cache[AsciiLowerCopy(a.name)] = {a.name, a.values};
    }
    m_loaded = true;
    return S_OK;
}

// The attributes, the classes and the canonical name in one read; the canonical name stays
// cached as if GetInfoEx had asked for it.
HRESULT LdapObject::loadWhole() {
    std::optional<dirsvc::Entry> e;
    // canonicalName is constructed, so it has to be asked for by name next to "*".
    dirsvc::Result r = ReadEntry(m_binding, m_dn, {"*", "canonicalName"}, std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    m_cache.clear();
    m_pending.clear();
    for (auto const& a : e->attributes)
        if (!IsConstructedAttribute(a.name) || AsciiIEquals(a.name, "canonicalName"))
            m_cache[AsciiLowerCopy(a.name)] = {a.name, a.values};
    m_classes = valuesOf(*e, "objectClass");
    m_classesKnown = true;
    m_loaded = true;
    return S_OK;
}

// Refreshes only the named attributes: each is removed first, so one the server no longer returns
// leaves the cache, while other entries and pending changes stay.
HRESULT LdapObject::loadNames(std::vector<std::string> const& names) {
    bool sd = false;
    for (auto const& n : names)
        sd = sd || AsciiLowerCopy(n) == kSd;
    std::optional<dirsvc::Entry> e;
    // The security mask goes with the read only when the descriptor is among the names.
    dirsvc::Result r = ReadEntry(m_binding, isRootDse() ? std::string() : m_dn, names,
                                 sd ? std::optional<uint32_t>(m_securityMask) : std::nullopt, e);
    if (!r.ok()) return RecordResult(r);
    for (auto const& n : names)
        m_cache.erase(AsciiLowerCopy(n));
    for (auto const& a : e->attributes)
        m_cache[AsciiLowerCopy(a.name)] = {a.name, a.values};
    return S_OK;
}

HRESULT LdapObject::GetInfo() {
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the object has not been created");
    MutexGuard lock(m_lock);
    return loadAll();
}

HRESULT LdapObject::GetInfoEx(VARIANT const& names, LONG) {
    std::vector<std::string> list;
    if (!variantNames(names, list) || list.empty())
        return RecordFailure(E_ADS_BAD_PARAMETER, "GetInfoEx needs attribute names");
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the object has not been created");
    MutexGuard lock(m_lock);
    return loadNames(list);
}

// Cached values of one attribute, read from the server on a miss unless the object is new. A miss
// on an unloaded object loads everything once, and the descriptor is then fetched by name with the
// mask. A new object answers only from what Put stored. An empty value list, as after
// ADS_PROPERTY_CLEAR, counts as not found.
HRESULT LdapObject::getValues(std::string const& name, ADSTYPE& type,
                              std::vector<std::string>& values) {
    MutexGuard lock(m_lock);
    std::string key = AsciiLowerCopy(name);
    type = AttributeSyntax(name);
    auto it = m_cache.find(key);
    if (it == m_cache.end() && !m_new) {
        HRESULT hr = S_OK;
        if (!m_loaded) hr = m_readWhole ? loadWhole() : loadAll();
        if (hr >= 0 && key == kSd) hr = loadNames({"nTSecurityDescriptor"});
        if (hr < 0) return hr;
        it = m_cache.find(key);
    }
    if (it == m_cache.end() || it->second.values.empty())
        return RecordFailure(E_ADS_PROPERTY_NOT_FOUND,
                             "The directory property cannot be found in the cache.");
    values = it->second.values;
    return S_OK;
}

HRESULT LdapObject::Get(std::u16string const& wname, VARIANT& out) {
    out.clear();
    std::string name = WideToAnsi(wname);
    ADSTYPE type;
    std::vector<std::string> values;
    HRESULT hr = getValues(name, type, values);
    if (hr < 0) return hr;
    // A descriptor becomes a dispatch object built from its first value; any other type converts
    // all values into one VARIANT.
    if (type == ADSTYPE_NT_SECURITY_DESCRIPTOR) {
        ComPtr<IDispatch> sd;
        hr = MakeSecurityDescriptor(m_binding, values.front(), sd);
        if (hr < 0) return hr;
        out = Variant(sd);
        return S_OK;
    }
    out = ToVariant(type, values);
    return S_OK;
}

HRESULT LdapObject::GetEx(std::u16string const& wname, VARIANT& out) {
    out.clear();
    std::string name = WideToAnsi(wname);
    ADSTYPE type;
    std::vector<std::string> values;
    HRESULT hr = getValues(name, type, values);
    if (hr < 0) return hr;
    Variant::Array a;
    for (auto const& v : values)
        a.push_back(ToVariant(type, v));
    // The result is always an array, one element per value, even for a single value.
    out = Variant(std::move(a));
    return S_OK;
}

// A matching entry takes the new op and values in place, keeping its position in the order SetInfo
// sends.
void LdapObject::setPending(dirsvc::ModOp op, std::string const& name,
                            std::vector<std::string> values) {
    // One pending change per property: the last one wins, as in the original's cache.
    for (auto& p : m_pending)
        if (AsciiIEquals(p.name, name)) {
            p = {op, name, std::move(values)};
            return;
        }
    m_pending.push_back({op, name, std::move(values)});
}

HRESULT LdapObject::Put(std::u16string const& name, VARIANT const& value) {
    return PutEx(ADS_PROPERTY_UPDATE, name, value);
}

// Dispatch values are taken as security descriptors and serialized; any other value must convert
// to at least one string. ADS_PROPERTY_CLEAR reads no value.
HRESULT LdapObject::PutEx(LONG controlCode, std::u16string const& wname, VARIANT const& value) {
    std::string name = WideToAnsi(wname);
    if (name.empty()) return RecordFailure(E_ADS_BAD_PARAMETER, "empty property name");
    std::vector<std::string> values;
    if (controlCode != ADS_PROPERTY_CLEAR) {
        if (auto sd = value.pdispVal()) {
            std::string bytes;
            HRESULT hr = SerializeSecurityDescriptor(sd, bytes);
            if (hr < 0) return hr;
            values.push_back(std::move(bytes));
        } else if (!FromVariant(value, values) || values.empty()) {
            return RecordFailure(E_ADS_CANT_CONVERT_DATATYPE, "value cannot be written");
        }
    }
    MutexGuard lock(m_lock);
    std::string key = AsciiLowerCopy(name);
    // The cache mirrors each change at once, so Get sees it before SetInfo; the entry is created
    // when absent.
    auto& cached = m_cache[key];
    cached.name = name;
    switch (controlCode) {
    case ADS_PROPERTY_CLEAR:
        cached.values.clear();
        setPending(dirsvc::ModOp::Delete, name, {});
        break;
    case ADS_PROPERTY_UPDATE:
        cached.values = values;
        setPending(dirsvc::ModOp::Replace, name, values);
        break;
    case ADS_PROPERTY_APPEND:
        cached.values.insert(cached.values.end(), values.begin(), values.end());
        setPending(dirsvc::ModOp::Add, name, values);
        break;
    case ADS_PROPERTY_DELETE:
        for (auto const& v : values)
            std::erase(cached.values, v);
        setPending(dirsvc::ModOp::Delete, name, values);
        break;
    default:
        return RecordFailure(E_ADS_BAD_PARAMETER, "unknown control code");
    }
    return S_OK;
}

// A new object is added with objectClass from Create and every non-delete property, taking values
// from the cache; an existing one sends each pending change as a modification, with the security
// mask when the descriptor is among them. Nothing pending on an existing object is a successful
// no-op.
HRESULT LdapObject::SetInfo() {
    MutexGuard lock(m_lock);
    dirsvc::Result r;
    if (m_new) {
        dirsvc::AddRequest req;
        req.dn = m_dn;
        req.attributes.push_back({"objectClass", m_classes});
        for (auto const& p : m_pending)
            if (p.op != dirsvc::ModOp::Delete && !p.values.empty())
                req.attributes.push_back({p.name, m_cache[AsciiLowerCopy(p.name)].values});
        r = m_binding.add(req);
    } else {
        if (m_pending.empty()) return S_OK;
        dirsvc::ModifyRequest req;
        req.dn = m_dn;
        for (auto const& p : m_pending) {
            req.mods.push_back({p.op, p.name, p.values});
            if (AsciiLowerCopy(p.name) == kSd) req.sdFlags = m_securityMask;
        }
        r = m_binding.modify(req);
    }
    if (!r.ok()) return RecordResult(r);
    if (m_new) {
        // The DN and classes as the directory keeps them.
        std::optional<dirsvc::Entry> e;
        // If this read fails the write still counts; the DN and m_given stay as they were.
        if (ReadEntry(m_binding, m_dn, kIdentityAttrs, std::nullopt, e).ok()) {
            m_dn = e->dn;
            m_classes = valuesOf(*e, "objectClass");
            // With m_given cleared, get_ADsPath formats the path from the stored DN.
            m_given.clear();
        }
    }
    // The server's view (GUID, defaults, constructed values) is read again on next use.
    m_new = false;
    m_pending.clear();
    m_cache.clear();
    m_loaded = false;
    return S_OK;
}

// ---- IADsContainer -----------------------------------------------------------------------

HRESULT LdapObject::get_Filter(VARIANT& out) {
    MutexGuard lock(m_lock);
    Variant::Array a;
    for (auto const& f : m_filter)
        a.push_back(Variant(f));
    out = Variant(std::move(a));
    return S_OK;
}

// An empty VARIANT clears the filter; otherwise it must hold one class name or an array of names.
HRESULT LdapObject::put_Filter(VARIANT const& classes) {
    std::vector<std::string> names;
    if (!classes.empty() && !variantNames(classes, names))
        return RecordFailure(E_ADS_BAD_PARAMETER, "a filter is a list of class names");
    MutexGuard lock(m_lock);
    m_filter.clear();
    for (auto const& n : names)
        m_filter.push_back(AnsiToWide(n));
    return S_OK;
}

HRESULT LdapObject::get__NewEnum(ComPtr<IUnknown>& out) {
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the object has not been created");
    // One term per class, ORed: user and group give "(|(objectClass=user)(objectClass=group))".
    std::string filter = "(objectClass=*)";
    {
        MutexGuard lock(m_lock);
        if (!m_filter.empty()) {
            filter = "(|";
            for (auto const& f : m_filter)
                filter += "(objectClass=" + EscapeFilterValue(WideToAnsi(f)) + ")";
            filter += ")";
        }
    }
    auto self = shared_from_this();
    // The loader holds self, so the object lives as long as the enumerator; it pages through
    // direct children 1000 at a time until the server returns an empty cookie.
    auto e = std::make_shared<VariantEnum>([self, filter](std::vector<Variant>& items) {
        dirsvc::SearchRequest req;
        req.base = self->m_dn;
        req.scope = dirsvc::Scope::OneLevel;
        req.filter = filter;
        req.attributes = {"objectClass"};
        req.pageSize = 1000;
        do {
            dirsvc::SearchResult res;
            dirsvc::Result r = self->m_binding.search(req, res);
            if (!r.ok()) return RecordResult(r);
            for (auto const& entry : res.entries) {
                // Children carry the classes the search returned, so class checks on them need no
                // read.
                auto child =
                    FromDn(self->m_path, self->m_binding, entry.dn, valuesOf(entry, "objectClass"));
                items.emplace_back(
                    std::static_pointer_cast<IDispatch>(std::static_pointer_cast<IADs>(child)));
            }
            req.cookie = res.cookie;
        } while (!req.cookie.empty());
        return S_OK;
    });
    out = std::static_pointer_cast<IEnumVARIANT>(e);
    return S_OK;
}

HRESULT LdapObject::Create(std::u16string const& className, std::u16string const& relativeName,
                           ComPtr<IDispatch>& out) {
    out.reset();
    std::string cls = WideToAnsi(className);
    std::string rdn = WideToAnsi(relativeName);
    if (cls.empty()) return RecordFailure(E_ADS_BAD_PARAMETER, "no class to create");
    // The name must be one "attr=value" RDN; "CN=a,CN=b" is refused.
    if (rdn.find('=') == std::string::npos || SplitDn(rdn).size() != 1)
        return RecordFailure(E_ADS_BAD_PATHNAME, "not a relative name: " + rdn);
    if (m_new || isRootDse()) return RecordFailure(E_ADS_OBJECT_UNBOUND, "no parent object");
    // The child exists only in memory until its SetInfo adds it.
    auto child = FromDn(m_path, m_binding, rdn + "," + m_dn, {cls});
    child->m_new = true;
    out = std::static_pointer_cast<IADs>(child);
    return S_OK;
}

// The class argument is not read; the child is removed by DN alone.
HRESULT LdapObject::Delete(std::u16string const&, std::u16string const& relativeName) {
    std::string rdn = WideToAnsi(relativeName);
    if (rdn.find('=') == std::string::npos || SplitDn(rdn).size() != 1)
        return RecordFailure(E_ADS_BAD_PATHNAME, "not a relative name: " + rdn);
    dirsvc::DeleteRequest req;
    req.dn = rdn + "," + m_dn;
    dirsvc::Result r = m_binding.remove(req);
    return r.ok() ? S_OK : RecordResult(r);
}

HRESULT LdapObject::GetObject(std::u16string const&, std::u16string const& relativeName,
                              ComPtr<IDispatch>& out) {
    out.reset();
    std::string rdn = WideToAnsi(relativeName);
    if (rdn.find('=') == std::string::npos)
        return RecordFailure(E_ADS_BAD_PATHNAME, "not a relative name: " + rdn);
    AdsPath p = m_path;
    p.kind = AdsPath::Kind::Dn;
    p.dn = rdn + "," + m_dn;
    ComPtr<LdapObject> child;
    // Unlike Create, the child is bound and read, so a missing child fails here.
    HRESULT hr = Open(p, m_binding, p.format(), child);
    if (hr >= 0) out = std::static_pointer_cast<IADs>(child);
    return hr;
}

// ---- Deletion, options, opening --------------------------------------------------------------

HRESULT LdapObject::DeleteObject(LONG flags) {
    if (flags != 0) return RecordFailure(E_INVALIDARG, "DeleteObject takes 0");
    dirsvc::DeleteRequest req;
    req.dn = m_dn;
    // treeDelete removes the object together with everything under it.
    req.treeDelete = true;
    dirsvc::Result r = m_binding.remove(req);
    return r.ok() ? S_OK : RecordResult(r);
}

// Opens any path with the given credentials through ADsOpenObject; this object's binding is not
// used.
HRESULT LdapObject::OpenDSObject(std::u16string const& path, WCHAR const* user,
                                 WCHAR const* password, LONG flags, ComPtr<IDispatch>& out) {
    ComPtr<IUnknown> any;
    HRESULT hr =
        ADsOpenObject(path.c_str(), user, password, static_cast<DWORD>(flags), IID_IDispatch, any);
    out = hr < 0 ? nullptr : std::dynamic_pointer_cast<IDispatch>(any);
    return hr;
}

HRESULT LdapObject::GetOption(LONG option, VARIANT& out) {
    if (option == ADS_OPTION_SECURITY_MASK) {
        MutexGuard lock(m_lock);
        out = Variant(static_cast<std::int32_t>(m_securityMask));
        return S_OK;
    }
    if (option == ADS_OPTION_SERVERNAME) {
        std::shared_ptr<dirsvc::Connection> conn;
        dirsvc::Result r = m_binding.connect(conn);
        if (!r.ok()) return RecordResult(r);
        out = Variant(AnsiToWide(conn->serverHost()));
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT LdapObject::SetOption(LONG option, VARIANT const& value) {
    if (option != ADS_OPTION_SECURITY_MASK) return E_NOTIMPL;
    auto mask = value.lVal();
    // A value that is not a long is refused, as is any bit above 0xF; 0 passes.
    if (!mask || (*mask & ~0xF) != 0)
        return RecordFailure(E_INVALIDARG, "the security mask takes the four part bits");
    MutexGuard lock(m_lock);
    m_securityMask = static_cast<DWORD>(*mask);
    return S_OK;
}

// ---- IDirectoryObject --------------------------------------------------------------------

HRESULT LdapObject::GetObjectAttributes(std::vector<std::u16string> const& wnames,
                                        std::vector<ADS_ATTR_INFO>& out) {
    // Reads the named attributes straight from the server and converts each value by its syntax;
    // the cache is not touched, and attributes the server does not return are absent from out.
    out.clear();
    if (m_new) return RecordFailure(E_ADS_OBJECT_UNBOUND, "the object has not been created");
    std::vector<std::string> names;
    bool sd = false;
    for (auto const& n : wnames) {
        names.push_back(WideToAnsi(n));
        sd = sd || AsciiLowerCopy(names.back()) == kSd;
    }
    std::optional<uint32_t> sdFlags;
    if (sd) {
        MutexGuard lock(m_lock);
        // The mask is read under the lock; the read from the server runs without it.
        sdFlags = m_securityMask;
    }
    std::optional<dirsvc::Entry> e;
    dirsvc::Result r = ReadEntry(m_binding, isRootDse() ? std::string() : m_dn, names, sdFlags, e);
    if (!r.ok()) return RecordResult(r);
    for (auto const& a : e->attributes) {
        ADS_ATTR_INFO info;
        info.pszAttrName = AnsiToWide(a.name);
        info.dwADsType = AttributeSyntax(a.name);
        for (auto const& v : a.values)
            info.pADsValues.push_back(ToAdsValue(info.dwADsType, v));
        info.dwNumValues = static_cast<DWORD>(info.pADsValues.size());
        out.push_back(std::move(info));
    }
    return S_OK;
}

} // namespace ads
