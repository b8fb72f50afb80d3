/*
 * Exposes a parsed binary security descriptor as lockable COM-style objects: an SdObject holds the
 * descriptor and its DACL as an AclObject of AceObjects, each object with its own mutex.
 * MakeSecurityDescriptor parses the bytes, and load builds the DACL objects, naming every ACE's
 * SID through the descriptor's caching TrusteeResolver. SerializeSecurityDescriptor walks back
 * down through serialize, toAcl and toAce, turning trustee text into SIDs. Only the DACL is
 * rebuilt from objects; every other field comes from the stored descriptor, including any owner or
 * group put through it.
 */
#include "platform/ads/secdesc.h"

#include "platform/ads/enumerator.h"
#include "platform/ads/forest.h"
#include "platform/ads/ldaperr.h"
#include "platform/security/descriptor.h"
#include "platform/security/wellknown.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/codepage.h"

#include <map>
#include <mutex>

namespace ads {
namespace {

constexpr HRESULT kNoneMapped = static_cast<HRESULT>(0x80070534); // ERROR_NONE_MAPPED

// SID <-> trustee text for one descriptor: well-known SIDs by their own names, the rest as
// the directory names them; an unknown SID shows as its string form.
class TrusteeResolver {
public:
    // With no binding, each directory lookup goes through JoinedBinding(), fetched anew on every
    // call.
    explicit TrusteeResolver(std::optional<Binding> b) : m_binding(std::move(b)) {}

    // Answers from the cache first, then the well-known table, the directory, and finally the
    // SID's string form. Every answer is cached, the string fallback included, so a SID the
    // directory could not name is not queried again. The lock is held across the directory query,
    // so lookups on one resolver run one at a time.
    std::u16string name(sec::Sid const& sid) {
        MutexGuard lock(m_lock);
        auto it = m_names.find(sid);
        if (it != m_names.end()) return it->second;
        std::u16string text;
        if (auto wk = sec::LookupWellKnownSid(sid)) {
            // A well-known SID with an empty domain shows as its bare name, otherwise as
            // "DOMAIN\name".
            text = wk->domain.empty() ? wk->name : wk->domain + u"\\" + wk->name;
        } else if (auto acct = AccountOfSid(binding(), sid)) {
            text = AnsiToWide(*acct);
        } else {
            text = sid.toWString();
        }
        m_names.emplace(sid, text);
        return text;
    }

    // Tries, in order, the SID string form (text starting "S-" or "s-" with more after it), the
    // well-known names, the texts this resolver has produced, and then the directory. Empty text
    // is null with no lookup.
    std::optional<sec::Sid> sid(std::u16string const& text) {
        if (text.empty()) return std::nullopt;
        if (text.size() > 2 && (text[0] == u'S' || text[0] == u's') && text[1] == u'-')
            return sec::Sid::fromString(text);
        if (auto wk = sec::LookupWellKnownName(text)) return wk;
        {
            MutexGuard lock(m_lock);
            // Linear reverse search of the cache: text that name() produced maps back to the exact
            // SID it came from.
            for (auto const& [s, n] : m_names)
                if (n == text) return s;
        }
        return SidOfAccount(binding(), WideToAnsi(text));
    }

private:
    Binding binding() const { return m_binding ? *m_binding : JoinedBinding(); }
    std::optional<Binding> m_binding;
    Mutex m_lock;
    std::map<sec::Sid, std::u16string> m_names GUARDED_BY(m_lock);
};

// One editable ACE. m_sid caches the SID the trustee text resolved to and is cleared whenever that
// text changes. m_raw keeps the ACE as read so that toAce starts from it.
class AceObject : public IADsAccessControlEntry, public std::enable_shared_from_this<AceObject> {
public:
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsAccessControlEntry)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsAccessControlEntry>(shared_from_this());
        return S_OK;
    }
    HRESULT get_AccessMask(LONG& out) override { return give(out, &AceObject::m_mask); }
    HRESULT put_AccessMask(LONG v) override { return take(&AceObject::m_mask, v); }
    HRESULT get_AceType(LONG& out) override { return give(out, &AceObject::m_type); }
    HRESULT put_AceType(LONG v) override {
        // Type and flags are single bytes in the ACE, so values outside 0-255 are refused here
        // rather than truncated by the BYTE cast in toAce; mask and object flags take any LONG.
        if (v < 0 || v > 0xFF) return E_INVALIDARG;
        return take(&AceObject::m_type, v);
    }
    HRESULT get_AceFlags(LONG& out) override { return give(out, &AceObject::m_aceFlags); }
    HRESULT put_AceFlags(LONG v) override {
        if (v < 0 || v > 0xFF) return E_INVALIDARG;
        return take(&AceObject::m_aceFlags, v);
    }
    HRESULT get_Flags(LONG& out) override { return give(out, &AceObject::m_flags); }
    HRESULT put_Flags(LONG v) override { return take(&AceObject::m_flags, v); }
    HRESULT get_ObjectType(std::u16string& out) override {
        return give(out, &AceObject::m_objectType);
    }
    HRESULT put_ObjectType(std::u16string const& v) override {
        return putGuid(&AceObject::m_objectType, v);
    }
    HRESULT get_InheritedObjectType(std::u16string& out) override {
        return give(out, &AceObject::m_inheritedType);
    }
    HRESULT put_InheritedObjectType(std::u16string const& v) override {
        return putGuid(&AceObject::m_inheritedType, v);
    }
    HRESULT get_Trustee(std::u16string& out) override { return give(out, &AceObject::m_trustee); }
    HRESULT put_Trustee(std::u16string const& v) override {
        MutexGuard lock(m_lock);
        m_trustee = v;
        m_sid.reset();
        return S_OK;
    }

