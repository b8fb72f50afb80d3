#include "platform/ads/winnt.h"

#include "platform/ads/account_names.h"
#include "platform/ads/enumerator.h"
#include "platform/ads/forest.h"
#include "platform/machine/local_accounts.h"
#include "platform/machine/local_members.h"
#include "platform/win/ascii.h"
#include "platform/win/casefold.h"
#include "platform/win/codepage.h"
#include "platform/win/winerror.h"

namespace ads {

namespace {

constexpr HRESULT kMemberInAlias = static_cast<HRESULT>(0x80070562);
constexpr HRESULT kMemberNotInAlias = static_cast<HRESULT>(0x80070561);
constexpr HRESULT kNoSuchMember = static_cast<HRESULT>(0x8007056B);
constexpr HRESULT kInvalidMember = static_cast<HRESULT>(0x8007056C);
constexpr HRESULT kGroupNotFound = static_cast<HRESULT>(0x800708AC);

// "WinNT://A/B" -> "A\B"; "WinNT://B" -> "B". Null for anything else, a comma included: no
// account name holds one, and cutting the path there would name another account.
std::optional<std::string> AccountOfPath(std::u16string const& path) {
    // "WinNT:" is six characters, so the two slashes must sit at indexes 6 and 7 and the account
    // starts at 8.
    if (!IsWinNTPath(path) || path.size() < 8 || path.substr(6, 2) != u"//") return std::nullopt;
    std::string rest = WideToAnsi(path.substr(8));
    if (rest.find(',') != std::string::npos) return std::nullopt;
    size_t slash = rest.find('/');
    if (slash != std::string::npos) {
        if (rest.find('/', slash + 1) != std::string::npos) return std::nullopt;
        rest[slash] = '\\';
    }
    if (rest.empty() || rest.front() == '\\' || rest.back() == '\\') return std::nullopt;
    return rest;
}

// The account `name` (as AccountOfPath gives it) names: S_OK and none when nothing has the
// name, the lookup's failure when the directory did not answer.
HRESULT ResolveName(std::string const& name, std::optional<ResolvedAccount>& out) {
    size_t sep = name.find('\\');
    std::string machine = ThisComputerName();
    DWORD rc = 0;
    // A lone name, or one under this computer, is one of its accounts or a built-in group, as
    // the original's provider shows them both under the computer.
    if (sep == std::string::npos || FoldCaseEquals(name.substr(0, sep), machine)) {
        std::string account = sep == std::string::npos ? name : name.substr(sep + 1);
        // Without a machine name, the bare account goes to the lookup unqualified.
        if (machine.empty()) {
            rc = LookupAccountName(account, out);
        } else {
            rc = LookupAccountName(machine + "\\" + account, out);
            // The built-in domain is tried only when the machine lookup succeeded but found
            // nothing; a failing lookup is returned as it is. Example: "Administrators" misses as
            // "PC\Administrators" and is then tried under the built-in domain.
            if (!rc && !out)
                rc = LookupAccountName(std::string(local::kBuiltinDomain) + "\\" + account, out);
        }
    } else {
        // Any other domain prefix is passed through unchanged.
        rc = LookupAccountName(name, out);
    }
    // A non-zero lookup code becomes its Win32 HRESULT; whether anything matched is told
    // separately by out.
    return rc ? HRESULT_FROM_WIN32(rc) : S_OK;
}

std::u16string PathOf(ResolvedAccount const& a) {
    // Rebuilt from the resolved names, so get_ADsPath may differ in case or domain from the path
    // that was opened.
    return AnsiToWide("WinNT://" + a.domain + "/" + a.name);
}

bool IsGroup(ResolvedAccount const& a) {
    // Both local aliases and domain groups count as groups for get_Class and for offering
    // IADsGroup.
    return a.use == local::SidTypeAlias || a.use == local::SidTypeGroup;
}

// One account as a WinNT object; a group also answers as IADsGroup.
class WinNTObject : public IADs,
                    public IADsGroup,
                    public std::enable_shared_from_this<WinNTObject> {
public:
    explicit WinNTObject(ResolvedAccount account) : m_account(std::move(account)) {}

    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        out.reset();
        // IADsGroup is offered only for group accounts, so asking a user for it yields
        // E_NOINTERFACE.
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADs)
            out = std::static_pointer_cast<IADs>(shared_from_this());
        else if (iid == IID_IADsGroup && IsGroup(m_account))
            out = std::static_pointer_cast<IADsGroup>(shared_from_this());
        return out ? S_OK : E_NOINTERFACE;
    }

