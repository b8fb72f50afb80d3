#pragma once
// OrvMan: the directory manager's static operations.
#include <orvlib/OrvExpandedUser.h>
#include <orvlib/OrvRecord.h>
#include <orvlib/OrvRecordA.h>
#include <orvlib/OrvSearch.h>
#include <orvlib/OrvStatus.h>
#include <orvlib/OrvString.h>
#include <orvlib/OrvStringA.h>
#include <orvlib/OrvTrust.h>
#include <orvlib/TeskAdType.h>
#include <orvlib/export.h>
#include <orvlib/orvUserAuthentication.h>
#include <orvlib/wintypes.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

struct IADs;
struct IADsGroup;
struct IADsMembers;
struct IDirectoryObject;
struct IDirectorySearch;
struct IUnknown;
enum class IID;
class OrvInstanceCredentials;

// One account row of a user search: distinguishedName, sAMAccountName, userPrincipalName.
using OrvAccountRow = std::array<std::string, 3>;

class ORVLIB_API OrvMan {
public:
    // ---- Binding and object access ----
    static OrvStatus objectType(OrvString const& dn, TESKAD_TYPE& type);
    static OrvStatus objectType(std::shared_ptr<IADs> const& object, TESKAD_TYPE& type);
    // True when `hr` says the object already exists and the object at `dn` is of `type`.
    static bool doesExist(HRESULT hr, OrvString const& dn, TESKAD_TYPE type);
    static HRESULT putAttrib(std::shared_ptr<IADs> const& object, char16_t const* name,
                             OrvString const& value);
    // The first value of the attribute, at most 1024 characters; valid until this thread's
    // next call.
    static char16_t const* GetDirectoryObjectAttrib(std::shared_ptr<IDirectoryObject> const& object,
                                                    char16_t const* name);
    static OrvString getConfigurationDN(std::shared_ptr<IADs> const& root);
    static HRESULT GetGC(OrvString const& domain, std::shared_ptr<IDirectorySearch>& out);
    static OrvStatus testEnvironment();
    static OrvStatus testEnvByGettingAttibutes(OrvString const& dn);

    // ---- Object creation and deletion ----
    // Creates a unit (TESKAD_TYPE_OU), user or security group (2, 4, 8) named `name` under
    // `parentDn` in the parent's cache only: the caller sets attributes and commits.
    static OrvStatus addObject(OrvString const& parentDn, OrvString const& name, TESKAD_TYPE type,
                               std::shared_ptr<IADs>& object);
    static OrvStatus addOU(OrvString const& parentDn, OrvString const& name,
                           OrvString const& description);
    // `groupType`: 2 global, 4 domain local, 8 universal (the security bit is added). The
    // account name (the name when empty) is cut to 20 characters. A group already at that DN
    // is success.
    static OrvStatus addSG(OrvString const& parentDn, OrvString const& name,
                           OrvString const& description, OrvString const& accountName,
                           TESKAD_TYPE groupType);
    // Makes the group at `dn` a security group of scope `groupType` (2, 4 or 8), keeping its
    // SID and members; a global group becomes domain local by way of universal, the only path
    // the directory allows.
    static OrvStatus setSGType(OrvString const& dn, TESKAD_TYPE groupType);
    // Deletes one object without children.
    static OrvStatus deleteObject(OrvString const& dn);
    static OrvStatus deleteSG(OrvString const& dn);
    static OrvStatus deleteOU(OrvString const& dn);
    // Deletes the object with everything below it.
    static OrvStatus deleteObjectTree(OrvString const& dn);
    // The same, bound as `user` with `password`.
    static OrvStatus deleteDirectory(OrvString const& dn, OrvString const& user,
                                     OrvString const& password);

    // ---- Search and container queries ----
    static OrvStatus search(OrvString const& baseDn, OrvSearch& request, OrvRecordA& out,
                            OrvString const& user, OrvString const& password);
    static OrvStatus search(OrvString const& baseDn, OrvSearch& request, OrvRecordA& out);
    static OrvStatus searchB(OrvString const& domain, OrvSearch& request, OrvRecordB& out,
                             OrvString const& user, OrvString const& password,
                             OrvInstanceCredentials* instance);
    static OrvStatus searchB(OrvString const& domain, OrvSearch& request, OrvRecordB& out);
    static OrvStatus queryContainer(OrvString const& dn, OrvStringA const& classes, bool recursive,
                                    OrvRecordA& out);
    static OrvStatus querySG(OrvString const& dn, OrvRecordA& out);
    static OrvStatus queryOU(OrvString const& dn, int level, OrvRecordA& out);
    static OrvStatus searchUsers(OrvString const& domain, OrvString const& clause, OrvRecordA& out);
    static OrvStatus findGroup(OrvString const& groupDn, OrvRecordB& out, OrvString const& user,
                               OrvString const& password);
    static OrvStatus findGroup(OrvString const& groupDn, OrvRecordB& out);
    static void updateSearchList(AttributeTable const& rows, std::vector<OrvAccountRow>* list);
    // Prints a report to the named file (appending), or to standard output when it is empty.
    static void printReport(OrvRecordA const& report, OrvString const& fileName);
    static void printReport(OrvStringA const& lines, OrvString const& fileName);

