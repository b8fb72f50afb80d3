// Listing a group's direct members by kind.
#include <orvlib/OrvMan.h>

#include "directory/OrvGroup.h"
#include "directory/members.h"
#include "directory/text.h"
#include "platform/win/annotated_mutex.h"
#include "platform/win/clock.h"
#include "platform/win/no_destructor.h"
#include "runtime/log.h"
#include "runtime/orv_thread.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <vector>

namespace {

char const* const kListTag = "OrvMan::getSGMembers";
char const* const kEnumTag = "OrvMan::EnumMembers";
// The high bit of groupType marks a security group; the remaining bits are the scope that KindCode
// compares with the listing type.
constexpr LONG kGroupSecurityBit = static_cast<LONG>(0x80000000);
// A member that takes longer than this to read is logged, but only when members are fetched one at
// a time.
constexpr DWORD kSlowMemberMs = 50;

// A connection to the directory root, bound once and kept so that the platform keeps its
// connection open between listings. Never destroyed: it may outlive the platform at exit.
struct RootDse {
    // Guards the cached object; binding itself is done without holding it.
    Mutex lock;
    ComPtr<IADs> object GUARDED_BY(lock);
};

RootDse& TheRootDse() {
    // NoDestructor keeps the object alive past static destruction, so it is never released at
    // exit.
    static NoDestructor<RootDse> root;
    return *root;
}

// The first successful bind is cached for the life of the process and answers every later call,
// whatever domain `groupDn` names.
bool EnsureRootDse(OrvString const& groupDn) {
    RootDse& root = TheRootDse();
    {
        MutexGuard guard(root.lock);
        // The guard is dropped here so that the slow bind below does not block other listings.
        if (root.object) return true;
    }
    // The RootDSE is reached through the DNS form of `groupDn`, with secure authentication and the
    // thread's default credentials.
    OrvString path("LDAP://");
    path += groupDn.convertDnDns();
    path += "/RootDSE";
    ComPtr<IADs> bound;
    // Bound outside the lock; a thread that lost the race drops its own.
    if (ADsOpenObject(path.w_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, bound) < 0 ||
        !bound)
        return false;
    MutexGuard guard(root.lock);
    // Of two threads that both bound, the first to get here keeps its object; the other's is
    // released when `bound` goes out of scope.
    if (!root.object) root.object = std::move(bound);
    return true;
}

// "CORP\name" for a principal name without "@"; "/" is read as "\".
OrvString DownLevelUser(OrvString const& user) {
    OrvString name(user);
    name.replace(u'/', u'\\');
    if (name.contains(u'@') || name.contains(u'\\')) return name;
    OrvRecord current;
    if (OrvMan::findCurrentDomain(current).isError()) return name;
    OrvString full(OrvMan::convertDnNetBios(current.getValueString()));
    full += "\\";
    full += name;
    return full;
}

// The text of a string property; empty when it is absent.
OrvString TextOf(ComPtr<IADs> const& object, char16_t const* name) {
    VARIANT value;
    // A failed read or a value that is not a string both give an empty text.
    if (object->Get(name, value) < 0 || !value.bstr()) return OrvString();
    return OrvString(*value.bstr());
}

// canonicalName is constructed: when the cache lacks it, load it and read again.
OrvString CanonicalName(ComPtr<IADs> const& object) {
    VARIANT value;
    HRESULT hr = object->Get(u"canonicalName", value);
    // Only "not found" in the property cache triggers the explicit GetInfoEx load; any other
    // failure leaves the name empty.
    if (hr == E_ADS_PROPERTY_NOT_FOUND) {
        std::u16string name(u"canonicalName");
        VARIANT names;
        if (ADsBuildVarArrayStr(&name, 1, names) >= 0 && object->GetInfoEx(names, 0) >= 0)
            hr = object->Get(u"canonicalName", value);
    }
    if (hr < 0 || !value.bstr()) return OrvString();
    return OrvString(*value.bstr());
}

// The kind code a listing of `type` gives a member, or -1 when the member is left out.
int KindCode(TESKAD_TYPE type, std::u16string const& cls, int scope) {
    bool isUser = cls == u"user";
    bool isGroup = cls == u"group";
    switch (type) {
    case TESKAD_TYPE_ANY:
        return isUser ? TESKAD_TYPE_USER : scope;
    case TESKAD_TYPE_GROUP_ANY:
        return isGroup ? scope : -1;
    case TESKAD_TYPE_GROUP_GLOBAL:
    case TESKAD_TYPE_GROUP_DOMAINLOCAL:
    case TESKAD_TYPE_GROUP_UNIV:
        return isGroup && scope == type ? scope : -1;
    case TESKAD_TYPE_USER:
        return isUser ? TESKAD_TYPE_USER : -1;
    // Any other type keeps every member, with code 0.
    default:
        return 0;
    }
}

// One fetched member as a record; false when it is left out.
bool MemberRecord(VARIANT const& fetched, TESKAD_TYPE type, OrvRecord& record) {
    ComPtr<IADs> object;
    ComPtr<IDispatch> dispatch = fetched.pdispVal();
    // A fetched item that is not a dispatch object, or gives no IADs or class, is skipped rather
    // than failing the listing.
    if (!dispatch || QueryInterface(dispatch, object) < 0) return false;
    std::u16string cls;
    if (object->get_Class(cls) < 0) return false;
    if (cls == u"foreignSecurityPrincipal") {
        // Its cn is the SID of the principal it stands for in a trusted domain.
        OrvString sid = TextOf(object, u"cn");
        ComPtr<IUnknown> principal;
        // If the principal it stands for cannot be bound, the member is dropped; on success,
        // `object` and `cls` describe that principal from here on.
        if (OrvMan::bindForeignSecurityPrincipalEx(sid, IID_IADs, principal, nullptr) < 0 ||
            QueryInterface(principal, object) < 0 || object->get_Class(cls) < 0)
            return false;
    }
    int scope = 0;
    VARIANT groupType;
    // An object with no integer groupType keeps scope 0; for example, groupType 0x80000002 passes
    // the security test and gives scope 2.
    if (object->Get(u"groupType", groupType) >= 0) {
        if (std::int32_t const* value = groupType.lVal()) {
            if ((*value & kGroupSecurityBit) == 0) return false; // distribution groups never count
            scope = *value & ~kGroupSecurityBit;
        }
    }
    int code = KindCode(type, cls, scope);
    if (code < 0) return false;
    // The record is cleared first because the caller may reuse it after a skipped member.
    record.clear();
    record.setCode(code);
    record.setKey(TextOf(object, u"cn"));
    record.setValue(TextOf(object, u"distinguishedName"));
    record.setMsg(TextOf(object, u"userPrincipalName"));
    std::u16string guid;
    if (object->get_GUID(guid) >= 0) record.setGuid(OrvString(guid));
    std::u16string canonical(CanonicalName(object).view());
    // Only the first part of the canonical name is kept: "corp.test/Staff/Ann" gives "corp.test".
    // A name with no "/" is kept whole, and an empty one gives an empty folder.
    record.setADFolder(OrvString(canonical.substr(0, canonical.find(u'/'))));
    return true;
}

} // namespace