    static ComPtr<AceObject> fromAce(sec::Ace const& ace, TrusteeResolver& names) {
        auto o = std::make_shared<AceObject>();
        MutexGuard lock(o->m_lock); // not shared yet: uncontended
        o->m_type = ace.aceType;
        o->m_aceFlags = ace.aceFlags;
        o->m_mask = static_cast<LONG>(ace.accessMask);
        o->m_flags = static_cast<LONG>(ace.objectFlags());
        if (ace.objectType) o->m_objectType = ace.objectType->toBracedWString();
        if (ace.inheritedObjectType)
            o->m_inheritedType = ace.inheritedObjectType->toBracedWString();
        // Text and SID are both stored, so an ACE whose trustee is never changed writes back its
        // original SID with no lookup.
        o->m_trustee = names.name(ace.sid);
        o->m_sid = ace.sid;
        o->m_raw = ace;
        return o;
    }

    // Rebuilds a binary ACE over a copy of the one read, or a default one, so fields not exposed
    // as properties are kept. A trustee whose text resolves to no SID fails with kNoneMapped, and
    // the recorded failure stops serialization.
    HRESULT toAce(TrusteeResolver& names, sec::Ace& out) {
        MutexGuard lock(m_lock);
        out = m_raw.value_or(sec::Ace{});
        out.aceType = static_cast<BYTE>(m_type);
        out.aceFlags = static_cast<BYTE>(m_aceFlags);
        out.accessMask = static_cast<ACCESS_MASK>(m_mask);
        out.objectType.reset();
        out.inheritedObjectType.reset();
        // Trailing extra data survives only from an ACE that was read and that hasKnownLayout()
        // accepts; new ACEs and all other read ones drop it.
        if (!m_raw || !m_raw->hasKnownLayout()) out.extra.clear();
        // Object ACEs are the contiguous type codes from ACCESS_ALLOWED_OBJECT_ACE_TYPE to
        // SYSTEM_ALARM_OBJECT_ACE_TYPE. For any other type the GUIDs stay reset, and they are
        // written only when their flag bit is set and their text is non-empty.
        bool objectAce = out.aceType >= ACCESS_ALLOWED_OBJECT_ACE_TYPE &&
                         out.aceType <= SYSTEM_ALARM_OBJECT_ACE_TYPE;
        if (objectAce && (m_flags & ADS_FLAG_OBJECT_TYPE_PRESENT) && !m_objectType.empty())
            out.objectType = sec::Guid::fromString(m_objectType);
        if (objectAce && (m_flags & ADS_FLAG_INHERITED_OBJECT_TYPE_PRESENT) &&
            !m_inheritedType.empty())
            out.inheritedObjectType = sec::Guid::fromString(m_inheritedType);
        // Resolution is lazy and its result is kept in m_sid, so a second serialization of the
        // same ACE does no lookup.
        if (!m_sid) m_sid = names.sid(m_trustee);
        if (!m_sid)
            return RecordFailure(kNoneMapped, "No mapping between account names and security IDs "
                                              "was done: " +
                                                  WideToAnsi(m_trustee));
        out.sid = *m_sid;
        return S_OK;
    }

