// The entry functions: binding by path, the namespace objects, CoCreateInstance of the
// in-process classes, and the enumeration helpers.
#include "platform/ads/adsi.h"
#include "platform/ads/dnutil.h"
#include "platform/ads/enumerator.h"
#include "platform/ads/environment.h"
#include "platform/ads/ldaperr.h"
#include "platform/ads/nametranslate.h"
#include "platform/ads/object.h"
#include "platform/ads/secdesc.h"
#include "platform/ads/syntax.h"
#include "platform/ads/sysinfo.h"
#include "platform/ads/winnt.h"
#include "platform/win/ascii.h"
#include "platform/win/codepage.h"
#include "platform/win/com.h"

namespace ads {
namespace {

// Classes whose objects hold children, for IADsClass::Container.
constexpr char const* kContainerClasses[] = {
    "organizationalUnit", "container",    "domainDNS", "builtinDomain", "configuration",
    "crossRefContainer",  "lostAndFound", "dMD",       "domain"};

// The object for a Schema-kind path, read-only, whose dn holds the class name. Container is TRUE
// when that name matches a kContainerClasses entry in ASCII without regard to case, so
// "OrganizationalUnit" counts as a container.
class SchemaClass : public IADsClass,
                    public IADs,
                    public std::enable_shared_from_this<SchemaClass> {
public:
    SchemaClass(AdsPath path) : m_path(std::move(path)) {}
    // All four accepted IIDs return the same object. shared_from_this needs the object to be owned
    // by a shared_ptr, which openPath's make_shared provides.
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsClass && iid != IID_IADs)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsClass>(shared_from_this());
        return S_OK;
    }
    HRESULT get_Container(BOOL& out) override {
        out = FALSE;
        for (char const* c : kContainerClasses)
            if (AsciiIEquals(m_path.dn, c)) out = TRUE;
        return S_OK;
    }
    HRESULT get_Name(std::u16string& out) override {
        out = AnsiToWide(m_path.dn);
        return S_OK;
    }
    HRESULT get_Class(std::u16string& out) override {
        out = u"Class";
        return S_OK;
    }
    HRESULT get_GUID(std::u16string& out) override {
        out.clear();
        return E_ADS_PROPERTY_NOT_FOUND;
    }
    HRESULT get_ADsPath(std::u16string& out) override {
        out = m_path.format();
        return S_OK;
    }
    HRESULT get_Parent(std::u16string& out) override {
        // The parent is the path's bind prefix with "schema" appended.
        out = AnsiToWide(m_path.bindPrefix() + "schema");
        return S_OK;
    }
    HRESULT get_Schema(std::u16string& out) override {
        out.clear();
        return S_OK;
    }
    // GetInfo and GetInfoEx succeed without doing anything. Writes give E_NOTIMPL, and attribute
    // reads give E_ADS_PROPERTY_NOT_FOUND.
    HRESULT GetInfo() override { return S_OK; }
    HRESULT SetInfo() override { return E_NOTIMPL; }
    HRESULT Get(std::u16string const&, VARIANT&) override { return E_ADS_PROPERTY_NOT_FOUND; }
    HRESULT Put(std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetEx(std::u16string const&, VARIANT&) override { return E_ADS_PROPERTY_NOT_FOUND; }
    HRESULT PutEx(LONG, std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetInfoEx(VARIANT const&, LONG) override { return S_OK; }

private:
    AdsPath m_path;
};

// Every bind ends in one QueryInterface on a freshly created object. A WinNT path, a namespace
// root, a schema class and an LDAP or GC object each get their own kind.
HRESULT openPath(WCHAR const* wpath, dirsvc::Credentials const& who, DWORD flags, IID iid,
                 ComPtr<IUnknown>& out) {
    out.reset();
    // Checked before the path, so a null path on a thread without COM still reports the COM error.
    HRESULT hr = CoCheckInitialized();
    if (hr < 0) return RecordFailure(hr, "CoInitialize has not been called");
    if (wpath == nullptr) return RecordFailure(E_ADS_BAD_PATHNAME, "no path");
    std::u16string given(wpath);
    // WinNT paths are handled before the LDAP parse. A success returns exactly S_OK, and a failure
    // is recorded with the path text.
    if (IsWinNTPath(given)) {
        hr = OpenWinNTObject(given, iid, out);
        return hr < 0 ? RecordFailure(hr, "cannot bind " + WideToAnsi(given)) : S_OK;
    }
    auto path = ParseAdsPath(given);
    if (!path) {
        // An unknown provider name, as for a moniker nobody registered.
        bool known = given.rfind(u"LDAP:", 0) == 0 || given.rfind(u"GC:", 0) == 0;
        return RecordFailure(known ? E_ADS_BAD_PATHNAME : MK_E_SYNTAX,
                             "invalid path: " + WideToAnsi(given));
    }
    ComPtr<IUnknown> obj;
    switch (path->kind) {
    case AdsPath::Kind::Namespace:
        obj = std::static_pointer_cast<IADs>(std::make_shared<NamespaceObject>(path->provider));
        break;
    case AdsPath::Kind::Schema:
        obj = std::static_pointer_cast<IADsClass>(std::make_shared<SchemaClass>(*path));
        break;
    default: {
        // The endpoint comes from the parsed path and the bind flags, and it travels with the
        // caller's credentials.
        Binding binding{MakeEndpoint(*path, flags), who};
        ComPtr<LdapObject> ldap;
        // A "<GUID=...>" / "<SID=...>" bind keeps its path text; others are rebuilt from the DN.
        bool extended = path->kind == AdsPath::Kind::Dn && path->dn.front() == '<';
        hr = LdapObject::Open(*path, binding, extended ? given : std::u16string(), ldap);
        // Open's failure is returned as is, without another record here.
        if (hr < 0) return hr;
        obj = std::static_pointer_cast<IADs>(ldap);
        break;
    }
    }
    // A bind that succeeded can still fail here when the object lacks the requested interface.
    hr = obj->QueryInterface(iid, out);
    if (hr < 0) return RecordFailure(hr, "the object does not offer that interface");
    return S_OK;
}

} // namespace

// ---- Namespace objects ------------------------------------------------------------------------

HRESULT NamespaceObject::QueryInterface(IID iid, ComPtr<IUnknown>& out) {
    // Five IIDs are answered with the same object; the rest give E_NOINTERFACE with `out` null.
    out.reset();
    switch (iid) {
    case IID::IUnknown:
    case IID::IDispatch:
    case IID::IADs:
    case IID::IADsContainer:
    case IID::IADsOpenDSObject:
        out = std::static_pointer_cast<IADs>(shared_from_this());
        return S_OK;
    default:
        return E_NOINTERFACE;
    }
}

HRESULT NamespaceObject::get_Name(std::u16string& out) {
    // The name is also the ADsPath: "GC:" for the global-catalog provider and "LDAP:" otherwise.
    out = m_provider == AdsPath::Provider::Gc ? u"GC:" : u"LDAP:";
    return S_OK;
}
HRESULT NamespaceObject::get_Class(std::u16string& out) {
    out = u"Namespace";
    return S_OK;
}
HRESULT NamespaceObject::get_GUID(std::u16string& out) {
    out.clear();
    return S_OK;
}
HRESULT NamespaceObject::get_ADsPath(std::u16string& out) {
    return get_Name(out);
}
HRESULT NamespaceObject::get_Parent(std::u16string& out) {
    // Both namespaces report "ADs:" as their parent.
    out = u"ADs:";
    return S_OK;
}
HRESULT NamespaceObject::get_Schema(std::u16string& out) {
    out.clear();
    return S_OK;
}
// Whatever VARIANT put_Filter stored, handed back as given.
HRESULT NamespaceObject::get_Filter(VARIANT& out) {
    out = m_filter;
    return S_OK;
}
HRESULT NamespaceObject::put_Filter(VARIANT const& classes) {
    m_filter = classes;
    return S_OK;
}

HRESULT NamespaceObject::get__NewEnum(ComPtr<IUnknown>& out) {
    AdsPath::Provider provider = m_provider;
    // The provider is captured by value, so the enumerator keeps no reference to this namespace
    // object.
    auto e = std::make_shared<VariantEnum>([provider](std::vector<Variant>& items) {
        // "GC:" holds one object, the global catalog of the machine's forest.
        if (provider != AdsPath::Provider::Gc) return S_OK;
        ComPtr<IUnknown> gc;
        HRESULT hr = openPath(u"GC://", dirsvc::Credentials{}, 0, IID_IDispatch, gc);
        if (hr < 0) return hr;
        items.emplace_back(std::dynamic_pointer_cast<IDispatch>(gc));
        return S_OK;
    });
    out = std::static_pointer_cast<IEnumVARIANT>(e);
    return S_OK;
}

HRESULT NamespaceObject::OpenDSObject(std::u16string const& path, WCHAR const* user,
                                      WCHAR const* password, LONG flags, ComPtr<IDispatch>& out) {
    ComPtr<IUnknown> any;
    // Goes through the public entry, so credentials, COM checks and failure recording are the same
    // as for a direct ADsOpenObject.
    HRESULT hr =
        ADsOpenObject(path.c_str(), user, password, static_cast<DWORD>(flags), IID_IDispatch, any);
    out = hr < 0 ? nullptr : std::dynamic_pointer_cast<IDispatch>(any);
    return hr;
}

} // namespace ads

