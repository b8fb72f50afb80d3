/*
 * Declares an ADSI-style object model as abstract interface structs, each tagged by a static kIid
 * from the IID enum instead of a GUID. Every interface derives virtually from IUnknown, so a class
 * that implements several of them has one IUnknown base. The QueryInterface templates can
 * therefore upcast with static_pointer_cast and downcast the answer with dynamic_pointer_cast. The
 * entry functions ADsOpenObject, ADsGetObject and CoCreateInstance return an IUnknown for a
 * requested IID, and their typed wrappers cast it to the interface type. The value structs
 * ADSVALUE, the search preferences, the columns and the attribute info carry directory data as
 * owned strings and vectors.
 */
#pragma once
// The ADSI object model: the interfaces the library binds, reads, writes and searches
// directory objects through, with their Windows names. Objects are reference counted by
// std::shared_ptr (ComPtr); QueryInterface of an interface an object does not offer answers
// E_NOINTERFACE. Every failure is also recorded as the thread's ADSI extended error.
#include "platform/ads/adserr.h"
#include "platform/ads/variant.h"
#include "platform/win/clock.h" // SYSTEMTIME

#include <orvlib/wintypes.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Reference counting is the shared_ptr control block, so copying a ComPtr is an AddRef and letting
// it go is a Release.
template <class T> using ComPtr = std::shared_ptr<T>;

// Interface identities are enum tags compared by equality; each interface's kIid names one of
// them.
enum class IID {
    IUnknown,
    IDispatch,
    IADs,
    IADsContainer,
    IADsClass,
    IADsGroup,
    IADsMembers,
    IADsUser,
    IADsDeleteOps,
    IADsOpenDSObject,
    IADsObjectOptions,
    IDirectoryObject,
    IDirectorySearch,
    IEnumVARIANT,
    IADsSecurityDescriptor,
    IADsAccessControlList,
    IADsAccessControlEntry,
    IADsNameTranslate,
    IADsADSystemInfo,
};
using REFIID = IID;
// Windows-style names for the tags, so calling code can pass IID_IADs and the like as it would a
// GUID.
constexpr IID IID_IUnknown = IID::IUnknown;
constexpr IID IID_IDispatch = IID::IDispatch;
constexpr IID IID_IADs = IID::IADs;
constexpr IID IID_IADsContainer = IID::IADsContainer;
constexpr IID IID_IADsClass = IID::IADsClass;
constexpr IID IID_IADsGroup = IID::IADsGroup;
constexpr IID IID_IADsMembers = IID::IADsMembers;
constexpr IID IID_IADsUser = IID::IADsUser;
constexpr IID IID_IADsDeleteOps = IID::IADsDeleteOps;
constexpr IID IID_IADsOpenDSObject = IID::IADsOpenDSObject;
constexpr IID IID_IADsObjectOptions = IID::IADsObjectOptions;
constexpr IID IID_IDirectoryObject = IID::IDirectoryObject;
constexpr IID IID_IDirectorySearch = IID::IDirectorySearch;
constexpr IID IID_IEnumVARIANT = IID::IEnumVARIANT;
constexpr IID IID_IADsSecurityDescriptor = IID::IADsSecurityDescriptor;
constexpr IID IID_IADsAccessControlList = IID::IADsAccessControlList;
constexpr IID IID_IADsAccessControlEntry = IID::IADsAccessControlEntry;
constexpr IID IID_IADsNameTranslate = IID::IADsNameTranslate;
constexpr IID IID_IADsADSystemInfo = IID::IADsADSystemInfo;