    // An independent copy that includes the cached SID and the raw ACE.
    ComPtr<AceObject> copy() {
        MutexGuard lock(m_lock);
        auto o = std::make_shared<AceObject>();
        MutexGuard copyLock(o->m_lock); // not shared yet: uncontended
        o->m_type = m_type;
        o->m_aceFlags = m_aceFlags;
        o->m_mask = m_mask;
        o->m_flags = m_flags;
        o->m_objectType = m_objectType;
        o->m_inheritedType = m_inheritedType;
        o->m_trustee = m_trustee;
        o->m_sid = m_sid;
        o->m_raw = m_raw;
        return o;
    }

    // Takes both locks at once (std::scoped_lock, deadlock-free in either order), which the
    // analysis does not model.
    bool sameAs(AceObject& other) NO_THREAD_SAFETY_ANALYSIS {
        // The self check must come first, because scoped_lock would otherwise lock the same mutex
        // twice. Equality covers the visible properties only, not m_sid or m_raw, and compares
        // trustees as text, so two ACEs for one SID written differently do not match.
        if (&other == this) return true;
        std::scoped_lock lock(m_lock, other.m_lock);
        return m_type == other.m_type && m_aceFlags == other.m_aceFlags && m_mask == other.m_mask &&
               m_flags == other.m_flags && m_objectType == other.m_objectType &&
               m_inheritedType == other.m_inheritedType && m_trustee == other.m_trustee;
    }

private:
    // The accessors name their field by member pointer, so it is read and written only here,
    // under the lock.
    template <class T> HRESULT give(T& out, T AceObject::*field) {
        MutexGuard lock(m_lock);
        out = this->*field;
        return S_OK;
    }
    HRESULT take(LONG AceObject::*field, LONG v) {
        MutexGuard lock(m_lock);
        this->*field = v;
        return S_OK;
    }
    HRESULT putGuid(std::u16string AceObject::*field, std::u16string const& v) {
        std::optional<sec::Guid> g;
        // Empty text clears the field. Other text must parse, and it is stored in braced form, so
        // reading it back gives the normalized text rather than the input.
        if (!v.empty() && !(g = sec::Guid::fromString(v)))
            return RecordFailure(E_INVALIDARG, "not a GUID: " + WideToAnsi(v));
        MutexGuard lock(m_lock);
        this->*field = g ? g->toBracedWString() : std::u16string();
        return S_OK;
    }

    Mutex m_lock;
    LONG m_type GUARDED_BY(m_lock) = 0;
    LONG m_aceFlags GUARDED_BY(m_lock) = 0;
    LONG m_mask GUARDED_BY(m_lock) = 0;
    LONG m_flags GUARDED_BY(m_lock) = 0;
    std::u16string m_objectType GUARDED_BY(m_lock);
    std::u16string m_inheritedType GUARDED_BY(m_lock);
    std::u16string m_trustee GUARDED_BY(m_lock);
    std::optional<sec::Sid> m_sid GUARDED_BY(m_lock);
    std::optional<sec::Ace> m_raw GUARDED_BY(m_lock); // as read, so unknown layouts round-trip
};