    // ---- Domains, trusts and name conversion ----
    static OrvStatus findCurrentDomain(OrvRecord& out);
    static OrvStatus findCurrentMachine(OrvString& name, OrvString& dn);
    static OrvStatus findCurrentUserDomain(OrvRecord& out);
    static OrvStatus getMachineDomain(OrvString const& machine, OrvString& domain);
    static OrvStatus findForestDomains(OrvString const& server, OrvRecordA& out);
    static OrvStatus findExternalTrustedDomains(OrvString const& server, OrvRecordA& out);
    static OrvStatus findDomain(OrvString const& name, OrvString& dn);
    static OrvStatus verifyDomain(OrvString const& domain, OrvString& dn);
    // `trusts` is allocated with new[] (null when there are none); the caller deletes it.
    static OrvStatus loadTrusts(OrvString const& server, OrvTrust*& trusts, unsigned& count);
    static OrvStatus getDomainSid(OrvString const& domainDn, OrvString& sid);
    static OrvStatus getDomainAdminsDN(OrvString const& domainDn, OrvString& dn);
    static OrvStatus getDomainLDAP(OrvString const& domain, OrvString& path);
    static OrvStatus getDomainController(OrvString const& domain, OrvString& host);
    static OrvStatus getDomainMode(OrvString const& domain, bool& mixed,
                                   OrvInstanceCredentials* instance);
    static OrvStatus getDomainDNByUser(OrvString const& user, OrvString& domainDn);
    static OrvStatus getDN(OrvString const& accountName, OrvString const& domain, OrvString& dn);
    static OrvStatus getDN(OrvString const& guid, OrvString& dn);
    static OrvStatus getDnByGuid(OrvString const& guid, OrvString& dn, OrvString const& domain);
    static OrvStatus getGuid(OrvString const& dn, OrvString& guid, OrvString const& user,
                             OrvString const& password);
    static OrvStatus getGuid(OrvString const& dn, OrvString& guid);
    static OrvStatus getGuidByDN(OrvString const& dn, OrvString& guid);
    static OrvStatus getSam(OrvString const& dn, OrvString& accountName);
    static OrvString convertDnNetBios(OrvString const& dn);
    static OrvString convertNetBiosDN(OrvString const& netBiosName);
    static OrvStatus convertForeignDnSid(OrvString const& dn, OrvString& sid);
    static OrvStatus isForeignDN(OrvString const& dn, bool& foreign);
    static OrvStatus isForeignDN(OrvString const& dn, OrvString const& domain, bool& foreign);
    static HRESULT bindForeignSecurityPrincipalEx(OrvString const& sid, IID iid,
                                                  std::shared_ptr<IUnknown>& out,
                                                  OrvInstanceCredentials* instance);
    static OrvStatus querySchemaGuid(OrvString const& className, OrvString& guid);