// The classes CoCreateInstance can create, one per case of its switch.
enum class CLSID {
    ADSystemInfo,
    NameTranslate,
    AccessControlEntry,
    AccessControlList,
    SecurityDescriptor
};
constexpr CLSID CLSID_ADSystemInfo = CLSID::ADSystemInfo;
constexpr CLSID CLSID_NameTranslate = CLSID::NameTranslate;
constexpr CLSID CLSID_AccessControlEntry = CLSID::AccessControlEntry;
constexpr CLSID CLSID_AccessControlList = CLSID::AccessControlList;
constexpr CLSID CLSID_SecurityDescriptor = CLSID::SecurityDescriptor;
// CoCreateInstance accepts the context argument but does not read it.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// ADS_AUTHENTICATION_ENUM
constexpr DWORD ADS_SECURE_AUTHENTICATION = 0x1;
// ADS_USE_ENCRYPTION and ADS_USE_SSL share the bit 0x2, so a flags value cannot tell them apart.
constexpr DWORD ADS_USE_ENCRYPTION = 0x2;
constexpr DWORD ADS_USE_SSL = 0x2;
constexpr DWORD ADS_READONLY_SERVER = 0x4;
constexpr DWORD ADS_USE_SIGNING = 0x40;
constexpr DWORD ADS_USE_SEALING = 0x80;
constexpr DWORD ADS_SERVER_BIND = 0x200;

// ADS_PROPERTY_OPERATION_ENUM
constexpr LONG ADS_PROPERTY_CLEAR = 1;
// ADS_PROPERTY_CLEAR, UPDATE, APPEND and DELETE are numbered 1 to 4 and are used one at a time,
// not as bits.
constexpr LONG ADS_PROPERTY_UPDATE = 2;
constexpr LONG ADS_PROPERTY_APPEND = 3;
constexpr LONG ADS_PROPERTY_DELETE = 4;

// The numbering jumps from 11 to 25. dwType is what picks which ADSVALUE member carries the value.
enum ADSTYPE : DWORD {
    ADSTYPE_INVALID = 0,
    ADSTYPE_DN_STRING = 1,
    ADSTYPE_CASE_EXACT_STRING = 2,
    ADSTYPE_CASE_IGNORE_STRING = 3,
    ADSTYPE_PRINTABLE_STRING = 4,
    ADSTYPE_NUMERIC_STRING = 5,
    ADSTYPE_BOOLEAN = 6,
    ADSTYPE_INTEGER = 7,
    ADSTYPE_OCTET_STRING = 8,
    ADSTYPE_UTC_TIME = 9,
    ADSTYPE_LARGE_INTEGER = 10,
    ADSTYPE_PROV_SPECIFIC = 11,
    ADSTYPE_NT_SECURITY_DESCRIPTOR = 25,
};


// ADSVALUE: the string members of the original union alias one another, so each string
// type fills all five here.
struct ADSVALUE {
    // Decides which of the members below holds the value; the others keep their defaults.
    ADSTYPE dwType = ADSTYPE_INVALID;
    // Because all five string members are filled for a string type, a reader may take any of them.
    std::u16string DNString, CaseExactString, CaseIgnoreString, PrintableString, NumericString;
    BOOL Boolean = FALSE;
    DWORD Integer = 0;
    std::int64_t LargeInteger = 0;
    // Raw bytes for ADSTYPE_OCTET_STRING and for ADSTYPE_NT_SECURITY_DESCRIPTOR.
    std::vector<BYTE> OctetString; // also the security descriptor's bytes
    // Value-initialized, so an unset time is all zero fields.
    SYSTEMTIME UTCTime{};
};

