/*
 * Exercises writes to the embedded directory: adds, modifies, deletes, group membership and
 * nesting, and password changes. Each test expects the server's result codes and, where given, a
 * diagnostic code within the text. The `Update` fixture adds DNs for the default Tesk unit and its
 * entries, a group creator that takes a groupType, and member add/remove helpers. Those helpers
 * can ask for permissive modify, which turns a duplicate add or missing delete into success. Tests
 * run against the fixture's default directory, and many later steps depend on state left by
 * earlier steps in the same test.
 */
#include "support/embedded_fixture.h"

namespace embedded::test {

namespace {
// Concatenates `piece` `times` times; a zero or negative count gives an empty string.
std::string Repeat(std::string const& piece, int times) {
    std::string out;
    while (times-- > 0) out += piece;
    return out;
}
} // namespace

using dirsvc::ModOp;
using dirsvc::Scope;

// Holds DNs of the default entries, built from `kCorp`, and helpers that wrap `add` and `modify`
// for groups and membership.
class Update : public Embedded {
protected:
    std::string tesk = std::string("OU=Tesk,") + kCorp;
    std::string alice = "CN=Alice," + tesk;
    std::string bob = "CN=Bob," + tesk;
    std::string staff = "CN=Staff," + tesk;
    // Creates group `cn` with the given groupType under `parent`, or under Tesk when `parent` is
    // empty.
    dirsvc::Result group(dirsvc::Connection& c, std::string const& cn, int32_t type,
                         std::string const& parent = "") {
        return add(c, "CN=" + cn + "," + (parent.empty() ? tesk : parent),
                   {{"objectClass", {"group"}}, {"groupType", {std::to_string(type)}}});
    }
    // A single Add of `m` to `member`. With `permissive`, adding a value already present does not
    // fail.
    dirsvc::Result addMember(dirsvc::Connection& c, std::string const& g, std::string const& m,
                             bool permissive = false) {
        return c.modify(change(g, {{ModOp::Add, "member", {m}}}, permissive, {}));
    }
    dirsvc::Result removeMember(dirsvc::Connection& c, std::string const& g, std::string const& m,
                                bool permissive = false) {
        return c.modify(change(g, {{ModOp::Delete, "member", {m}}}, permissive, {}));
    }
};

TEST_F(Update, AddRefusesBadEntriesWithAdCodes) {
    auto c = admin();
    struct Case {
        std::string dn;
        std::vector<dirsvc::Attribute> attrs;
        int code;
        char const* diagnostic;
    };
    // Each case is one refused add, its expected code and a diagnostic substring. An empty
    // substring is found at position 0 of any text, so those cases check the code only.
    std::vector<Case> cases = {
        {"OU=East,OU=Tesk," + std::string(kCorp),
         {{"objectClass", {"organizationalUnit"}}},
         dirsvc::LdapEntryAlreadyExists,
         "00000524"},
        {"OU=X,OU=Missing," + std::string(kCorp),
         {{"objectClass", {"organizationalUnit"}}},
         dirsvc::LdapNoSuchObject,
         "0000208D"},
        {"OU=" + std::string(65, 'x') + "," + tesk,
         {{"objectClass", {"organizationalUnit"}}},
         dirsvc::LdapConstraintViolation,
         ""},
        {"CN=u1," + tesk,
         {{"objectClass", {"user"}}, {"sAMAccountName", {"ALICE"}}},
         dirsvc::LdapEntryAlreadyExists,
         ""},
        {"CN=g1," + tesk,
         {{"objectClass", {"group"}}, {"sAMAccountName", {"bob"}}},
         dirsvc::LdapEntryAlreadyExists,
         ""},
        {"CN=u2,CN=Alice," + tesk, {{"objectClass", {"user"}}}, dirsvc::LdapNamingViolation, ""},
        {"CN=u3," + tesk,
         {{"objectClass", {"user"}}, {"noSuchAttr", {"1"}}},
         dirsvc::LdapUndefinedAttributeType,
         ""},
        {"CN=u4," + tesk,
         {{"objectClass", {"user"}}, {"objectGUID", {std::string(16, 'x')}}},
         dirsvc::LdapUnwillingToPerform,
         ""},
        {"CN=g2," + tesk,
         {{"objectClass", {"group"}}, {"groupType", {"1"}}},
         dirsvc::LdapUnwillingToPerform,
         ""},
        {"CN=g3," + tesk,
         {{"objectClass", {"group"}}, {"groupType", {"-2147483642"}}},
         dirsvc::LdapUnwillingToPerform,
         ""},
        {"OU=" + Repeat("\u00e9", 65) + "," + tesk,
         {{"objectClass", {"organizationalUnit"}}},
         dirsvc::LdapConstraintViolation,
         ""},
        {"CN=u5b," + tesk,
         {{"objectClass", {"user"}}, {"sAMAccountName", {Repeat("\u00fc", 21)}}},
         dirsvc::LdapConstraintViolation,
         ""},
        {"CN=u5," + tesk,
         {{"objectClass", {"user"}}, {"sAMAccountName", {std::string(21, 'u')}}},
         dirsvc::LdapConstraintViolation,
         ""},
        {"CN=u6," + tesk,
         {{"objectClass", {"user"}}, {"userAccountControl", {"512"}}},
         dirsvc::LdapUnwillingToPerform,
         "0000052D"},
        {"CN=u7," + tesk,
         {{"objectClass", {"user"}}, {"unicodePwd", {unicodePwd("short")}}},
         dirsvc::LdapConstraintViolation,
         "0000052D"},
        {"CN=u8," + tesk,
         {{"objectClass", {"user"}}, {"unicodePwd", {"Plain-Text-1"}}},
         dirsvc::LdapUnwillingToPerform,
         ""},
        {"OU=o1," + tesk, {{"objectClass", {"noSuchClass"}}}, dirsvc::LdapObjectClassViolation, ""},
        {"CN=o2," + tesk,
         {{"objectClass", {"organizationalUnit"}}},
         dirsvc::LdapNamingViolation,
         ""},
        {"CN=g4," + tesk,
         {{"objectClass", {"group"}}, {"member", {"CN=Nobody," + tesk}}},
         dirsvc::LdapNoSuchObject,
         "00000525"},
    };
    for (auto const& k : cases) {
        auto r = add(*c, k.dn, k.attrs);
        // All cases run on one connection. The diagnostic is printed on failure so a wrong code
        // shows why.
        EXPECT_EQ(r.code, k.code) << k.dn << ": " << r.diagnostic;
        EXPECT_NE(r.diagnostic.find(k.diagnostic), std::string::npos) << r.diagnostic;
    }
    // nothing of the refused entries exists
    EXPECT_EQ(find(*c, tesk, "(|(cn=u*)(cn=g*)(ou=o*))").size(), 0u);
}

// Limits count characters: names of two-byte characters as long as the limit are taken.
TEST_F(Update, LengthLimitsCountCharactersNotBytes) {
    auto c = admin();
    // 64 repetitions reach the limit exactly and are accepted, where 65 in the previous test were
    // not.
    EXPECT_TRUE(add(*c, "OU=" + Repeat("\u00e9", 64) + "," + tesk,
                    {{"objectClass", {"organizationalUnit"}}})
                    .ok());
    EXPECT_TRUE(add(*c, "CN=wide," + tesk,
                    {{"objectClass", {"user"}}, {"sAMAccountName", {Repeat("\u00fc", 20)}}})
                    .ok());
}

TEST_F(Update, NewAccountsGetAdsDefaults) {
    auto c = admin();
    // Created with the class alone, so every other attribute checked below comes from server
    // defaults.
    ASSERT_TRUE(add(*c, "CN=Carol," + tesk, {{"objectClass", {"user"}}}).ok());
    ASSERT_TRUE(add(*c, "CN=Team," + tesk, {{"objectClass", {"group"}}}).ok());
    ASSERT_TRUE(
        add(*c, "CN=PC1," + tesk, {{"objectClass", {"computer"}}, {"sAMAccountName", {"PC1$"}}})
            .ok());
    auto carol = find(*c, "CN=Carol," + tesk, "(objectClass=*)", Scope::Base, {"*"})[0];
    // No account name was supplied, so one is generated; its first character is `$`.
    EXPECT_EQ(carol.find("sAMAccountName")->values[0][0], '$'); // generated
    EXPECT_EQ(carol.find("userAccountControl")->values[0], "546");
    EXPECT_EQ(carol.find("primaryGroupID")->values[0], "513");
    EXPECT_EQ(carol.find("sAMAccountType")->values[0], "805306368");
    EXPECT_EQ(carol.find("objectClass")->values,
              (std::vector<std::string>{"top", "person", "organizationalPerson", "user"}));
    EXPECT_EQ(carol.find("objectCategory")->values[0],
              "CN=Person,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=test");
    // No password was set, and the password attribute is never returned on read.
    EXPECT_EQ(carol.find("unicodePwd"), nullptr);
    auto sid = carol.find("objectSid")->values[0];
    // New accounts draw IDs from at least 1100, read from bytes 24 and 25 of the SID as in the
    // search tests.
    EXPECT_GE(uint32_t(uint8_t(sid[24]) | uint8_t(sid[25]) << 8), 1100u);
    EXPECT_EQ(values(*c, "CN=Team," + tesk, "groupType"), std::vector<std::string>{"-2147483646"});
    EXPECT_EQ(values(*c, "CN=Team," + tesk, "sAMAccountType"),
              std::vector<std::string>{"268435456"});
    EXPECT_EQ(values(*c, "CN=PC1," + tesk, "primaryGroupID"), std::vector<std::string>{"515"});
    // RDN escaping round-trips
    std::string odd = "CN=Smith\\, John \\+ \\#1," + tesk;
    ASSERT_TRUE(add(*c, odd, {{"objectClass", {"contact"}}}).ok());
    auto e = find(*c, tesk, "(cn=Smith, John + #1)");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dn, "CN=Smith\\, John \\+ #1," + tesk);
}

