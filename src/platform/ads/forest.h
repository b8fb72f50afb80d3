#pragma once
// What the directory says about the forest a binding reaches: its domains (from the crossRef
// objects of the configuration partition) and the accounts behind SIDs and names. Shared by
// trustee rendering, name translation, system information and the network-API stand-ins.
#include "platform/ads/connections.h"
#include "platform/security/sid.h"

#include <optional>
#include <string>
#include <vector>

namespace ads {

struct DomainInfo {
    std::string dn;      // DC=corp,DC=example,DC=test
    std::string dns;     // corp.example.test
    std::string netbios; // CORP
};

// The binding of the process identity to the machine's own domain.
Binding JoinedBinding();

dirsvc::Result RootDseValue(Binding const& b, char const* name, std::string& out);
// Every domain of the forest `b` belongs to.
dirsvc::Result ForestDomains(Binding const& b, std::vector<DomainInfo>& out);
// The domain of the forest named by DNS name, NetBIOS name or DN (case-insensitive).
std::optional<DomainInfo> FindDomain(std::vector<DomainInfo> const& domains,
                                     std::string const& name);

// "NETBIOS\account" of the object carrying `sid` anywhere in the forest; null when none.
std::optional<std::string> AccountOfSid(Binding const& b, sec::Sid const& sid);
// The SID behind "DOMAIN\account" (or "DOMAIN/account", or an account of b's domain).
std::optional<sec::Sid> SidOfAccount(Binding const& b, std::string const& name);

// A security principal of the forest, as the machine's name lookups see it.
struct DirectoryAccount {
    sec::Sid sid;
    std::string netbios; // its domain's NetBIOS name
    std::string account; // sAMAccountName
    std::string dn;
    bool group = false;
};
// The account "DOMAIN\account" (or an account of b's domain when there is no domain part).
// A directory that does not answer is a failure; `out` stays empty only when it answered that
// there is no such account.
dirsvc::Result LookupDirectoryAccount(Binding const& b, std::string const& name,
                                      std::optional<DirectoryAccount>& out);
dirsvc::Result LookupDirectoryAccount(Binding const& b, sec::Sid const& sid,
                                      std::optional<DirectoryAccount>& out);
// The same where a failure and no account come to the same thing.
std::optional<DirectoryAccount> FindDirectoryAccount(Binding const& b, std::string const& name);
std::optional<DirectoryAccount> FindDirectoryAccount(Binding const& b, sec::Sid const& sid);
// Whether `member` is in the group `group` itself: listed in its member attribute, or an
// account whose primary group it is. No nesting.
dirsvc::Result IsDirectMember(Binding const& b, DirectoryAccount const& group,
                              DirectoryAccount const& member, bool& found);

} // namespace ads