// The DACL as an ordered list of shared ACE objects. AddAce keeps the caller's object itself, not
// a copy, so later edits through that object show in this list.
class AclObject : public IADsAccessControlList, public std::enable_shared_from_this<AclObject> {
public:
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsAccessControlList)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsAccessControlList>(shared_from_this());
        return S_OK;
    }
    HRESULT get_AclRevision(LONG& out) override {
        MutexGuard lock(m_lock);
        out = m_revision;
        return S_OK;
    }
    HRESULT put_AclRevision(LONG v) override {
        if (v != ACL_REVISION && v != ACL_REVISION_DS) return E_INVALIDARG;
        MutexGuard lock(m_lock);
        m_revision = v;
        return S_OK;
    }
    HRESULT get_AceCount(LONG& out) override {
        MutexGuard lock(m_lock);
        out = static_cast<LONG>(m_aces.size());
        return S_OK;
    }
    HRESULT AddAce(ComPtr<IDispatch> const& ace) override {
        // Only AceObjects accepted here; any other implementation of the interface fails the cast.
        auto a = std::dynamic_pointer_cast<AceObject>(ace);
        if (!a) return E_INVALIDARG;
        MutexGuard lock(m_lock);
        m_aces.push_back(a);
        return S_OK;
    }
    HRESULT RemoveAce(ComPtr<IDispatch> const& ace) override {
        auto a = std::dynamic_pointer_cast<AceObject>(ace);
        if (!a) return E_INVALIDARG;
        MutexGuard lock(m_lock);
        // Removes the first entry that sameAs matches, which is not necessarily the object passed,
        // and removes only one even when several match. Each comparison locks the entry while this
        // list's lock is held.
        for (auto it = m_aces.begin(); it != m_aces.end(); ++it)
            if ((*it)->sameAs(*a)) {
                m_aces.erase(it);
                return S_OK;
            }
        return RecordFailure(E_ADS_BAD_PARAMETER, "the entry is not in the list");
    }
    HRESULT CopyAccessList(ComPtr<IDispatch>& out) override {
        // Deep copy: edits to either list's entries stay separate.
        auto o = std::make_shared<AclObject>();
        MutexGuard lock(m_lock);
        MutexGuard copyLock(o->m_lock); // not shared yet: uncontended
        o->m_revision = m_revision;
        for (auto const& a : m_aces)
            o->m_aces.push_back(a->copy());
        out = std::static_pointer_cast<IADsAccessControlList>(o);
        return S_OK;
    }
    HRESULT get__NewEnum(ComPtr<IUnknown>& out) override {
        // The snapshot is taken under the lock and captured by value, so the enumerator lists the
        // entries as they were at this call, though the entries are the live objects.
        std::vector<Variant> items;
        {
            MutexGuard lock(m_lock);
            for (auto const& a : m_aces)
                items.emplace_back(std::static_pointer_cast<IDispatch>(
                    std::static_pointer_cast<IADsAccessControlEntry>(a)));
        }
        auto e = std::make_shared<VariantEnum>([items](std::vector<Variant>& all) {
            all = items;
            return S_OK;
        });
        out = std::static_pointer_cast<IEnumVARIANT>(e);
        return S_OK;
    }

    static ComPtr<AclObject> fromAcl(sec::Acl const& acl, TrusteeResolver& names) {
        auto o = std::make_shared<AclObject>();
        MutexGuard lock(o->m_lock); // not shared yet: uncontended
        o->m_revision = acl.revision;
        for (auto const& ace : acl.aces)
            o->m_aces.push_back(AceObject::fromAce(ace, names));
        return o;
    }

    // Converts entries in list order. The first entry whose trustee cannot be resolved ends the
    // conversion with its error and leaves out partly filled.
    HRESULT toAcl(TrusteeResolver& names, sec::Acl& out) {
        MutexGuard lock(m_lock);
        out = sec::Acl{};
        out.revision = static_cast<BYTE>(m_revision);
        for (auto const& a : m_aces) {
            sec::Ace ace;
            HRESULT hr = a->toAce(names, ace);
            if (hr < 0) return hr;
            out.aces.push_back(std::move(ace));
        }
        out.fixRevision();
        return S_OK;
    }

