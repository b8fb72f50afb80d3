#pragma once
// A directory object of the LDAP provider: one class answers IADs, IADsContainer,
// IDirectoryObject, IDirectorySearch, IADsDeleteOps, IADsObjectOptions and IADsOpenDSObject
// for every object, IADsGroup for groups and IADsUser for users (computers included).
#include "platform/ads/adsi.h"
#include "platform/ads/adspath.h"
#include "platform/ads/connections.h"
#include "platform/win/annotated_mutex.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ads {

struct SearchState;

class LdapObject : public IADs,
                   public IADsContainer,
                   public IADsGroup,
                   public IADsUser,
                   public IADsDeleteOps,
                   public IADsOpenDSObject,
                   public IADsObjectOptions,
                   public IDirectoryObject,
                   public IDirectorySearch,
                   public std::enable_shared_from_this<LdapObject> {
public:
    // Binds `path` (proving the object exists, resolving "<GUID=...>" / "<SID=...>" to its DN).
    static HRESULT Open(AdsPath const& path, Binding const& binding, std::u16string given,
                        ComPtr<LdapObject>& out);
    // An object known by DN from a search or a member list; its classes load on first use.
    static ComPtr<LdapObject> FromDn(AdsPath const& prefix, Binding const& binding,
                                     std::string const& dn, std::vector<std::string> classes = {});
    // A group's member: callers read its class, its attributes and its canonical name, so the
    // first use reads all of them at once (one round trip per member instead of three).
    static ComPtr<LdapObject> FromMemberDn(AdsPath const& prefix, Binding const& binding,
                                           std::string const& dn);

    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override;

    // IADs
    HRESULT get_Name(std::u16string& out) override;
    HRESULT get_Class(std::u16string& out) override;
    HRESULT get_GUID(std::u16string& out) override;
    HRESULT get_ADsPath(std::u16string& out) override;
    HRESULT get_Parent(std::u16string& out) override;
    HRESULT get_Schema(std::u16string& out) override;
    HRESULT GetInfo() override;
    HRESULT SetInfo() override;
    HRESULT Get(std::u16string const& name, VARIANT& out) override;
    HRESULT Put(std::u16string const& name, VARIANT const& value) override;
    HRESULT GetEx(std::u16string const& name, VARIANT& out) override;
    HRESULT PutEx(LONG controlCode, std::u16string const& name, VARIANT const& value) override;
    HRESULT GetInfoEx(VARIANT const& names, LONG reserved) override;

    // IADsContainer
    HRESULT get_Filter(VARIANT& out) override;
    HRESULT put_Filter(VARIANT const& classes) override;
    HRESULT get__NewEnum(ComPtr<IUnknown>& out) override;
    HRESULT Create(std::u16string const& className, std::u16string const& relativeName,
                   ComPtr<IDispatch>& out) override;
    HRESULT Delete(std::u16string const& className, std::u16string const& relativeName) override;
    HRESULT GetObject(std::u16string const& className, std::u16string const& relativeName,
                      ComPtr<IDispatch>& out) override;

    // IADsGroup
    HRESULT Members(ComPtr<IADsMembers>& out) override;
    HRESULT IsMember(std::u16string const& memberPath, BOOL& out) override;
    HRESULT Add(std::u16string const& memberPath) override;
    HRESULT Remove(std::u16string const& memberPath) override;

    // IADsUser
    HRESULT ChangePassword(std::u16string const& oldPassword,
                           std::u16string const& newPassword) override;
    HRESULT SetPassword(std::u16string const& newPassword) override;
    HRESULT get_AccountDisabled(BOOL& out) override;
    HRESULT put_AccountDisabled(BOOL value) override;
    HRESULT get_PasswordExpirationDate(DATE& out) override;
    HRESULT get_AccountExpirationDate(DATE& out) override;

    HRESULT DeleteObject(LONG flags) override;
    HRESULT OpenDSObject(std::u16string const& path, WCHAR const* user, WCHAR const* password,
                         LONG flags, ComPtr<IDispatch>& out) override;
    HRESULT GetOption(LONG option, VARIANT& out) override;
    HRESULT SetOption(LONG option, VARIANT const& value) override;

    HRESULT GetObjectAttributes(std::vector<std::u16string> const& names,
                                std::vector<ADS_ATTR_INFO>& out) override;

    // IDirectorySearch (object_search.cpp)
    HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* prefs, DWORD count) override;
    HRESULT ExecuteSearch(std::u16string const& filter, std::u16string const* attrs, DWORD count,
                          ADS_SEARCH_HANDLE* handle) override;
    HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) override;
    HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) override;
    HRESULT GetColumn(ADS_SEARCH_HANDLE handle, std::u16string const& name,
                      ADS_SEARCH_COLUMN* column) override;
    HRESULT GetNextColumnName(ADS_SEARCH_HANDLE handle, std::u16string& name) override;
    HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) override;
    HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) override;

    std::string const& dn() const { return m_dn; }
    AdsPath const& path() const { return m_path; }
    Binding const& binding() const { return m_binding; }
    bool isRootDse() const { return m_path.kind == AdsPath::Kind::RootDse; }
    ~LdapObject() override;