// ADS_SEARCHPREF_ENUM
enum ADS_SEARCHPREF : DWORD {
    ADS_SEARCHPREF_ASYNCHRONOUS = 0,
    ADS_SEARCHPREF_DEREF_ALIASES = 1,
    ADS_SEARCHPREF_SIZE_LIMIT = 2,
    ADS_SEARCHPREF_TIME_LIMIT = 3,
    ADS_SEARCHPREF_ATTRIBTYPES_ONLY = 4,
    ADS_SEARCHPREF_SEARCH_SCOPE = 5,
    ADS_SEARCHPREF_TIMEOUT = 6,
    ADS_SEARCHPREF_PAGESIZE = 7,
    ADS_SEARCHPREF_PAGED_TIME_LIMIT = 8,
    ADS_SEARCHPREF_CHASE_REFERRALS = 9,
    ADS_SEARCHPREF_SORT_ON = 10,
    ADS_SEARCHPREF_CACHE_RESULTS = 11,
};
// ADS_STATUSENUM
constexpr DWORD ADS_STATUS_S_OK = 0;
// Per-preference results: S_OK, an unknown preference, or a preference whose value is not
// accepted.
constexpr DWORD ADS_STATUS_INVALID_SEARCHPREF = 1;
constexpr DWORD ADS_STATUS_INVALID_SEARCHPREFVALUE = 2;
// ADS_SCOPEENUM
constexpr DWORD ADS_SCOPE_BASE = 0;
// Scope values: 0 for the base object only, 1 for its direct children, 2 for the whole subtree.
constexpr DWORD ADS_SCOPE_ONELEVEL = 1;
constexpr DWORD ADS_SCOPE_SUBTREE = 2;
// ADS_CHASE_REFERRALS_ENUM
constexpr DWORD ADS_CHASE_REFERRALS_NEVER = 0;
constexpr DWORD ADS_CHASE_REFERRALS_SUBORDINATE = 0x20;
constexpr DWORD ADS_CHASE_REFERRALS_EXTERNAL = 0x40;
// ALWAYS is SUBORDINATE (0x20) OR EXTERNAL (0x40), which gives 0x60.
constexpr DWORD ADS_CHASE_REFERRALS_ALWAYS = 0x60;

struct ADS_SORTKEY {
    std::u16string pszAttrType;
    // A non-empty value here counts as an unsupported request.
    std::u16string pszReserved; // matching rule: not supported, must be empty
    // TRUE sorts descending on pszAttrType.
    BOOL fReverseorder = FALSE;
};

// The value of a preference: Integer, Boolean or the sort key, by dwType.
struct ADS_SEARCHPREF_VALUE {
    // Selects the member to read: Integer for ADSTYPE_INTEGER, Boolean for ADSTYPE_BOOLEAN,
    // ProvSpecific for ADSTYPE_PROV_SPECIFIC.
    ADSTYPE dwType = ADSTYPE_INTEGER;
    DWORD Integer = 0;
    BOOL Boolean = FALSE;
    // Read only for ADS_SEARCHPREF_SORT_ON with dwType ADSTYPE_PROV_SPECIFIC.
    ADS_SORTKEY ProvSpecific; // ADSTYPE_PROV_SPECIFIC: the sort key of SORT_ON
};

struct ADS_SEARCHPREF_INFO {
    ADS_SEARCHPREF dwSearchPref = ADS_SEARCHPREF_ASYNCHRONOUS;
    ADS_SEARCHPREF_VALUE vValue;
    // Holds one of the ADS_STATUS_* values for this preference.
    DWORD dwStatus = ADS_STATUS_S_OK;
};

using ADS_SEARCH_HANDLE = std::uintptr_t;

struct ADS_SEARCH_COLUMN {
    std::u16string pszAttrName;
    ADSTYPE dwADsType = ADSTYPE_INVALID;
    // Owned values, so a column copy is independent of the search it came from.
    std::vector<ADSVALUE> pADsValues;
    // A separate count field kept beside the vector.
    DWORD dwNumValues = 0;
};

struct ADS_ATTR_INFO {
    std::u16string pszAttrName;
    ADSTYPE dwADsType = ADSTYPE_INVALID;
    // Owned values that FreeADsMem releases by clearing the whole result vector.
    std::vector<ADSVALUE> pADsValues;
    DWORD dwNumValues = 0;
};