OrvStatus OrvMan::EnumMembers(std::shared_ptr<IADsMembers> const& members, TESKAD_TYPE type,
                              OrvRecordA& out) {
    OrvStatus status;
    // The chunk size is both the buffer length and the count asked of each fetch.
    int chunk = MemberChunkSize();
    LogInfo(kEnumTag, "Begin EnumMembers chuncksize: %d type: %s", chunk, teskAdTypeName(type));
    ComPtr<IUnknown> unknown;
    HRESULT hr = members->get__NewEnum(unknown);
    LogInfo(kEnumTag, "Getting enumeration object for the member interface %s, Return code: 0x%X",
            teskAdTypeName(type), static_cast<unsigned>(hr));
    ComPtr<IEnumVARIANT> enumerator;
    if (hr >= 0) {
        hr = QueryInterface(unknown, enumerator);
        LogInfo(kEnumTag, "Query interface for enumeration. hr: 0x%X", static_cast<unsigned>(hr));
    }
    if (hr < 0) {
        status.isError(hr);
        return status;
    }
    // One buffer is reused for every fetch; each slot is cleared after its member is read, so the
    // next fetch does not keep stale objects.
    std::vector<VARIANT> fetched(static_cast<size_t>(chunk));
    do {
        unsigned long mark = InitLogTime();
        ULONG count = 0;
        // The helper returns S_OK only when the whole chunk was filled; a short last batch returns
        // S_FALSE, is still processed below, and then ends the loop.
        hr = ADsEnumerateNext(enumerator, static_cast<ULONG>(chunk), fetched.data(), &count);
        if (hr < 0)
            LogError(kEnumTag,
                     "Failed to iterate to the next set of members. API Return code: 0x%X",
                     static_cast<unsigned>(hr));
        if (IsLog())
            LogInfo(kEnumTag, "time: %d func: %s sec: %s hr: 0x%X lFetch: %d",
                    static_cast<int>(InitLogTime() - mark), "ADsEnumerateNext", "members",
                    static_cast<unsigned>(hr), static_cast<int>(count));
        // `count` can be below `chunk`, so only the filled slots are read.
        for (ULONG i = 0; i < count; ++i) {
            DWORD started = GetTickCount();
            OrvRecord record;
            if (MemberRecord(fetched[i], type, record)) out.insert(record);
            DWORD took = GetTickCount() - started;
            if (chunk == 1 && took > kSlowMemberMs)
                LogInfo(kEnumTag, "Retrieval-Time: %d ms for AD-Object: %s", static_cast<int>(took),
                        N(record.getValueString()));
            fetched[i].clear();
        }
    } while (hr == S_OK);
    LogInfo(kEnumTag, "End EnumMembers. Type: %s, Result code: 0x%X", teskAdTypeName(type),
            static_cast<unsigned>(hr));
    // Running out of members ends the listing; a failed fetch leaves it incomplete.
    if (hr < 0) status.isError(hr);
    return status;
}