    // ---- Group membership ----
    // Adds `memberDn` to the group; an account this process created just now is retried
    // until replication shows it. A member already in the group is success.
    static OrvStatus addSGMember(OrvString const& groupDn, OrvString const& memberDn);
    // Removing a member the directory refuses to remove (not a member) is success.
    static OrvStatus removeSGMember(OrvString const& groupDn, OrvString const& memberDn);
    // Adds every member of the source group to the target, stopping at the first failure.
    static OrvStatus copySGMembers(OrvString const& sourceDn, OrvString const& targetDn);
    // The direct security members of `type` (TESKAD_TYPE_ANY: all, TESKAD_TYPE_GROUP_ANY: any
    // group); a foreign principal is listed as the object it stands for. Records: code = kind,
    // key = cn, value = DN, message = principal name, GUID, folder = DNS name of the domain.
    static OrvStatus getSGMembers(OrvString const& groupDn, TESKAD_TYPE type, OrvRecordA& out,
                                  OrvString const& user, OrvString const& password);
    static OrvStatus getSGMembers(OrvString const& groupDn, TESKAD_TYPE type, OrvRecordA& out);
    static OrvStatus getSGMembersGroups(OrvString const& groupDn, OrvRecordA& out);
    static OrvStatus getSGMembersUsers(OrvString const& groupDn, OrvRecordA& out);
    // Whether `memberDn` is in the group directly, through nested groups, or as a user whose
    // primary group it is.
    static OrvStatus isSGMember(OrvString const& memberDn, OrvString const& groupDn, bool& member);
    // The group's primaryGroupToken (the RID its primary members carry); 0 when unreadable.
    static int getGroupPrimaryGroupToken(OrvString const& groupDn, OrvString const& user,
                                         OrvString const& password);
    static int getGroupPrimaryGroupToken(OrvString const& groupDn);
    // Non-zero when the group at the bind path `groupPath` holds "WinNT://" + `user`.
    static int getDomainUserInDomainGroup(OrvString const& user, OrvString const& groupPath);
    // Whether the principal name's domain is the current domain or one below it.
    static OrvStatus IsUserInDomain(OrvString const& principalName, bool& inDomain);
    // `ticks` = the tick count, or with `elapsed` the ticks since `start`.
    static void setTickCount(DWORD start, bool elapsed, DWORD& ticks);
    static void logTickTotal(DWORD ticks);
    // Whether `memberDn` is a direct member of the group.
    static bool findMemberInGroup(OrvString const& memberDn, OrvString const& groupDn);
    // Every user of the group through its nesting, foreign principals and primary groups,
    // expanded on the worker pool; `orphaned` gets the foreign principals no trusted domain
    // resolves. A failure leaves in `users` what was reached.
    static OrvStatus expandGroup(OrvString const& groupDn, std::vector<OrvExpandedUser>& users,
                                 std::vector<OrvString>* orphaned = nullptr);

    // Makes the product instance's cache (the first one made is the default instance).
    static void InitTeskInstance(OrvString const& instanceDn);

    // ---- Random numbers ----
    // A random integer in [low, high); 0 when high is not greater than low.
    static int randomDigits(int low, int high);
    // `count` random decimal digits.
    static OrvString stringRandomNumber(int count);

    // ---- Authentication and passwords ----
    // Clean when the password is good for the user (any user-name form; an empty domain is
    // derived from the name); else platform code 0x8007052E.
    static OrvStatus authenticateUser(OrvString const& user, OrvString const& password,
                                      OrvString const& domain);
    // A change that proves the old password.
    static OrvStatus changePassword(OrvString const& dn, OrvString const& oldPassword,
                                    OrvString const& newPassword);
    // An administrative reset.
    static OrvStatus changePassword(OrvString const& dn, OrvString const& newPassword);
    static OrvStatus changeUserDescription(OrvString const& dn, OrvString const& description);
    static OrvStatus isUserAccountEnabled(OrvString const& dn, bool& enabled);
    // `flag` means disabled: 0 enables the account, any other value disables it.
    static OrvStatus setUserAccountEnabled(OrvString const& dn, int flag);
    // 64 characters: five digits, one capital, one small letter, one digit and one special
    // character, then characters of random classes.
    static OrvString generatePassword();

    // The system report and the name report (report lines, see OrvRecordA::insertRep).
    static void reportSysInfo(OrvRecordA& out);
    static void reportNameInfo(OrvString const& name, int type, OrvRecordA& out);

    // ---- User lookup and verification ----
    // A user named by DN, principal name, DOMAIN\account (or DOMAIN/account) or a bare account
    // name of the current domain. A non-empty password makes the searches bind as that user.
    static OrvStatus findUser(OrvString const& name, OrvString& dn, OrvString const& password);
    static OrvStatus findUser(OrvString const& name, OrvString& dn);
    static OrvStatus findUserInfo(OrvString name, OrvRecordB& out, OrvString const& password,
                                  OrvInstanceCredentials* instance);
    static OrvStatus findUserInfo(OrvString name, OrvRecordB& out);
    // The DN of the account (sAMAccountName) of that domain (DN or DNS name).
    static OrvStatus verifyUser(OrvString const& domain, OrvString const& accountName,
                                OrvString& dn);
    static OrvStatus getUserName(OrvString const& name, OrvString& accountName);
    // "CN=<account>,<domainDn>" without asking the directory.
    static OrvStatus getUserDNName(OrvString const& domainDn, OrvString const& name, OrvString& dn);
    static OrvStatus getUserMemberInfo(OrvString const& name, OrvString& dn, OrvRecordB& out);

