/*
 * Builds the text a fresh state directory is loaded from.
 */
#include "platform/embedded/world_builder.h"

namespace embedded {

// The world a fresh state directory starts with: two forests with an external trust, a
// child domain, and this machine joined to CORP, running as CORP\orvsvc.
std::string const& demoWorld() {
    // Header lines come before "---": forests, domains with NetBIOS name and SID, controllers, a
    // trust, a UPN suffix, the joined machine and the process identity. Blank-line-separated
    // records follow, each opened by "dn:". The account named by the process line is the one
    // checkBind resolves for a ProcessIdentity bind. Two accounts share sAMAccountName erik in
    // different domains, which is allowed because account names are looked up per domain. One
    // group lists a member from the other forest, across the trust. The Domain Admins record
    // carries only a member line.
    static std::string const text = R"(# demo world
forest corp.example.test
domain corp.example.test CORP S-1-5-21-1004336348-1177238915-682003330 admin-password=Corp-Admin-1
domain emea.corp.example.test EMEA S-1-5-21-2263487152-3380234251-1543276201 admin-password=Emea-Admin-1
forest partner.example.test
domain partner.example.test PARTNER S-1-5-21-3623811015-3361044348-30300820 admin-password=Partner-Admin-1
dc dc1.corp.example.test corp.example.test gc
dc dc1.emea.corp.example.test emea.corp.example.test gc
dc dc1.partner.example.test partner.example.test gc
trust corp.example.test partner.example.test direction=both type=external
upn-suffix corp.example.test example.test
machine ORVHOST corp.example.test
process CORP\orvsvc
---
dn: OU=Staff,DC=corp,DC=example,DC=test
objectClass: organizationalUnit
description: People of the demo

dn: CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test
objectClass: user
sAMAccountName: orvsvc
userPrincipalName: orvsvc@corp.example.test
userAccountControl: 66048
description: The service account the product runs as
password: Orv-Service-1

dn: CN=Domain Admins,CN=Users,DC=corp,DC=example,DC=test
member: CN=orvsvc,CN=Users,DC=corp,DC=example,DC=test

dn: CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test
objectClass: user
sAMAccountName: alice
userPrincipalName: alice@corp.example.test
givenName: Alice
sn: Archer
displayName: Alice Archer
userAccountControl: 66048
password: Alice-Pass-1

dn: CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test
objectClass: user
sAMAccountName: bob
userPrincipalName: bob@corp.example.test
givenName: Bob
sn: Baker
userAccountControl: 66048
password: Bob-Pass-1

dn: CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test
objectClass: group
sAMAccountName: StaffGlobal
groupType: -2147483646
member: CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test
member: CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test

dn: CN=Partner Access,OU=Staff,DC=corp,DC=example,DC=test
objectClass: group
sAMAccountName: PartnerAccess
groupType: -2147483644
member: CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test
member: CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test

dn: CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test
objectClass: user
sAMAccountName: erik
userPrincipalName: erik@emea.corp.example.test
userAccountControl: 66048
password: Erik-Pass-1

dn: CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test
objectClass: user
sAMAccountName: erik
userPrincipalName: erik@corp.example.test
userAccountControl: 66048
password: Erik-Corp-1

dn: CN=EMEA Staff,CN=Users,DC=emea,DC=corp,DC=example,DC=test
objectClass: group
sAMAccountName: EmeaStaff
groupType: -2147483646
member: CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test

dn: CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test
objectClass: user
sAMAccountName: paula
userPrincipalName: paula@partner.example.test
userAccountControl: 66048
password: Paula-Pass-1

dn: CN=Partner Staff,CN=Users,DC=partner,DC=example,DC=test
objectClass: group
sAMAccountName: PartnerStaff
groupType: -2147483646
member: CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test
)";
    return text;
}

} // namespace embedded
