// The domain of a user name on the demo world: every accepted form, and the rejected ones.
#include "support/ads_world.h"

#include <orvlib/OrvMan.h>

#include <string>

namespace {

using DomainsUser = adstest::World;

// Converts to std::string so failing names and DNs print as text.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

// Each malformed name must fail with its own code and key text in the first status entry, while
// the output DN keeps its "unchanged" value.
TEST_F(DomainsUser, RejectsMalformedNamesAndLeavesTheOutputAlone) {
    struct {
        char const* user;
        int code;
        char const* key;
    } const cases[] = {
        {"", 136, "Cannot find User, no name given"},
        {"a@b@corp.example.test", 165,
         "Invalid User name specified.  User name cannot contain more than 1 '@' character."},
        {"CORP\\", 164,
         "Invalid SAM account name specified.  SAM account name cannot end with a slash character"},
        {"CORP\\x\\alice", 165,
         "Invaid SAM account name specified.  SAM account name cannot contain more than 1 slash "
         "character."},
    };
    // Key texts, including their spelling and double spaces, are compared exactly, so rewording
    // any message breaks this test.
    for (auto const& c : cases) {
        OrvString dn("unchanged");
        OrvStatus st = OrvMan::getDomainDNByUser(OrvString(c.user), dn);
        ASSERT_TRUE(st.isError()) << c.user;
        EXPECT_EQ(st.index(0).getCode(), c.code) << c.user;
        EXPECT_EQ(S(st.index(0).getKeyString()), c.key) << c.user;
        EXPECT_EQ(S(dn), "unchanged") << c.user;
    }
}

// Covers UPN, NetBIOS prefix, FQDN prefix, mixed case and a bare name. icompare is used because
// the bare name yields an upper-case DN: "alice" gives "DC=CORP,DC=EXAMPLE,DC=TEST".
TEST_F(DomainsUser, FindsTheDomainOfEveryNameForm) {
    struct {
        char const* user;
        char const* domainDn;
    } const cases[] = {
        {"alice@corp.example.test", "DC=corp,DC=example,DC=test"},
        {"erik@EMEA.corp.example.test", "DC=emea,DC=corp,DC=example,DC=test"},
        {"CORP\\alice", "DC=corp,DC=example,DC=test"},
        {"emea\\erik", "DC=emea,DC=corp,DC=example,DC=test"},
        {"PARTNER\\paula", "DC=partner,DC=example,DC=test"},
        {"corp.example.test\\alice", "DC=corp,DC=example,DC=test"},
        {"alice", "DC=CORP,DC=EXAMPLE,DC=TEST"},
    };
    for (auto const& c : cases) {
        OrvString dn;
        OrvStatus st = OrvMan::getDomainDNByUser(OrvString(c.user), dn);
        ASSERT_TRUE(st.isOK()) << c.user;
        EXPECT_TRUE(dn.icompare(OrvString(c.domainDn))) << c.user << " -> " << S(dn);
    }
}

// An unknown domain must fail with code 134 in the first entry and leave the output empty. This
// holds whether it is given as a UPN suffix, as a prefix, or as an empty prefix before the slash.
TEST_F(DomainsUser, UnknownDomainsAreNotFound) {
    for (char const* user : {"bob@nowhere.test", "NOWHERE\\bob", "\\bob"}) {
        OrvString dn;
        OrvStatus st = OrvMan::getDomainDNByUser(OrvString(user), dn);
        ASSERT_TRUE(st.isError()) << user;
        EXPECT_EQ(st.index(0).getCode(), 134) << user;
        EXPECT_EQ(dn.length(), 0u) << user;
    }
}

} // namespace