// ADS_OPTION_ENUM and ADS_SECURITY_INFO_ENUM
constexpr LONG ADS_OPTION_SERVERNAME = 0;
constexpr LONG ADS_OPTION_SECURITY_MASK = 3;
// Security-mask bits that combine by OR; owner plus DACL is 0x1 | 0x4 = 0x5.
constexpr DWORD ADS_SECURITY_INFO_OWNER = 0x1;
constexpr DWORD ADS_SECURITY_INFO_GROUP = 0x2;
constexpr DWORD ADS_SECURITY_INFO_DACL = 0x4;
constexpr DWORD ADS_SECURITY_INFO_SACL = 0x8;

// ADS_NAME_INITTYPE_ENUM and ADS_NAME_TYPE_ENUM
constexpr LONG ADS_NAME_INITTYPE_DOMAIN = 1;
// Init types say what Init's path names: a domain, a server or the global catalog.
constexpr LONG ADS_NAME_INITTYPE_SERVER = 2;
constexpr LONG ADS_NAME_INITTYPE_GC = 3;
// Name formats that IADsNameTranslate Set and Get take, numbered 1 to 12.
constexpr LONG ADS_NAME_TYPE_1779 = 1;
constexpr LONG ADS_NAME_TYPE_CANONICAL = 2;
constexpr LONG ADS_NAME_TYPE_NT4 = 3;
constexpr LONG ADS_NAME_TYPE_DISPLAY = 4;
constexpr LONG ADS_NAME_TYPE_DOMAIN_SIMPLE = 5;
constexpr LONG ADS_NAME_TYPE_ENTERPRISE_SIMPLE = 6;
constexpr LONG ADS_NAME_TYPE_GUID = 7;
constexpr LONG ADS_NAME_TYPE_UNKNOWN = 8;
constexpr LONG ADS_NAME_TYPE_USER_PRINCIPAL_NAME = 9;
constexpr LONG ADS_NAME_TYPE_CANONICAL_EX = 10;
constexpr LONG ADS_NAME_TYPE_SERVICE_PRINCIPAL_NAME = 11;
constexpr LONG ADS_NAME_TYPE_SID_OR_SID_HISTORY_NAME = 12;

// ---- Interfaces -------------------------------------------------------------------------

struct IUnknown {
    // Virtual, so a shared_ptr holding only the IUnknown base still destroys the whole object.
    virtual ~IUnknown() = default;
    // Answers the same object as `iid`, or E_NOINTERFACE.
    virtual HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) = 0;
};

// Adds no methods; it is the common base that IDispatch-typed results such as Create, GetObject
// and OpenDSObject are cast to.
struct IDispatch : virtual IUnknown {};

// The typed form: QueryInterface(obj, ptr) for any interface type with kIid.
template <class I> HRESULT QueryInterface(ComPtr<IUnknown> const& from, ComPtr<I>& out) {
    // Clearing first means `out` is null on every failure path.
    out.reset();
    if (!from) return E_POINTER;
    ComPtr<IUnknown> any;
    HRESULT hr = from->QueryInterface(I::kIid, any);
    // Any negative HRESULT from the object's own QueryInterface is passed through unchanged.
    if (hr < 0) return hr;
    // A second check: if the object answered with something that is not an I, the call gives
    // E_NOINTERFACE rather than a wrong pointer.
    out = std::dynamic_pointer_cast<I>(any);
    return out ? S_OK : E_NOINTERFACE;
}
template <class I, class J> HRESULT QueryInterface(ComPtr<J> const& from, ComPtr<I>& out) {
    // Upcasts any interface pointer to IUnknown. This compiles because the virtual bases leave a
    // single IUnknown sub-object.
    return QueryInterface<I>(std::static_pointer_cast<IUnknown>(from), out);
}

struct IEnumVARIANT : virtual IUnknown {
    // The tag that the typed QueryInterface, ADsOpenObject, ADsGetObject and CoCreateInstance
    // templates pass for this interface.
    static constexpr IID kIid = IID_IEnumVARIANT;
    // Fills up to celt elements; S_OK when all were fetched, S_FALSE when fewer.
    virtual HRESULT Next(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) = 0;
    // Moves past elements without returning them.
    virtual HRESULT Skip(ULONG celt) = 0;
    // Starts the enumeration again from the first element.
    virtual HRESULT Reset() = 0;
};