    HRESULT get_Name(std::u16string& out) override {
        out = AnsiToWide(m_account.name);
        return S_OK;
    }
    HRESULT get_Class(std::u16string& out) override {
        out = IsGroup(m_account) ? u"Group" : u"User";
        return S_OK;
    }
    HRESULT get_GUID(std::u16string& out) override {
        out.clear();
        return E_NOTIMPL;
    }
    HRESULT get_ADsPath(std::u16string& out) override {
        out = PathOf(m_account);
        return S_OK;
    }
    HRESULT get_Parent(std::u16string& out) override {
        out = AnsiToWide("WinNT://" + m_account.domain);
        return S_OK;
    }
    HRESULT get_Schema(std::u16string& out) override {
        out.clear();
        return E_NOTIMPL;
    }
    HRESULT GetInfo() override { return S_OK; }
    HRESULT SetInfo() override { return S_OK; }
    HRESULT Get(std::u16string const& name, VARIANT& out) override {
        out.clear();
        if (!AsciiIEquals(name, u"objectSid")) return E_ADS_PROPERTY_NOT_FOUND;
        // The SID's binary form is returned as a byte-array variant.
        out = Variant(m_account.sid.bytes());
        return S_OK;
    }
    HRESULT Put(std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetEx(std::u16string const&, VARIANT&) override { return E_ADS_PROPERTY_NOT_FOUND; }
    HRESULT PutEx(LONG, std::u16string const&, VARIANT const&) override { return E_NOTIMPL; }
    HRESULT GetInfoEx(VARIANT const&, LONG) override { return S_OK; }

    HRESULT Members(ComPtr<IADsMembers>& out) override;
    HRESULT IsMember(std::u16string const& memberPath, BOOL& out) override;
    HRESULT Add(std::u16string const& memberPath) override;
    HRESULT Remove(std::u16string const& memberPath) override;

private:
    // Only an alias held on this machine has members in the machine store; Members, Add and Remove
    // refuse every other account with E_NOTIMPL.
    bool LocalGroup() const { return m_account.local && m_account.use == local::SidTypeAlias; }
    ResolvedAccount m_account;
};

// A member as the machine names it now; one nothing answers for any more shows by the name
// it was added as.
ResolvedAccount AccountOfMember(local::Member const& m, sec::Sid const& sid) {
    // When the SID no longer resolves, the stored name is split at its first backslash, and a name
    // with none gets an empty domain. The kind is always User.
    if (auto account = ResolveAccountSid(sid)) return *account;
    ResolvedAccount kept;
    kept.sid = sid;
    size_t sep = m.name.find('\\');
    kept.domain = sep == std::string::npos ? std::string() : m.name.substr(0, sep);
    kept.name = sep == std::string::npos ? m.name : m.name.substr(sep + 1);
    kept.use = local::SidTypeUser;
    return kept;
}

HRESULT LoadMembers(std::string const& group, std::vector<Variant>& items) {
    std::vector<local::Member> members;
    if (DWORD rc = local::GroupMembers(group, members)) return HRESULT_FROM_WIN32(rc);
    for (auto const& m : members) {
        auto sid = sec::Sid::fromString(m.sid);
        // Members whose stored SID text does not parse are left out of the enumeration.
        if (!sid) continue;
        ComPtr<IADs> object = std::make_shared<WinNTObject>(AccountOfMember(m, *sid));
        items.emplace_back(std::static_pointer_cast<IDispatch>(object));
    }
    return S_OK;
}

class WinNTMembers : public IADsMembers, public std::enable_shared_from_this<WinNTMembers> {
public:
    explicit WinNTMembers(std::string groupSid) : m_groupSid(std::move(groupSid)) {}
    HRESULT QueryInterface(IID iid, ComPtr<IUnknown>& out) override {
        bool offered = iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IADsMembers;
        out = offered ? std::static_pointer_cast<IADsMembers>(shared_from_this()) : nullptr;
        return offered ? S_OK : E_NOINTERFACE;
    }
    HRESULT get_Count(LONG& out) override {
        std::vector<local::Member> members;
        // Reads the store afresh on each call.
        if (DWORD rc = local::GroupMembers(m_groupSid, members)) return HRESULT_FROM_WIN32(rc);
        out = static_cast<LONG>(members.size());
        return S_OK;
    }
    HRESULT get__NewEnum(ComPtr<IUnknown>& out) override {
        // The lambda captures its own copy of the SID, so the enumerator does not depend on this
        // WinNTMembers object staying alive.
        std::string group = m_groupSid;
        ComPtr<IEnumVARIANT> members = std::make_shared<VariantEnum>(
            [group](std::vector<Variant>& items) { return LoadMembers(group, items); });
        out = members;
        return S_OK;
    }

private:
    std::string m_groupSid;
};

HRESULT WinNTObject::Members(ComPtr<IADsMembers>& out) {
    out.reset();
    if (!LocalGroup()) return E_NOTIMPL;
    out = std::make_shared<WinNTMembers>(m_account.sid.toString());
    return S_OK;
}

HRESULT WinNTObject::IsMember(std::u16string const& memberPath, BOOL& out) {
    out = FALSE;
    auto name = AccountOfPath(memberPath);
    if (!name) return E_ADS_BAD_PATHNAME;
    std::optional<ResolvedAccount> member;
    // An unknown name is not an error and gives S_OK with FALSE; only a failing lookup returns its
    // code.
    if (HRESULT hr = ResolveName(*name, member); hr < 0 || !member) return hr;
    if (LocalGroup()) {
        std::vector<local::Member> members;
        if (DWORD rc = local::GroupMembers(m_account.sid.toString(), members))
            return HRESULT_FROM_WIN32(rc);
        for (auto const& m : members)
            if (m.sid == member->sid.toString()) out = TRUE;
        return S_OK;
    }
    // A domain group: its own members in the directory, no nesting.
    if (member->dn.empty()) return S_OK;
    DirectoryAccount group{m_account.sid, m_account.domain, m_account.name, m_account.dn, true};
    DirectoryAccount account{member->sid, member->domain, member->name, member->dn, false};
    bool found = false;
    dirsvc::Result r = IsDirectMember(JoinedBinding(), group, account, found);
    // Any directory failure becomes E_FAIL.
    if (!r.ok()) return E_FAIL;
    out = found ? TRUE : FALSE;
    return S_OK;
}

HRESULT WinNTObject::Add(std::u16string const& memberPath) {
    if (!LocalGroup()) return E_NOTIMPL;
    auto name = AccountOfPath(memberPath);
    if (!name) return E_ADS_BAD_PATHNAME;
    std::optional<ResolvedAccount> member;
    if (HRESULT hr = ResolveName(*name, member); hr < 0) return hr;
    if (!member) return kNoSuchMember;
    // Local groups hold users and domain groups, never other local groups.
    if (member->use == local::SidTypeAlias) return kInvalidMember;
    // A local member is kept by its bare name and any other as "DOMAIN\name"; KeptMemberSid
    // depends on this form to find the member later.
    std::string kept = member->local ? member->name : member->domain + "\\" + member->name;
    DWORD rc = local::AddGroupMember(m_account.sid.toString(), {member->sid.toString(), kept});
    if (rc == ERROR_MEMBER_IN_ALIAS) return kMemberInAlias;
    return rc ? HRESULT_FROM_WIN32(rc) : S_OK;
}

// The SID of the member kept under `name` (as AccountOfPath gives it), for a name that no
// longer resolves: a local member is kept by its bare name.
std::optional<std::string> KeptMemberSid(std::string const& groupSid, std::string const& name) {
    std::vector<local::Member> members;
    // Any store failure counts as no match.
    if (local::GroupMembers(groupSid, members) != 0) return std::nullopt;
    size_t sep = name.find('\\');
    bool underMachine =
        sep != std::string::npos && FoldCaseEquals(name.substr(0, sep), ThisComputerName());
    std::string bare = sep == std::string::npos ? name : name.substr(sep + 1);
    for (auto const& m : members)
        if (FoldCaseEquals(m.name, name) || (underMachine && FoldCaseEquals(m.name, bare)))
            return m.sid;
    return std::nullopt;
}

HRESULT WinNTObject::Remove(std::u16string const& memberPath) {
    if (!LocalGroup()) return E_NOTIMPL;
    auto name = AccountOfPath(memberPath);
    if (!name) return E_ADS_BAD_PATHNAME;
    std::string group = m_account.sid.toString();
    std::optional<ResolvedAccount> member;
    // The lookup's result is held, not returned at once, so a directory that cannot answer does
    // not block removing a member by its kept name.
    HRESULT hr = ResolveName(*name, member);
    std::optional<std::string> sid;
    if (member)
        sid = member->sid.toString();
    else
        // Not resolved, for now or for good: the member is still found by the name it was
        // added as. Only when there is none does the lookup's answer stand.
        sid = KeptMemberSid(group, *name);
    // With neither a resolved SID nor a kept one, a failed lookup's code wins over kNoSuchMember.
    if (!sid) return hr < 0 ? hr : kNoSuchMember;
    DWORD rc = local::RemoveGroupMember(group, *sid);
    if (rc == ERROR_MEMBER_NOT_IN_ALIAS) return kMemberNotInAlias;
    return rc ? HRESULT_FROM_WIN32(rc) : S_OK;
}

} // namespace

bool IsWinNTPath(std::u16string const& path) {
    // Compares the ANSI form of the first six characters, ignoring ASCII case.
    return path.size() >= 6 && AsciiIEquals(WideToAnsi(path.substr(0, 6)), "WinNT:");
}

HRESULT OpenWinNTObject(std::u16string const& path, IID iid, ComPtr<IUnknown>& out) {
    out.reset();
    auto name = AccountOfPath(path);
    if (!name) return E_ADS_BAD_PATHNAME;
    std::optional<ResolvedAccount> account;
    if (HRESULT hr = ResolveName(*name, account); hr < 0) return hr;
    // A name that resolves to nothing reports kGroupNotFound whatever interface was asked for.
    if (!account) return kGroupNotFound;
    auto object = std::make_shared<WinNTObject>(*account);
    // The requested interface decides the result: IID_IADsGroup on a user gives E_NOINTERFACE.
    return std::static_pointer_cast<IADs>(object)->QueryInterface(iid, out);
}

} // namespace ads