// ---- Entry functions ---------------------------------------------------------------------------

HRESULT ADsOpenObject(WCHAR const* path, WCHAR const* user, WCHAR const* password, DWORD flags,
                      IID iid, ComPtr<IUnknown>& out) {
    // User and password are packed into credentials before the shared bind path.
    return ads::openPath(path, ads::MakeCredentials(user, password), flags, iid, out);
}

HRESULT ADsGetObject(WCHAR const* path, IID iid, ComPtr<IUnknown>& out) {
    // Empty credentials with ADS_SECURE_AUTHENTICATION make the bind use the process identity.
    return ads::openPath(path, dirsvc::Credentials{}, ADS_SECURE_AUTHENTICATION, iid, out);
}

HRESULT CoCreateInstance(CLSID clsid, IUnknown* outer, DWORD, IID iid, ComPtr<IUnknown>& out) {
    out.reset();
    // Checked before COM initialisation, so aggregation is refused even on a thread without COM.
    if (outer != nullptr) return static_cast<HRESULT>(0x80040110); // CLASS_E_NOAGGREGATION
    HRESULT hr = CoCheckInitialized();
    if (hr < 0) return hr;
    ComPtr<IUnknown> obj;
    switch (clsid) {
    case CLSID::ADSystemInfo:
        obj = ads::NewADSystemInfo();
        break;
    case CLSID::NameTranslate:
        obj = ads::NewNameTranslate();
        break;
    case CLSID::AccessControlEntry:
        obj = ads::NewAccessControlEntry();
        break;
    case CLSID::AccessControlList:
        obj = ads::NewAccessControlList();
        break;
    case CLSID::SecurityDescriptor:
        obj = ads::NewSecurityDescriptor();
        break;
    }
    // Reached when the clsid matches no case or its factory gave null.
    if (!obj) return REGDB_E_CLASSNOTREG;
    // The object's own QueryInterface decides the result, and E_NOINTERFACE leaves `out` null.
    return obj->QueryInterface(iid, out);
}