struct IADs : virtual IDispatch {
    static constexpr IID kIid = IID_IADs;
    // Each property getter fills `out` and returns an HRESULT; the value is only meaningful when
    // that result is not negative.
    virtual HRESULT get_Name(std::u16string& out) = 0;
    virtual HRESULT get_Class(std::u16string& out) = 0;
    virtual HRESULT get_GUID(std::u16string& out) = 0;
    virtual HRESULT get_ADsPath(std::u16string& out) = 0;
    virtual HRESULT get_Parent(std::u16string& out) = 0;
    virtual HRESULT get_Schema(std::u16string& out) = 0;
    // GetInfo and SetInfo load and store the whole object; Get, Put, GetEx and PutEx work on one
    // named attribute.
    virtual HRESULT GetInfo() = 0;
    virtual HRESULT SetInfo() = 0;
    virtual HRESULT Get(std::u16string const& name, VARIANT& out) = 0;
    virtual HRESULT Put(std::u16string const& name, VARIANT const& value) = 0;
    virtual HRESULT GetEx(std::u16string const& name, VARIANT& out) = 0;
    // controlCode is one of the ADS_PROPERTY_* operations.
    virtual HRESULT PutEx(LONG controlCode, std::u16string const& name, VARIANT const& value) = 0;
    virtual HRESULT GetInfoEx(VARIANT const& names, LONG reserved) = 0;
};

struct IADsContainer : virtual IDispatch {
    static constexpr IID kIid = IID_IADsContainer;
    virtual HRESULT get_Filter(VARIANT& out) = 0;
    virtual HRESULT put_Filter(VARIANT const& classes) = 0;
    // ADsBuildEnumerator calls this and casts the result to IEnumVARIANT.
    virtual HRESULT get__NewEnum(ComPtr<IUnknown>& out) = 0;
    // Creates a child of the given class and relative name and hands it back as IDispatch.
    virtual HRESULT Create(std::u16string const& className, std::u16string const& relativeName,
                           ComPtr<IDispatch>& out) = 0;
    virtual HRESULT Delete(std::u16string const& className, std::u16string const& relativeName) = 0;
    virtual HRESULT GetObject(std::u16string const& className, std::u16string const& relativeName,
                              ComPtr<IDispatch>& out) = 0;
};

struct IADsClass : virtual IDispatch {
    static constexpr IID kIid = IID_IADsClass;
    // TRUE when objects of this class can hold children.
    virtual HRESULT get_Container(BOOL& out) = 0;
    virtual HRESULT get_Name(std::u16string& out) = 0;
};

struct IADsMembers : virtual IDispatch {
    static constexpr IID kIid = IID_IADsMembers;
    // The number of members the group's collection reports.
    virtual HRESULT get_Count(LONG& out) = 0;
    virtual HRESULT get__NewEnum(ComPtr<IUnknown>& out) = 0;
};

struct IADsGroup : virtual IDispatch {
    static constexpr IID kIid = IID_IADsGroup;
    virtual HRESULT Members(ComPtr<IADsMembers>& out) = 0;
    // Takes the member's path and sets `out` to TRUE or FALSE.
    virtual HRESULT IsMember(std::u16string const& memberPath, BOOL& out) = 0;
    virtual HRESULT Add(std::u16string const& memberPath) = 0;
    virtual HRESULT Remove(std::u16string const& memberPath) = 0;
};

struct IADsUser : virtual IDispatch {
    static constexpr IID kIid = IID_IADsUser;
    // ChangePassword needs the old password; SetPassword replaces the password without it.
    virtual HRESULT ChangePassword(std::u16string const& oldPassword,
                                   std::u16string const& newPassword) = 0;
    virtual HRESULT SetPassword(std::u16string const& newPassword) = 0;
    virtual HRESULT get_AccountDisabled(BOOL& out) = 0;
    virtual HRESULT put_AccountDisabled(BOOL value) = 0;
    // DATE values, as VARIANT dates are.
    virtual HRESULT get_PasswordExpirationDate(DATE& out) = 0;
    virtual HRESULT get_AccountExpirationDate(DATE& out) = 0;
};

