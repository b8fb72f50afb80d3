/*
 * Exercises access control in the embedded directory. It covers which bind names and passwords are
 * accepted and which data codes refusals carry, which controllers accept connections, how DACL
 * entries gate creating, deleting and changing objects, what SD flags do to reading and writing
 * descriptors, and how accounts that gain administrator rights get a protected descriptor and
 * adminCount. The fixture adds the Tesk and East unit names, a bind helper, a builder for a DACL
 * write that puts a Staff entry first on East, and a parser for the data code in a diagnostic.
 * Each test opens the world before connecting.
 */
#include "platform/embedded/descriptor.h"
#include "platform/embedded/ids.h"
#include "support/embedded_fixture.h"

namespace embedded::test {

using dirsvc::ModOp;
using dirsvc::Scope;

class Access : public Embedded {
protected:
    // East sits inside Tesk, which sits directly below the domain root.
    std::string tesk = std::string("OU=Tesk,") + kCorp;
    std::string east = "OU=East," + tesk;
    // The connection is thrown away, so only whether the connect succeeded can be checked.
    dirsvc::Result bind(std::string const& host, dirsvc::Credentials const& who) {
        std::shared_ptr<dirsvc::Connection> c;
        return dir_->connect({host}, who, c);
    }
    // A DACL write putting an entry for Staff (alice's group) on users in front of East's
    // entries: the right narrowed to the user class, or passed on to users only.
    dirsvc::ModifyRequest staffEntryOnEast(dirsvc::Connection& admin, uint32_t mask, uint8_t flags,
                                           bool toUsersOnly) {
        Ace ace;
        ace.type = kAceAllowedObject;
        ace.flags = flags;
        ace.mask = mask;
        (toUsersOnly ? ace.inheritedObjectType : ace.objectType) =
            *guidFromString("bf967aba-0de6-11d0-a285-00aa003049e2");
        // Staff's SID is read as admin. .at(0) throws if Staff is missing.
        ace.sid = find(admin, "CN=Staff," + tesk, "(objectClass=*)", Scope::Base, {"objectSid"})
                      .at(0)
                      .find("objectSid")
                      ->values.at(0);
        // value() throws if East's descriptor fails to parse. The new entry goes in front so it
        // comes before East's own entries.
        auto sd = parseDescriptor(values(admin, east, "nTSecurityDescriptor").at(0)).value();
        sd.dacl->aces.insert(sd.dacl->aces.begin(), ace);
        // Only the DACL part is replaced, under kSdDacl. The request is returned rather than sent,
        // so the caller chooses the connection that sends it.
        return change(east, {{ModOp::Replace, "nTSecurityDescriptor", {formatDescriptor(sd)}}},
                      false, dirsvc::kSdDacl);
    }
    // Returns the three characters after "data " in the diagnostic, or an empty string if there
    // are none. A diagnostic containing "data 52e" gives "52e".
    static std::string dataCode(dirsvc::Result const& r) {
        auto at = r.diagnostic.find("data ");
        return at == std::string::npos ? "" : r.diagnostic.substr(at + 5, 3);
    }
};

TEST_F(Access, BindsAcceptEveryNameFormAndRefuseWithAdDataCodes) {
    open();
    auto c = admin();
    std::string bob = "CN=Bob," + tesk;
    // Replaces one attribute as admin and fails the test if that fails.
    auto set = [&](std::string const& dn, char const* attr, std::string const& v) {
        ASSERT_TRUE(c->modify(change(dn, {{ModOp::Replace, attr, {v}}})).ok()) << attr;
    };
    struct Case {
        std::string user, password, data;
    };
    std::vector<Case> ok = {{"CORP\\alice", "Alice-Pass-1", ""},
                            {"alice@corp.example.test", "Alice-Pass-1", ""},
                            {"CN=Alice," + tesk, "Alice-Pass-1", ""},
                            {"alice", "Alice-Pass-1", ""},
                            {"bob@corp.example.test", "Bob-Pass-1", ""}}; // implicit UPN
    for (auto const& k : ok)
        EXPECT_TRUE(bind("dc1.corp.example.test", as(k.user, k.password)).ok()) << k.user;
    // Every refusal here gives LdapInvalidCredentials with 52e: a wrong password, an unknown user,
    // an empty password, a foreign domain, or the DN of a group. The code therefore does not tell
    // which part was wrong.
    std::vector<Case> refused = {{"CORP\\alice", "wrong", "52e"},
                                 {"CORP\\nobody", "Alice-Pass-1", "52e"},
                                 {"CORP\\alice", "", "52e"},
                                 {"PARTNER\\alice", "Alice-Pass-1", "52e"},
                                 {"CN=Staff," + tesk, "x", "52e"}};
    for (auto const& k : refused) {
        auto r = bind("dc1.corp.example.test", as(k.user, k.password));
        EXPECT_EQ(r.code, dirsvc::LdapInvalidCredentials) << k.user;
        EXPECT_EQ(dataCode(r), k.data) << k.user << ": " << r.diagnostic;
    }
    // account states, each on Bob (whose password never expires only when set so)
    auto bobBind = [&] {
        return dataCode(bind("dc1.corp.example.test", as("CORP\\bob", "Bob-Pass-1")));
    };
    // Each state is set over a bind that otherwise succeeds, so each expected code comes from one
    // state. Resetting pwdLastSet to -1 clears both the age check and the must-change check.
    EXPECT_EQ(bobBind(), "");
    // 43 steps of 864000000000 clock_ units, with pwdLastSet unchanged, take the password past the
    // age limit and give 532.
    clock_ += 43LL * 864000000000; // past the 42-day maximum password age
    EXPECT_EQ(bobBind(), "532");
    set(bob, "pwdLastSet", "0");
    EXPECT_EQ(bobBind(), "773");
    set(bob, "pwdLastSet", "-1");
    EXPECT_EQ(bobBind(), "");
    set(bob, "accountExpires", std::to_string(clock_ - 1));
    EXPECT_EQ(bobBind(), "701");
    set(bob, "accountExpires", "0");
    set(bob, "lockoutTime", "1");
    EXPECT_EQ(bobBind(), "775");
    set(bob, "lockoutTime", "0");
    set(bob, "userAccountControl", "514");
    EXPECT_EQ(bobBind(), "533");
    // A wrong password still gives 52e rather than the code for the account's state.
    EXPECT_EQ(dataCode(bind("dc1.corp.example.test", as("CORP\\bob", "wrong"))), "52e");
}

TEST_F(Access, ConnectsToReachableControllersOnly) {
    open();
    auto admin = as("CORP\\Administrator", kAdminPassword);
    // dc2 cannot be reached in this world, so a connect to the domain name lands on dc1.
    EXPECT_EQ(bind("dc2.corp.example.test", admin).code, dirsvc::LdapServerDown);
    std::shared_ptr<dirsvc::Connection> c;
    ASSERT_TRUE(dir_->connect({"corp.example.test"}, admin, c).ok());
    EXPECT_EQ(c->serverHost(), "dc1.corp.example.test");
    EXPECT_EQ(dir_->connect({"dc1.emea.corp.example.test", true}, admin, c).code,
              dirsvc::LdapServerDown); // no global catalog there
    EXPECT_EQ(bind("nowhere.example.test", admin).code, dirsvc::LdapServerDown);
    // the process identity is the world's configured account
    ASSERT_TRUE(dir_->connect({}, dirsvc::Credentials{}, c).ok());
    std::vector<dirsvc::DomainControllerInfo> dcs;
    // The domain name matches regardless of case. Both controllers are listed, including dc2,
    // which cannot be reached.
    ASSERT_TRUE(dir_->domainControllers("CORP.example.test", dcs).ok());
    EXPECT_EQ(dcs.size(), 2u);
}

TEST_F(Access, WritesNeedTheRightTheDaclGrants) {
    open();
    auto admin = this->admin();
    auto alice = connect("dc1.corp.example.test", as("CORP\\alice", "Alice-Pass-1"));
    auto newUser = [&](dirsvc::Connection& c, std::string const& parent, std::string const& cn) {
        return add(c, "CN=" + cn + "," + parent, {{"objectClass", {"user"}}});
    };
    // Pre exists before the grant, to show later that children that already exist pick up the
    // inherited entry.
    ASSERT_TRUE(add(*admin, "OU=Pre," + east, {{"objectClass", {"organizationalUnit"}}}).ok());
    auto denied = newUser(*alice, east, "u0");
    EXPECT_EQ(denied.code, dirsvc::LdapInsufficientAccessRights);
    EXPECT_NE(denied.diagnostic.find("00002098"), std::string::npos);

    // the product's kind of entry: Staff may create users below East (inherit only)
    auto grant = staffEntryOnEast(*admin, kCreateChild | kDeleteChild, kAceContainerInherit, false);
    // alice may not write East's DACL, so only admin can apply the grant.
    EXPECT_EQ(alice->modify(grant).code, dirsvc::LdapInsufficientAccessRights);
    ASSERT_TRUE(admin->modify(grant).ok());

    EXPECT_TRUE(newUser(*alice, east, "u1").ok());
    // Tesk is above East, so the entry does not reach it.
    EXPECT_EQ(newUser(*alice, tesk, "u2").code, dirsvc::LdapInsufficientAccessRights);
    EXPECT_EQ(add(*alice, "CN=g1," + east, {{"objectClass", {"group"}}}).code,
              dirsvc::LdapInsufficientAccessRights); // only users
    // a unit created below East inherits the entry
    ASSERT_TRUE(add(*admin, "OU=Sub," + east, {{"objectClass", {"organizationalUnit"}}}).ok());
    EXPECT_TRUE(newUser(*alice, "OU=Sub," + east, "u3").ok());
    // and a unit that existed before the DACL changed got it too
    EXPECT_TRUE(newUser(*alice, "OU=Pre," + east, "u4").ok());
    // Deleting a child is granted, but no right to write properties is, so changing u3 is refused.
    EXPECT_TRUE(alice->remove({"CN=u1," + east}).ok());
    EXPECT_EQ(
        alice->modify(change("CN=u3,OU=Sub," + east, {{ModOp::Replace, "description", {"x"}}}))
            .code,
        dirsvc::LdapInsufficientAccessRights);
}

TEST_F(Access, SdFlagsRestrictReadsAndWrites) {
    open();
    auto admin = this->admin();
    dirsvc::SearchRequest rq;
    rq.base = east;
    rq.scope = Scope::Base;
    rq.attributes = {"nTSecurityDescriptor"};
    // kSdDacl asks for the DACL only, so the returned descriptor has no owner.
    rq.sdFlags = dirsvc::kSdDacl;
    dirsvc::SearchResult out;
    ASSERT_TRUE(admin->search(rq, out).ok());
    auto daclOnly = parseDescriptor(out.entries[0].find("nTSecurityDescriptor")->values[0]);
    ASSERT_TRUE(daclOnly);
    EXPECT_TRUE(daclOnly->owner.empty());
    EXPECT_TRUE(daclOnly->dacl.has_value());
    // writing a DACL-only descriptor keeps the owner
    ASSERT_TRUE(
        admin
            ->modify(change(
                east, {{ModOp::Replace, "nTSecurityDescriptor", {formatDescriptor(*daclOnly)}}},
                false, dirsvc::kSdDacl))
            .ok());
    // A read without SD flags returns the whole descriptor, and the owner is still there after the
    // DACL-only write.
    auto full = parseDescriptor(values(*admin, east, "nTSecurityDescriptor")[0]);
    EXPECT_FALSE(full->owner.empty());
    // inherited entries in the input are recomputed, never taken
    Ace forged;
    forged.flags = kAceInherited;
    forged.mask = kFullControl;
    forged.sid = *sidFromString("S-1-1-0");
    daclOnly->dacl->aces.push_back(forged);
    ASSERT_TRUE(
        admin
            ->modify(change(
                east, {{ModOp::Replace, "nTSecurityDescriptor", {formatDescriptor(*daclOnly)}}},
                false, dirsvc::kSdDacl))
            .ok());
    full = parseDescriptor(values(*admin, east, "nTSecurityDescriptor")[0]);
    for (auto const& a : full->dacl->aces)
        EXPECT_FALSE(a.sid == *sidFromString("S-1-1-0"));
    // a damaged descriptor changes nothing
    EXPECT_FALSE(
        admin->modify(change(east, {{ModOp::Replace, "nTSecurityDescriptor", {"\x01\x00junk"}}}))
            .ok());
}

// However an account comes to hold administrators' rights (directly, through a nested group, as
// its primary group), the rights delegated on its unit stop reaching it: it gets the protected
// descriptor, closed to inheritance, and adminCount 1.
TEST_F(Access, APrivilegedAccountLeavesTheReachOfItsUnit) {
    open();
    auto admin = this->admin();
    auto alice = connect("dc1.corp.example.test", as("CORP\\alice", "Alice-Pass-1"));
    // Staff (alice's group) has full control of the users below East
    ASSERT_TRUE(admin
                    ->modify(staffEntryOnEast(*admin, kFullControl,
                                              kAceContainerInherit | kAceInheritOnly, true))
                    .ok());
    std::string nest = "CN=Nest," + tesk;
    ASSERT_TRUE(add(*admin, nest, {{"objectClass", {"group"}}}).ok());
    // Nest becomes a member of Administrators, so a member of Nest holds administrator rights
    // through nesting.
    ASSERT_TRUE(admin
                    ->modify(change(std::string("CN=Administrators,CN=Builtin,") + kCorp,
                                    {{ModOp::Add, "member", {nest}}}))
                    .ok());
    struct Case {
        char const* cn;
        std::vector<dirsvc::Attribute> more;
        std::string group;
        bool privileged;
    };
    // plain stays unprivileged. direct is added to Domain Admins, nested to Nest, and primary gets
    // a primaryGroupID value when created.
    std::vector<Case> const cases = {
        {"plain", {}, "", false},
        {"direct", {}, std::string("CN=Domain Admins,CN=Users,") + kCorp, true},
        {"nested", {}, nest, true},
        {"primary", {{"primaryGroupID", {"512"}}}, "", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.cn);
        std::string dn = "CN=" + std::string(c.cn) + "," + east;
        std::vector<dirsvc::Attribute> attrs = {{"objectClass", {"user"}}};
        attrs.insert(attrs.end(), c.more.begin(), c.more.end());
        ASSERT_TRUE(add(*admin, dn, attrs).ok());
        // Membership is added after the user is created, so protection must follow when membership
        // changes, not only when the object is added.
        if (!c.group.empty()) {
            ASSERT_TRUE(admin->modify(change(c.group, {{ModOp::Add, "member", {dn}}})).ok());
        }
        EXPECT_EQ(values(*admin, dn, "adminCount"),
                  c.privileged ? std::vector<std::string>{"1"} : std::vector<std::string>{});
        // The DACL-protected bit must be set exactly when the account is privileged.
        auto got = parseDescriptor(values(*admin, dn, "nTSecurityDescriptor")[0]);
        ASSERT_TRUE(got);
        EXPECT_EQ((got->control & kSeDaclProtected) != 0, c.privileged);
        // alice tries a password reset through Staff's inherited full control. It must succeed
        // only where the descriptor stayed unprotected.
        auto reset = alice->modify(
            change(dn, {{ModOp::Replace, "unicodePwd", {unicodePwd("Taken-Over-9")}}}));
        EXPECT_EQ(reset.ok(), !c.privileged) << reset.diagnostic;
    }
}

} // namespace embedded::test