    // The narrow family, on attribute tables. Failures are error 130 with the operation's name
    // as key and the cause as value, also recorded under "Error" in the table's row.
    static OrvStatus verifyUser2(OrvString const& user, OrvString const& domain,
                                 AttributeTable& table);
    // Any of the three may be empty; a 32-digit GUID is taken in its octet form. `key` is the
    // user's objectGUID, whose row holds the expiry dates.
    static OrvStatus searchForUser(OrvString const& upn, OrvString const& downLevel,
                                   OrvString const& guid, AttributeTable& table, std::string& key);
    static OrvStatus verifyAccount(std::string const& key, AttributeTable& table);
    static OrvStatus getUserAttributes(std::string const& key, AttributeTable& table);
    // (domain DN, sAMAccountName, DN), lower case; empty when no account matches.
    static std::vector<std::string> ValidateUserAndRetrieveAttributes(std::string domainDn,
                                                                      std::string user);
    static std::vector<OrvAccountRow> getUserAccountBySANOrUPN(std::string const& user,
                                                               std::string const& domainDn);
    static AttributeTable getUserAccountByUPN(std::string const& domainDn, std::string const& upn);
    static AttributeTable getUserAccountBySAN(std::string const& domainDn,
                                              std::string const& accountName);
    static AttributeTable searchForUserNames(std::string const& domainDn,
                                             std::string const& filter);
    // (domain part, account part); two empty strings for a name with neither "\" nor "@".
    static std::vector<std::string> normalizeUser(std::string const& user);
    // (account part, domain part, filter); raises OrvAuthFailure on a malformed name.
    static std::vector<std::string> generateAccountNameQuery(std::string const& upn,
                                                             std::string const& downLevel,
                                                             std::string const& guid);
    // The DNS names of the forest's domains, then of the externally trusted ones.
    static std::vector<std::string> getAllDomainsInForest();
    static int getAttributeFromResults(AttributeTable& table, std::string const& key,
                                       std::string const& attribute, std::string& value, int index);
    static AttributeTable addErrorToResults(AttributeTable const& table, std::string const& key,
                                            std::string const& message);
    static void addErrorToResultsInPlace(AttributeTable& table, std::string const& key,
                                         std::string const& message);

    // ---- Local machine security ----
    // Members are given as DOMAIN/account or a local account's name. A member already in the
    // group is success, as is removing one that is not in it.
    static OrvStatus addLocalMember(OrvString const& group, OrvString const& member);
    static OrvStatus removeLocalMember(OrvString const& group, OrvString const& member);
    // Directly, or through one domain group inside the local group (no deeper).
    static bool isLocalMember(OrvString const& group, OrvString const& member);
    // Whether a member of the group has the account's name (no domain part, no nesting).
    static bool isLocalUserLocalAdministrator(OrvString const& group, OrvString const& account);
    // The name of BUILTIN\Administrators (S-1-5-32-544) on this machine.
    static OrvStatus getLocalAdministratorsGroupName(OrvString& name);
    // `sid` is allocated from the process heap: HeapFree(GetProcessHeap(), 0, sid).
    static OrvStatus getSid(OrvString const& account, void*& sid);
    static OrvStatus updateLocalRights(OrvString const& account, OrvString const& right, bool add);
    // Full control of the key ("MACHINE\...") for the account at `accountDn`, inherited by
    // its subkeys.
    static OrvStatus setRegistrySecurity(OrvString const& accountDn, OrvString keyName,
                                         unsigned long unused = 0);
    // The ADSI paths of the group's members that are groups themselves.
    static void findGroupListinLocalGroup(std::shared_ptr<IADsGroup> const& group,
                                          OrvStringA& list);
    // A logon of a local user of this machine; a refusal adds error 160 to `status`.
    static bool authenticateLocalUser(OrvString const& user, OrvString const& password,
                                      OrvStatus& status);

protected:
    // The member enumeration behind getSGMembers.
    static OrvStatus EnumMembers(std::shared_ptr<IADsMembers> const& members, TESKAD_TYPE type,
                                 OrvRecordA& out);

private:
    static bool searchLocalAdminGroup(std::shared_ptr<IADsMembers> const& members,
                                      char const* account);
    // Name conversions used by the user lookups.
    static OrvString convertFQDNToDNName(OrvString const& dnsName);
    static OrvString convertUserDNToDomainDN(OrvString const& dn);
    static bool isFQDN(OrvString const& name);
    static bool isQualifiedUPN(OrvString const& upn, OrvString const& domainPart);
};