struct IADsDeleteOps : virtual IDispatch {
    static constexpr IID kIid = IID_IADsDeleteOps;
    // Deletes this object itself; flags is passed through to the implementation.
    virtual HRESULT DeleteObject(LONG flags) = 0;
};

struct IADsOpenDSObject : virtual IDispatch {
    static constexpr IID kIid = IID_IADsOpenDSObject;
    // The namespace object forwards this to ADsOpenObject with flags cast to DWORD and asks for
    // IDispatch.
    virtual HRESULT OpenDSObject(std::u16string const& path, WCHAR const* user,
                                 WCHAR const* password, LONG flags, ComPtr<IDispatch>& out) = 0;
};

struct IADsObjectOptions : virtual IDispatch {
    static constexpr IID kIid = IID_IADsObjectOptions;
    // option is an ADS_OPTION_* value such as ADS_OPTION_SERVERNAME or ADS_OPTION_SECURITY_MASK.
    virtual HRESULT GetOption(LONG option, VARIANT& out) = 0;
    virtual HRESULT SetOption(LONG option, VARIANT const& value) = 0;
};

struct IDirectoryObject : virtual IUnknown {
    static constexpr IID kIid = IID_IDirectoryObject;
    // Reads the named attributes ("member;range=0-63" included); absent ones are left out.
    virtual HRESULT GetObjectAttributes(std::vector<std::u16string> const& names,
                                        std::vector<ADS_ATTR_INFO>& out) = 0;
};

struct IDirectorySearch : virtual IUnknown {
    static constexpr IID kIid = IID_IDirectorySearch;
    // prefs points at `count` entries.
    virtual HRESULT SetSearchPreference(ADS_SEARCHPREF_INFO* prefs, DWORD count) = 0;
    // attrs null (or count -1) asks for every attribute.
    virtual HRESULT ExecuteSearch(std::u16string const& filter, std::u16string const* attrs,
                                  DWORD count, ADS_SEARCH_HANDLE* handle) = 0;
    // Calls take the handle from ExecuteSearch; CloseSearchHandle ends its use.
    virtual HRESULT GetFirstRow(ADS_SEARCH_HANDLE handle) = 0;
    virtual HRESULT GetNextRow(ADS_SEARCH_HANDLE handle) = 0;
    // Fills the caller's column struct; FreeColumn is the matching release call.
    virtual HRESULT GetColumn(ADS_SEARCH_HANDLE handle, std::u16string const& name,
                              ADS_SEARCH_COLUMN* column) = 0;
    // Names the next column of the current row in turn.
    virtual HRESULT GetNextColumnName(ADS_SEARCH_HANDLE handle, std::u16string& name) = 0;
    virtual HRESULT FreeColumn(ADS_SEARCH_COLUMN* column) = 0;
    virtual HRESULT CloseSearchHandle(ADS_SEARCH_HANDLE handle) = 0;
};

struct IADsAccessControlEntry : virtual IDispatch {
    static constexpr IID kIid = IID_IADsAccessControlEntry;
    // Masks and flags travel as signed LONG, so a mask with the top bit set reads as negative.
    virtual HRESULT get_AccessMask(LONG& out) = 0;
    virtual HRESULT put_AccessMask(LONG v) = 0;
    virtual HRESULT get_AceType(LONG& out) = 0;
    virtual HRESULT put_AceType(LONG v) = 0;
    virtual HRESULT get_AceFlags(LONG& out) = 0;
    virtual HRESULT put_AceFlags(LONG v) = 0;
    virtual HRESULT get_Flags(LONG& out) = 0;
    virtual HRESULT put_Flags(LONG v) = 0;
    // ObjectType and InheritedObjectType are GUIDs in string form.
    virtual HRESULT get_ObjectType(std::u16string& out) = 0;
    virtual HRESULT put_ObjectType(std::u16string const& v) = 0;
    virtual HRESULT get_InheritedObjectType(std::u16string& out) = 0;
    virtual HRESULT put_InheritedObjectType(std::u16string const& v) = 0;
    // The trustee is a name string, not a binary SID.
    virtual HRESULT get_Trustee(std::u16string& out) = 0;
    virtual HRESULT put_Trustee(std::u16string const& v) = 0;
};