TEST_F(Update, MembershipIsLinkedBothWays) {
    auto c = admin();
    ASSERT_TRUE(addMember(*c, staff, bob).ok());
    EXPECT_EQ(values(*c, bob, "memberOf"), std::vector<std::string>{staff});
    // A second add of the same member is refused with its own diagnostic code, unless permissive
    // is set.
    auto dup = addMember(*c, staff, bob);
    EXPECT_EQ(dup.code, dirsvc::LdapEntryAlreadyExists);
    EXPECT_NE(dup.diagnostic.find("00000562"), std::string::npos);
    EXPECT_TRUE(addMember(*c, staff, bob, true).ok());
    ASSERT_TRUE(removeMember(*c, staff, bob).ok());
    // Removing a member that is not there is refused, unless permissive is set.
    auto absent = removeMember(*c, staff, bob);
    EXPECT_EQ(absent.code, dirsvc::LdapUnwillingToPerform);
    EXPECT_NE(absent.diagnostic.find("00000561"), std::string::npos);
    EXPECT_TRUE(removeMember(*c, staff, bob, true).ok());
    // Removal from the group also clears the back link on the member.
    EXPECT_TRUE(values(*c, bob, "memberOf").empty());
    // the primary group is implicit
    EXPECT_EQ(addMember(*c, std::string("CN=Domain Users,CN=Users,") + kCorp, bob).code,
              dirsvc::LdapEntryAlreadyExists);
    // members by SID and GUID
    auto e = find(*c, bob, "(objectClass=*)", Scope::Base, {"objectSid"});
    std::string hex;
    char buf[3];
    // Builds the hex form of bob's SID for a `<SID=…>` member reference, using the same
    // byte-to-hex loop as the search tests.
    for (unsigned char b : e[0].find("objectSid")->values[0])
        std::snprintf(buf, sizeof buf, "%02x", b), hex += buf;
    EXPECT_TRUE(addMember(*c, staff, "<SID=" + hex + ">").ok());
    // Alice was already in Staff, so adding bob by SID brings the count to two.
    EXPECT_EQ(values(*c, staff, "member").size(), 2u);
}