OrvStatus OrvMan::getSGMembers(OrvString const& groupDn, TESKAD_TYPE type, OrvRecordA& out,
                               OrvString const& user, OrvString const& password) {
    unsigned long start = InitLogTime();
    LogInfo(kListTag, "begin, function: %s, type: %s, dn: %s", "getSGMembers", teskAdTypeName(type),
            N(groupDn));
    auto timed = [&](char const* step) {
        if (IsLog())
            LogInfo(kListTag, "time: %d, function: %s, type: %s, dn: %s",
                    static_cast<int>(InitLogTime() - start), step, teskAdTypeName(type),
                    N(groupDn));
    };
    // A user name is brought to "DOMAIN\name" form only when one is given.
    OrvString account = user.length() ? DownLevelUser(user) : OrvString();
    // The credentials sit in the thread slot until this function returns; the bind below passes no
    // instance credentials.
    OrvCredentialScope credentials(s_GroupChangesTlsIndex, account, password);
    OrvThread::InitComEx(kListTag);
    // `out` is emptied even on failure, so a failed listing never returns stale entries.
    out.clear();
    OrvStatus status;
    if (!EnsureRootDse(groupDn)) {
        status.isError(E_FAIL);
        status.appendText(OrvString("failed to get RootDSE object"), groupDn);
        return status;
    }
    timed("RootDSE");
    ComPtr<IADsGroup> group;
    // Unlike adding and removing, the listing binds with no product instance credentials.
    HRESULT hr = OrvGroup::getAdObject(nullptr, group, groupDn);
    timed("getAdObject");
    if (hr < 0 || !group) {
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot see SecurityGroup members; no bind to object"),
                          groupDn);
        return status;
    }
    ComPtr<IADsMembers> members;
    hr = group->Members(members);
    timed("Members");
    if (hr < 0 || !members) {
        status.isError(hr < 0 ? hr : E_NOINTERFACE);
        status.appendText(OrvString("Cannot see SecurityGroup members; member interface fails"),
                          groupDn);
        return status;
    }
    status = EnumMembers(members, type, out);
    timed("EnumMembers");
    return status;
}

// Lists with the thread's current credentials; no user or password is placed in the slot.
OrvStatus OrvMan::getSGMembers(OrvString const& groupDn, TESKAD_TYPE type, OrvRecordA& out) {
    return getSGMembers(groupDn, type, out, OrvString(), OrvString());
}

OrvStatus OrvMan::getSGMembersGroups(OrvString const& groupDn, OrvRecordA& out) {
    return getSGMembers(groupDn, TESKAD_TYPE_GROUP_ANY, out);
}

OrvStatus OrvMan::getSGMembersUsers(OrvString const& groupDn, OrvRecordA& out) {
    return getSGMembers(groupDn, TESKAD_TYPE_USER, out);
}