private:
    LdapObject(AdsPath path, Binding binding)
        : m_path(std::move(path)), m_binding(std::move(binding)) {}

    struct Property {
        std::string name;
        std::vector<std::string> values;
    };
    struct Pending {
        dirsvc::ModOp op;
        std::string name;
        std::vector<std::string> values;
    };

    HRESULT ensureClasses();
    bool hasClass(char const* name);
    HRESULT loadAll() REQUIRES(m_lock);
    HRESULT loadWhole() REQUIRES(m_lock);
    HRESULT loadNames(std::vector<std::string> const& names) REQUIRES(m_lock);
    HRESULT getValues(std::string const& name, ADSTYPE& type, std::vector<std::string>& values);
    void setPending(dirsvc::ModOp op, std::string const& name, std::vector<std::string> values)
        REQUIRES(m_lock);
    HRESULT readInt(char const* name, std::int64_t& out);
    HRESULT memberDn(std::u16string const& memberPath, std::string& dn);
    std::u16string pathOf(std::string const& dn) const;
    std::string domainDnOf() const;

    // Read without the lock: set when the object is made, and changed only by SetInfo's commit
    // of a new object, which its creator uses alone until then.
    AdsPath m_path;
    Binding m_binding;
    std::u16string m_given; // the path as the caller wrote it
    std::string m_dn;
    bool m_new = false; // created by IADsContainer::Create, not yet committed

    Mutex m_lock;
    std::vector<std::string> m_classes GUARDED_BY(m_lock);
    bool m_classesKnown GUARDED_BY(m_lock) = false;
    std::map<std::string, Property> m_cache GUARDED_BY(m_lock); // lower-case name -> values
    bool m_loaded GUARDED_BY(m_lock) = false;
    bool m_readWhole GUARDED_BY(m_lock) = false; // first use loads everything (FromMemberDn)
    std::vector<Pending> m_pending GUARDED_BY(m_lock);
    std::vector<std::u16string> m_filter GUARDED_BY(m_lock);
    DWORD m_securityMask GUARDED_BY(m_lock) = ADS_SECURITY_INFO_OWNER | ADS_SECURITY_INFO_GROUP
                                              | ADS_SECURITY_INFO_DACL;

    // Search preferences and open searches (object_search.cpp).
    struct Prefs {
        dirsvc::Scope scope = dirsvc::Scope::Subtree;
        int sizeLimit = 0;
        int timeLimit = 0;
        int pageSize = 0;
        bool typesOnly = false;
        std::optional<dirsvc::SortKey> sort;
        DWORD chase = ADS_CHASE_REFERRALS_EXTERNAL; // ADSI's default for searches
    } m_prefs GUARDED_BY(m_lock);
    std::map<ADS_SEARCH_HANDLE, std::shared_ptr<SearchState>> m_searches GUARDED_BY(m_lock);
    ADS_SEARCH_HANDLE m_nextHandle GUARDED_BY(m_lock) = 1;
};

// The "LDAP:" and "GC:" namespace objects.
class NamespaceObject : public IADs,
                        public IADsContainer,
                        public IADsOpenDSObject,
                        public std::enable_shared_from_this<NamespaceObject> {
public:
    explicit NamespaceObject(AdsPath::Provider provider) : m_provider(provider) {}
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override;
    HRESULT get_Name(std::u16string& out) override;
    HRESULT get_Class(std::u16string& out) override;
    HRESULT get_GUID(std::u16string& out) override;
    HRESULT get_ADsPath(std::u16string& out) override;
    HRESULT get_Parent(std::u16string& out) override;
    HRESULT get_Schema(std::u16string& out) override;
    HRESULT GetInfo() override { return S_OK; }
    HRESULT SetInfo() override { return E_NOTIMPL; }
    HRESULT Get(std::u16string const&, VARIANT&) override { return E_ADS_PROPERTY_NOT_FOUND; }
    HRESULT Put(std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetEx(std::u16string const&, VARIANT&) override { return E_ADS_PROPERTY_NOT_FOUND; }
    HRESULT PutEx(LONG, std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetInfoEx(VARIANT const&, LONG) override { return S_OK; }
    HRESULT get_Filter(VARIANT& out) override;
    HRESULT put_Filter(VARIANT const& classes) override;
    HRESULT get__NewEnum(ComPtr<IUnknown>& out) override;
    HRESULT Create(std::u16string const&, std::u16string const&, ComPtr<IDispatch>&) override {
        return E_NOTIMPL;
    }
    HRESULT Delete(std::u16string const&, std::u16string const&) override { return E_NOTIMPL; }
    HRESULT GetObject(std::u16string const&, std::u16string const&, ComPtr<IDispatch>&) override {
        return E_NOTIMPL;
    }
    HRESULT OpenDSObject(std::u16string const& path, WCHAR const* user, WCHAR const* password,
                         LONG flags, ComPtr<IDispatch>& out) override;

private:
    AdsPath::Provider m_provider;
    Variant m_filter;
};

// Credentials from the caller's pair: an empty or null user binds as the process.
dirsvc::Credentials MakeCredentials(WCHAR const* user, WCHAR const* password);
// The endpoint a path names under the given flags.
dirsvc::Endpoint MakeEndpoint(AdsPath const& path, DWORD flags);

} // namespace ads