TEST_F(Update, ForeignPrincipalsAreCreatedOnFirstUse) {
    auto c = admin();
    // A domain-local group, which may hold principals from another domain.
    ASSERT_TRUE(group(*c, "Local", int32_t(0x80000004)).ok());
    std::string local = "CN=Local," + tesk;
    // A SID from outside the domain has no entry yet. Adding it creates a foreign principal named
    // by the SID string.
    ASSERT_TRUE(addMember(*c, local, "<SID=S-1-5-21-700-800-900-1105>").ok());
    auto fsp = find(*c, std::string("CN=ForeignSecurityPrincipals,") + kCorp,
                    "(objectClass=foreignSecurityPrincipal)", Scope::OneLevel, {"cn"});
    bool found = false;
    // Scans every foreign principal, because the container may already hold others.
    for (auto const& e : fsp)
        found |= e.find("cn")->values[0] == "S-1-5-21-700-800-900-1105";
    EXPECT_TRUE(found);
    // adding the same SID again reuses the principal
    EXPECT_EQ(addMember(*c, local, "<SID=S-1-5-21-700-800-900-1105>").code,
              dirsvc::LdapEntryAlreadyExists);
    // a global group cannot hold a foreign principal
    EXPECT_EQ(addMember(*c, staff, "<SID=S-1-5-21-700-800-900-1106>").code,
              dirsvc::LdapUnwillingToPerform);
    // the partner user's token at CORP includes the local group
    auto paula = find(*c, local, "(objectClass=*)", Scope::Base, {"member"});
    // The stored member value is the principal's DN, not the SID reference that was supplied.
    EXPECT_EQ(paula[0].find("member")->values[0],
              std::string("CN=S-1-5-21-700-800-900-1105,CN=ForeignSecurityPrincipals,") + kCorp);
}