struct IADsAccessControlList : virtual IDispatch {
    static constexpr IID kIid = IID_IADsAccessControlList;
    virtual HRESULT get_AclRevision(LONG& out) = 0;
    virtual HRESULT put_AclRevision(LONG v) = 0;
    virtual HRESULT get_AceCount(LONG& out) = 0;
    // Takes the entry as IDispatch; the list's implementation downcasts it to the entry interface.
    virtual HRESULT AddAce(ComPtr<IDispatch> const& ace) = 0;
    virtual HRESULT RemoveAce(ComPtr<IDispatch> const& ace) = 0;
    // Hands back a copy of the list as a separate object.
    virtual HRESULT CopyAccessList(ComPtr<IDispatch>& out) = 0;
    virtual HRESULT get__NewEnum(ComPtr<IUnknown>& out) = 0;
};

struct IADsSecurityDescriptor : virtual IDispatch {
    static constexpr IID kIid = IID_IADsSecurityDescriptor;
    virtual HRESULT get_Revision(LONG& out) = 0;
    virtual HRESULT put_Revision(LONG v) = 0;
    // The descriptor's control bits, passed as LONG.
    virtual HRESULT get_Control(LONG& out) = 0;
    virtual HRESULT put_Control(LONG v) = 0;
    virtual HRESULT get_Owner(std::u16string& out) = 0;
    virtual HRESULT put_Owner(std::u16string const& v) = 0;
    virtual HRESULT get_OwnerDefaulted(BOOL& out) = 0;
    virtual HRESULT put_OwnerDefaulted(BOOL v) = 0;
    virtual HRESULT get_Group(std::u16string& out) = 0;
    virtual HRESULT put_Group(std::u16string const& v) = 0;
    virtual HRESULT get_GroupDefaulted(BOOL& out) = 0;
    virtual HRESULT put_GroupDefaulted(BOOL v) = 0;
    virtual HRESULT get_DaclDefaulted(BOOL& out) = 0;
    virtual HRESULT put_DaclDefaulted(BOOL v) = 0;
    virtual HRESULT get_SaclDefaulted(BOOL& out) = 0;
    virtual HRESULT put_SaclDefaulted(BOOL v) = 0;
    // The DACL goes in and out as an IDispatch list object, not as binary bytes.
    virtual HRESULT get_DiscretionaryAcl(ComPtr<IDispatch>& out) = 0;
    virtual HRESULT put_DiscretionaryAcl(ComPtr<IDispatch> const& v) = 0;
};

struct IADsNameTranslate : virtual IDispatch {
    static constexpr IID kIid = IID_IADsNameTranslate;
    // initType is an ADS_NAME_INITTYPE_* value; Set and Get take ADS_NAME_TYPE_* formats for the
    // name going in and the one coming out.
    virtual HRESULT Init(LONG initType, std::u16string const& path) = 0;
    virtual HRESULT Set(LONG type, std::u16string const& name) = 0;
    virtual HRESULT Get(LONG type, std::u16string& out) = 0;
};