HRESULT ADsBuildEnumerator(ComPtr<IADsContainer> const& container, ComPtr<IEnumVARIANT>& out) {
    out.reset();
    if (!container) return E_POINTER;
    ComPtr<IUnknown> any;
    HRESULT hr = container->get__NewEnum(any);
    if (hr < 0) return hr;
    out = std::dynamic_pointer_cast<IEnumVARIANT>(any);
    // A container whose enumeration object is not an IEnumVARIANT gives E_NOINTERFACE and a null
    // `out`.
    return out ? S_OK : E_NOINTERFACE;
}

HRESULT ADsEnumerateNext(ComPtr<IEnumVARIANT> const& enumerator, ULONG cElements, VARIANT* pvar,
                         ULONG* pcElementsFetched) {
    if (!enumerator) return E_POINTER;
    // Next reports S_OK or S_FALSE as the enumerator defines them.
    return enumerator->Next(cElements, pvar, pcElementsFetched);
}

HRESULT ADsFreeEnumerator(ComPtr<IEnumVARIANT>& enumerator) {
    // Releasing this reference is the whole of the free.
    enumerator.reset();
    return S_OK;
}

HRESULT ADsBuildVarArrayStr(std::u16string const* strings, DWORD count, VARIANT& out) {
    // A positive count needs a string array, but a count of 0 may pass null.
    if (count > 0 && strings == nullptr) return E_POINTER;
    Variant::Array a;
    for (DWORD i = 0; i < count; ++i)
        a.emplace_back(strings[i]);
    out = Variant(std::move(a));
    return S_OK;
}

void FreeADsMem(std::vector<ADS_ATTR_INFO>& mem) {
    mem.clear();
    // shrink_to_fit, after clear, asks the vector to give back its capacity as well as its
    // elements.
    mem.shrink_to_fit();
}