// AD's nesting rules in a native-mode domain: can a group of scope `member` join `holder`?
TEST_F(Update, NestingFollowsGroupScopes) {
    auto c = admin();
    int32_t const global = int32_t(0x80000002), local = int32_t(0x80000004),
                  universal = int32_t(0x80000008);
    struct Case {
        int32_t holder, member;
        bool allowed;
    };
    // Rows read holder then member: global takes only global; universal takes global or universal;
    // domain-local takes all three.
    std::vector<Case> cases = {
        {global, global, true},    {global, local, false},       {global, universal, false},
        {universal, global, true}, {universal, universal, true}, {universal, local, false},
        {local, global, true},     {local, universal, true},     {local, local, true},
    };
    int n = 0;
    for (auto const& k : cases) {
        // Each row gets a fresh pair H<n>/M<n>, so no row sees membership left by an earlier one.
        std::string h = "H" + std::to_string(n), m = "M" + std::to_string(n++);
        ASSERT_TRUE(group(*c, h, k.holder).ok());
        ASSERT_TRUE(group(*c, m, k.member).ok());
        auto r = addMember(*c, "CN=" + h + "," + tesk, "CN=" + m + "," + tesk);
        EXPECT_EQ(r.ok(), k.allowed) << k.holder << " <- " << k.member << ": " << r.diagnostic;
    }
    // a global group holds only its own domain's members
    EXPECT_FALSE(addMember(*c, staff, "CN=Erik,CN=Users,DC=emea,DC=corp,DC=example,DC=test").ok());
    ASSERT_TRUE(group(*c, "U", universal).ok());
    EXPECT_TRUE(
        addMember(*c, "CN=U," + tesk, "CN=Erik,CN=Users,DC=emea,DC=corp,DC=example,DC=test").ok());
}