struct IADsADSystemInfo : virtual IDispatch {
    static constexpr IID kIid = IID_IADsADSystemInfo;
    // Each getter reports one fact about the machine's domain, site or forest as a string.
    virtual HRESULT get_UserName(std::u16string& out) = 0;
    virtual HRESULT get_ComputerName(std::u16string& out) = 0;
    virtual HRESULT get_SiteName(std::u16string& out) = 0;
    virtual HRESULT get_DomainShortName(std::u16string& out) = 0;
    virtual HRESULT get_DomainDNSName(std::u16string& out) = 0;
    virtual HRESULT get_ForestDNSName(std::u16string& out) = 0;
    virtual HRESULT get_PDCRoleOwner(std::u16string& out) = 0;
    virtual HRESULT get_SchemaRoleOwner(std::u16string& out) = 0;
    virtual HRESULT get_IsNativeMode(BOOL& out) = 0;
    virtual HRESULT GetAnyDCName(std::u16string& out) = 0;
    virtual HRESULT GetDCSiteName(std::u16string const& server, std::u16string& out) = 0;
    virtual HRESULT RefreshSchemaCache() = 0;
    // Fills a VARIANT with the forest's trees.
    virtual HRESULT GetTrees(VARIANT& out) = 0;
};

// ---- Functions ---------------------------------------------------------------------------

// user/password null (or empty) bind as the process identity; fails with 0x800401F0 on a
// thread that has not initialised COM.
HRESULT ADsOpenObject(WCHAR const* path, WCHAR const* user, WCHAR const* password, DWORD flags,
                      IID iid, ComPtr<IUnknown>& out);
// Binds with the process identity and ADS_SECURE_AUTHENTICATION.
HRESULT ADsGetObject(WCHAR const* path, IID iid, ComPtr<IUnknown>& out);
// On success `out` is the bound object cast to I; on failure it is null. The HRESULT is passed
// through as it was.
template <class I>
HRESULT ADsOpenObject(WCHAR const* path, WCHAR const* user, WCHAR const* password, DWORD flags,
                      ComPtr<I>& out) {
    ComPtr<IUnknown> any;
    HRESULT hr = ADsOpenObject(path, user, password, flags, I::kIid, any);
    out = hr < 0 ? nullptr : std::dynamic_pointer_cast<I>(any);
    return hr;
}
template <class I> HRESULT ADsGetObject(WCHAR const* path, ComPtr<I>& out) {
    ComPtr<IUnknown> any;
    HRESULT hr = ADsGetObject(path, I::kIid, any);
    out = hr < 0 ? nullptr : std::dynamic_pointer_cast<I>(any);
    return hr;
}

// A non-null outer fails with CLASS_E_NOAGGREGATION; a class the switch does not create gives
// REGDB_E_CLASSNOTREG.
HRESULT CoCreateInstance(CLSID clsid, IUnknown* outer, DWORD context, IID iid,
                         ComPtr<IUnknown>& out);
// Always asks for an in-process, non-aggregated instance of I.
template <class I> HRESULT CoCreateInstance(CLSID clsid, ComPtr<I>& out) {
    ComPtr<IUnknown> any;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, I::kIid, any);
    out = hr < 0 ? nullptr : std::dynamic_pointer_cast<I>(any);
    return hr;
}

// Fails with E_POINTER for a null container and E_NOINTERFACE when its enumeration object is not
// an IEnumVARIANT.
HRESULT ADsBuildEnumerator(ComPtr<IADsContainer> const& container, ComPtr<IEnumVARIANT>& out);
// Forwards to the enumerator's Next after a null check.
HRESULT ADsEnumerateNext(ComPtr<IEnumVARIANT> const& enumerator, ULONG cElements, VARIANT* pvar,
                         ULONG* pcElementsFetched);
// Only drops this reference; the enumerator lives on while other ComPtrs hold it.
HRESULT ADsFreeEnumerator(ComPtr<IEnumVARIANT>& enumerator);
// Wraps `count` strings into one VARIANT array; a count of 0 with null strings gives an empty
// array.
HRESULT ADsBuildVarArrayStr(std::u16string const* strings, DWORD count, VARIANT& out);
// Results of GetObjectAttributes are owned values here; freeing empties them.
void FreeADsMem(std::vector<ADS_ATTR_INFO>& mem);