private:
    Mutex m_lock;
    LONG m_revision GUARDED_BY(m_lock) = ACL_REVISION_DS;
    std::vector<ComPtr<AceObject>> m_aces GUARDED_BY(m_lock);
};

// m_sd holds control, owner, group and the rest of the descriptor. The DACL is edited through
// m_dacl and merged only into a copy of m_sd when serializing, so m_sd.dacl stays as read.
class SdObject : public IADsSecurityDescriptor, public std::enable_shared_from_this<SdObject> {
public:
    explicit SdObject(std::optional<Binding> b) : m_names(std::move(b)) {}

    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IADsSecurityDescriptor)
            return E_NOINTERFACE;
        out = std::static_pointer_cast<IADsSecurityDescriptor>(shared_from_this());
        return S_OK;
    }
    HRESULT get_Revision(LONG& out) override {
        MutexGuard lock(m_lock);
        out = m_sd.revision;
        return S_OK;
    }
    HRESULT put_Revision(LONG v) override {
        // Accepts only SECURITY_DESCRIPTOR_REVISION and stores nothing.
        if (v != SECURITY_DESCRIPTOR_REVISION) return E_INVALIDARG;
        return S_OK;
    }
    HRESULT get_Control(LONG& out) override {
        MutexGuard lock(m_lock);
        out = m_sd.control;
        return S_OK;
    }
    HRESULT put_Control(LONG v) override {
        MutexGuard lock(m_lock);
        // SE_SELF_RELATIVE is forced on, so putting 0 reads back as SE_SELF_RELATIVE.
        m_sd.control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(v) | SE_SELF_RELATIVE;
        return S_OK;
    }
    HRESULT get_Owner(std::u16string& out) override {
        return getSid(&sec::SecurityDescriptor::owner, out);
    }
    HRESULT put_Owner(std::u16string const& v) override {
        return putSid(&sec::SecurityDescriptor::owner, v);
    }
    HRESULT get_Group(std::u16string& out) override {
        return getSid(&sec::SecurityDescriptor::group, out);
    }
    HRESULT put_Group(std::u16string const& v) override {
        return putSid(&sec::SecurityDescriptor::group, v);
    }
    HRESULT get_OwnerDefaulted(BOOL& out) override { return getBit(SE_OWNER_DEFAULTED, out); }
    HRESULT put_OwnerDefaulted(BOOL v) override { return putBit(SE_OWNER_DEFAULTED, v); }
    HRESULT get_GroupDefaulted(BOOL& out) override { return getBit(SE_GROUP_DEFAULTED, out); }
    HRESULT put_GroupDefaulted(BOOL v) override { return putBit(SE_GROUP_DEFAULTED, v); }
    HRESULT get_DaclDefaulted(BOOL& out) override { return getBit(SE_DACL_DEFAULTED, out); }
    HRESULT put_DaclDefaulted(BOOL v) override { return putBit(SE_DACL_DEFAULTED, v); }
    HRESULT get_SaclDefaulted(BOOL& out) override { return getBit(SE_SACL_DEFAULTED, out); }
    HRESULT put_SaclDefaulted(BOOL v) override { return putBit(SE_SACL_DEFAULTED, v); }
    HRESULT get_DiscretionaryAcl(ComPtr<IDispatch>& out) override {
        MutexGuard lock(m_lock);
        // Null when there is no DACL. Otherwise this is the live list, so edits made through it
        // change this descriptor without a put.
        out = m_dacl ? std::static_pointer_cast<IADsAccessControlList>(m_dacl) : nullptr;
        return S_OK;
    }
    HRESULT put_DiscretionaryAcl(ComPtr<IDispatch> const& v) override {
        auto acl = std::dynamic_pointer_cast<AclObject>(v);
        // Null removes the DACL; a non-null object of another type is refused.
        if (v && !acl) return E_INVALIDARG;
        MutexGuard lock(m_lock);
        m_dacl = acl;
        return S_OK;
    }

    // Every ACE's trustee is named here, so any directory lookups happen at load.
    HRESULT load(sec::SecurityDescriptor sd) {
        MutexGuard lock(m_lock); // not shared yet: uncontended
        m_sd = std::move(sd);
        if (m_sd.dacl) m_dacl = AclObject::fromAcl(*m_sd.dacl, m_names);
        return S_OK;
    }

    // Works on a copy of m_sd, so a failed resolution leaves the object and bytes untouched. With
    // no DACL object, the bytes carry no DACL.
    HRESULT serialize(std::string& bytes) {
        MutexGuard lock(m_lock);
        sec::SecurityDescriptor sd = m_sd;
        if (m_dacl) {
            sec::Acl acl;
            HRESULT hr = m_dacl->toAcl(m_names, acl);
            if (hr < 0) return hr;
            sd.setDacl(std::move(acl));
        } else {
            sd.dacl.reset();
        }
        auto out = sd.serialize();
        bytes.assign(out.begin(), out.end());
        return S_OK;
    }