TEST_F(Update, GroupScopeChangesFollowAdsRules) {
    auto c = admin();
    auto setType = [&](std::string const& g, int32_t t) {
        return c->modify(change(g, {{ModOp::Replace, "groupType", {std::to_string(t)}}}));
    };
    ASSERT_TRUE(group(*c, "G", int32_t(0x80000002)).ok());
    std::string g = "CN=G," + tesk;
    // Going from global to domain-local takes two steps through universal; a direct change is
    // refused.
    EXPECT_FALSE(setType(g, int32_t(0x80000004)).ok()); // global -> local directly
    EXPECT_TRUE(setType(g, int32_t(0x80000008)).ok());  // global -> universal
    EXPECT_TRUE(setType(g, int32_t(0x80000004)).ok());  // universal -> local
    // Dropping the high bit leaves a distribution group, and the account type changes with it.
    EXPECT_TRUE(setType(g, 4).ok());                    // security off
    EXPECT_EQ(values(*c, g, "sAMAccountType"), std::vector<std::string>{"536870913"});
    // global -> universal refused while a global group holds it
    ASSERT_TRUE(group(*c, "Inner", int32_t(0x80000002)).ok());
    ASSERT_TRUE(addMember(*c, staff, "CN=Inner," + tesk).ok());
    // A global group inside another global group cannot become universal, because a global group
    // may not hold a universal one.
    EXPECT_FALSE(setType("CN=Inner," + tesk, int32_t(0x80000008)).ok());
}

TEST_F(Update, PrimaryGroupMovesBetweenMemberAndPrimaryGroupId) {
    auto c = admin();
    // The new primary group must already list bob as a member.
    EXPECT_EQ(c->modify(change(bob, {{ModOp::Replace, "primaryGroupID", {"512"}}})).code,
              dirsvc::LdapUnwillingToPerform); // not a member of it
    std::string admins = std::string("CN=Domain Admins,CN=Users,") + kCorp;
    std::string users = std::string("CN=Domain Users,CN=Users,") + kCorp;
    ASSERT_TRUE(addMember(*c, admins, bob).ok());
    // Once the change succeeds, bob leaves the new group's member list and is listed in his old
    // primary group instead.
    ASSERT_TRUE(c->modify(change(bob, {{ModOp::Replace, "primaryGroupID", {"512"}}})).ok());
    auto adminMembers = values(*c, admins, "member");
    EXPECT_EQ(std::count(adminMembers.begin(), adminMembers.end(), bob), 0);
    EXPECT_EQ(values(*c, users, "member"), std::vector<std::string>{bob});
    // a group still someone's primary group cannot be deleted
    EXPECT_EQ(c->remove({users}).code, dirsvc::LdapUnwillingToPerform);
}