private:
    using SidField = std::optional<sec::Sid> sec::SecurityDescriptor::*;
    HRESULT getSid(SidField field, std::u16string& out) {
        MutexGuard lock(m_lock);
        std::optional<sec::Sid> const& sid = m_sd.*field;
        out = sid ? m_names.name(*sid) : std::u16string();
        return S_OK;
    }
    HRESULT putSid(SidField field, std::u16string const& v) {
        // Resolved before locking. Text that resolves to nothing, empty text included, fails with
        // kNoneMapped and leaves the field unchanged.
        auto sid = m_names.sid(v);
        if (!sid) return RecordFailure(kNoneMapped, "unknown account: " + WideToAnsi(v));
        MutexGuard lock(m_lock);
        m_sd.*field = sid;
        return S_OK;
    }
    HRESULT getBit(SECURITY_DESCRIPTOR_CONTROL bit, BOOL& out) {
        MutexGuard lock(m_lock);
        out = (m_sd.control & bit) ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT putBit(SECURITY_DESCRIPTOR_CONTROL bit, BOOL v) {
        MutexGuard lock(m_lock);
        m_sd.control = v ? (m_sd.control | bit) : (m_sd.control & ~bit);
        return S_OK;
    }

    Mutex m_lock;
    TrusteeResolver m_names; // locks itself
    sec::SecurityDescriptor m_sd GUARDED_BY(m_lock);
    ComPtr<AclObject> m_dacl GUARDED_BY(m_lock);
};

} // namespace

// A parse failure returns the parser's Win32 code as an HRESULT. The descriptor keeps its own copy
// of the binding for trustee lookups.
HRESULT MakeSecurityDescriptor(Binding const& binding, std::string const& bytes,
                               ComPtr<IDispatch>& out) {
    out.reset();
    DWORD err = 0;
    auto sd = sec::SecurityDescriptor::parse(
        std::span<BYTE const>(reinterpret_cast<BYTE const*>(bytes.data()), bytes.size()), &err);
    if (!sd) return RecordFailure(HRESULT_FROM_WIN32(err), "malformed security descriptor");
    auto o = std::make_shared<SdObject>(binding);
    o->load(std::move(*sd));
    out = std::static_pointer_cast<IADsSecurityDescriptor>(o);
    return S_OK;
}

HRESULT SerializeSecurityDescriptor(ComPtr<IDispatch> const& sd, std::string& bytes) {
    auto o = std::dynamic_pointer_cast<SdObject>(sd);
    if (!o) return RecordFailure(E_ADS_CANT_CONVERT_DATATYPE, "not a security descriptor");
    return o->serialize(bytes);
}

ComPtr<IUnknown> NewAccessControlEntry() {
    return std::static_pointer_cast<IADsAccessControlEntry>(std::make_shared<AceObject>());
}
ComPtr<IUnknown> NewAccessControlList() {
    return std::static_pointer_cast<IADsAccessControlList>(std::make_shared<AclObject>());
}
ComPtr<IUnknown> NewSecurityDescriptor() {
    // With no binding, trustee lookups go through JoinedBinding().
    return std::static_pointer_cast<IADsSecurityDescriptor>(
        std::make_shared<SdObject>(std::nullopt));
}

} // namespace ads