TEST_F(Update, ModifyKeepsAttributeRules) {
    auto c = admin();
    struct Case {
        dirsvc::Modification mod;
        int code;
    };
    // Cases run in order against bob, and each sees what the earlier ones left. For example, the
    // first empty Delete clears description, so the second finds nothing to delete.
    std::vector<Case> cases = {
        {{ModOp::Replace, "description", {"first"}}, dirsvc::LdapSuccess},
        {{ModOp::Add, "description", {"second"}}, dirsvc::LdapAttributeOrValueExists},
        {{ModOp::Delete, "description", {"other"}}, dirsvc::LdapNoSuchAttribute},
        {{ModOp::Delete, "description", {}}, dirsvc::LdapSuccess},
        {{ModOp::Delete, "description", {}}, dirsvc::LdapNoSuchAttribute},
        {{ModOp::Replace, "cn", {"Robert"}}, dirsvc::LdapNotAllowedOnRdn},
        {{ModOp::Replace, "objectSid", {"S-1-5-21-1-2-3-4"}}, dirsvc::LdapUnwillingToPerform},
        {{ModOp::Replace, "sAMAccountName", {"alice"}}, dirsvc::LdapEntryAlreadyExists},
        {{ModOp::Replace, "userAccountControl", {"x"}}, dirsvc::LdapInvalidAttributeSyntax},
        {{ModOp::Replace, "pwdLastSet", {"12345"}}, dirsvc::LdapUnwillingToPerform},
        {{ModOp::Replace, "pwdLastSet", {"-1"}}, dirsvc::LdapSuccess},
        {{ModOp::Replace, "noSuchAttr", {"1"}}, dirsvc::LdapUndefinedAttributeType},
        {{ModOp::Replace, "url", {"a", "b"}}, dirsvc::LdapSuccess},
        {{ModOp::Add, "url", {"a"}}, dirsvc::LdapAttributeOrValueExists},
    };
    for (auto const& k : cases) {
        auto r = c->modify(change(bob, {k.mod}));
        EXPECT_EQ(r.code, k.code) << k.mod.attribute << ": " << r.diagnostic;
    }
    EXPECT_TRUE(
        c->modify(change(bob, {{ModOp::Add, "url", {"a", "c"}}}, true, {})).ok()); // permissive
    EXPECT_EQ(values(*c, bob, "url").size(), 3u);
    EXPECT_EQ(c->modify(change("CN=Nobody," + tesk, {{ModOp::Replace, "description", {"x"}}})).code,
              dirsvc::LdapNoSuchObject);
}

TEST_F(Update, DeleteRefusesNonLeafUnlessTreeDeleteAndUnlinksMembers) {
    auto c = admin();
    // Tesk has children, so a plain delete is refused.
    EXPECT_EQ(c->remove({tesk}).code, dirsvc::LdapNotAllowedOnNonLeaf);
    ASSERT_TRUE(c->remove({alice}).ok());
    // Alice was Staff's only member, so deleting her empties its member list.
    EXPECT_TRUE(values(*c, staff, "member").empty());
    EXPECT_EQ(c->remove({alice}).code, dirsvc::LdapNoSuchObject);
    // The second field asks for a tree delete, which removes Tesk and everything under it.
    ASSERT_TRUE(c->remove({tesk, true}).ok());
    EXPECT_TRUE(find(*c, kCorp, "(sAMAccountName=bob)").empty());
    // Some built-in containers refuse deletion even as a tree delete.
    EXPECT_EQ(c->remove({std::string("CN=Users,") + kCorp, true}).code,
              dirsvc::LdapUnwillingToPerform);
}

TEST_F(Update, PasswordsAreHashedAndChecked) {
    auto c = admin();
    // A Replace by an administrator is a reset and needs no old password.
    ASSERT_TRUE(
        c->modify(change(bob, {{ModOp::Replace, "unicodePwd", {unicodePwd("New-Bob-Pass-2")}}}))
            .ok());
    std::shared_ptr<dirsvc::Connection> out;
    EXPECT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\bob", "New-Bob-Pass-2"), out).ok());
    // a change needs the old password
    auto wrong =
        out->modify(change(bob, {{ModOp::Delete, "unicodePwd", {unicodePwd("Wrong-Pass-1")}},
                                 {ModOp::Add, "unicodePwd", {unicodePwd("Next-Bob-Pass-3")}}}));
    EXPECT_EQ(wrong.code, dirsvc::LdapConstraintViolation);
    EXPECT_TRUE(
        out->modify(change(bob, {{ModOp::Delete, "unicodePwd", {unicodePwd("New-Bob-Pass-2")}},
                                 {ModOp::Add, "unicodePwd", {unicodePwd("Next-Bob-Pass-3")}}}))
            .ok());
    EXPECT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\bob", "Next-Bob-Pass-3"), out).ok());
    // a reset by someone without the right is refused
    EXPECT_EQ(
        out->modify(change(alice, {{ModOp::Replace, "unicodePwd", {unicodePwd("Stolen-Pass-1")}}}))
            .code,
        dirsvc::LdapInsufficientAccessRights);
    // enabling an account that has no password
    ASSERT_TRUE(add(*c, "CN=Dan," + tesk, {{"objectClass", {"user"}}}).ok());
    // Enabling an account that has no password is refused.
    EXPECT_EQ(
        c->modify(change("CN=Dan," + tesk, {{ModOp::Replace, "userAccountControl", {"512"}}})).code,
        dirsvc::LdapUnwillingToPerform);
}

// The attack a change must not let through: the "old" value is the new one, in either order,
// by a caller who knows no password of the target.
TEST_F(Update, APasswordChangeProvesTheOldPasswordInAnyOrder) {
    auto c = admin();
    ASSERT_TRUE(
        c->modify(change(bob, {{ModOp::Replace, "unicodePwd", {unicodePwd("Bob-Pass-1")}}})).ok());
    std::string const administrator = std::string("CN=Administrator,CN=Users,") + kCorp;
    std::shared_ptr<dirsvc::Connection> anonymous, asBob;
    ASSERT_TRUE(dir_->connect({"dc1.corp.example.test"}, as("", ""), anonymous).ok());
    ASSERT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\bob", "Bob-Pass-1"), asBob).ok());
    // One value is used both as the "old" password and as the new one.
    std::string const taken = unicodePwd("Taken-Over-9");
    // an unauthenticated session is refused before anything else is looked at
    struct Case {
        char const* caller;
        dirsvc::Connection* connection;
        std::string target, account;
        dirsvc::LdapCode change, reset;
    };
    // Anonymous is refused before anything else is looked at, so both outcomes are the same code.
    // Bob targeting Administrator fails the old-password check on a change and lacks the right for
    // a reset.
    for (Case const& k :
         {Case{"anonymous", anonymous.get(), bob, "CORP\\bob", dirsvc::LdapOperationsError,
               dirsvc::LdapOperationsError},
          Case{"bob", asBob.get(), administrator, "CORP\\Administrator",
               dirsvc::LdapConstraintViolation, dirsvc::LdapInsufficientAccessRights}}) {
        for (bool addFirst : {true, false}) {
            std::vector<dirsvc::Modification> mods = {{ModOp::Delete, "unicodePwd", {taken}},
                                                      {ModOp::Add, "unicodePwd", {taken}}};
            // Swaps the order so the Add comes before the Delete, covering both orders within one
            // modify.
            if (addFirst) std::swap(mods[0], mods[1]);
            EXPECT_EQ(k.connection->modify(change(k.target, mods)).code, k.change)
                << k.caller << (addFirst ? " add first" : " delete first");
        }
        // an add alone is a reset, which needs the reset right
        EXPECT_EQ(
            k.connection->modify(change(k.target, {{ModOp::Add, "unicodePwd", {taken}}})).code,
            k.reset)
            << k.caller;
        std::shared_ptr<dirsvc::Connection> out;
        // None of the attempts may have set the password, so signing in with it fails.
        EXPECT_FALSE(
            dir_->connect({"dc1.corp.example.test"}, as(k.account, "Taken-Over-9"), out).ok())
            << k.caller;
    }
    std::shared_ptr<dirsvc::Connection> out;
    // Both accounts' original passwords still work after all the refused attempts.
    EXPECT_TRUE(dir_->connect({"dc1.corp.example.test"}, as("CORP\\bob", "Bob-Pass-1"), out).ok());
    EXPECT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\Administrator", kAdminPassword), out)
            .ok());
}

} // namespace embedded::test
