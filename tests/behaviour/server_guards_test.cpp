// What the server itself refuses, beyond the DACL: a delegate who may create and fully manage
// the user accounts of one unit cannot make a trust account, a privileged primary group, an
// owner other than himself or an audit list, cannot reach an administrator who lives in his
// unit, a denied password change stays denied, and an unauthenticated session writes nothing.
#include "fixture.h"
#include "support/embedded_fixture.h"

#include "platform/security/sddl.h"

#include <functional>

namespace behaviour {
namespace {

using dirsvc::ModOp;

constexpr char kPassword[] = "Guard-Pass-42";
constexpr char16_t kPasswordW[] = u"Guard-Pass-42";
constexpr char kUserClass[] = "bf967aba-0de6-11d0-a285-00aa003049e2";
constexpr char kChangePassword[] = "ab721a53-1e2f-11d0-9819-00aa0040529b";
constexpr uint32_t kSdOwner = 0x1, kSdDacl = 0x4;

class ServerGuards : public OnServer {
protected:
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_admin = Raw();
        ASSERT_TRUE(m_admin);
        m_a = "OU=a," + m_unit;
        ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=a"), S_OK);
        m_ctx.domainSid = sec::Sid::fromString(SidOf(m_server.baseDn));
        ASSERT_TRUE(m_ctx.domainSid);
        m_delegate = CreateUser("dg", kPasswordW);
        // create and delete users in the unit, full control of the users below it
        std::string sid = SidOf(Dn("dg"));
        Insert(m_a, {"(OA;;CCDC;" + std::string(kUserClass) + ";;" + sid + ")",
                     "(OA;CIIO;CCDCLCSWRPWPDTLOCRSDRCWDWO;;" + std::string(kUserClass) + ";" + sid +
                         ")"});
    }

    // One object's attributes as the administrator reads them (of descriptors, the DACL).
    dirsvc::Entry Read(std::string const& dn, std::vector<std::string> attrs) {
        dirsvc::SearchRequest rq;
        rq.base = dn;
        rq.scope = dirsvc::Scope::Base;
        rq.attributes = std::move(attrs);
        rq.sdFlags = kSdDacl;
        dirsvc::SearchResult out;
        EXPECT_TRUE(m_admin->search(rq, out).ok()) << dn;
        return out.entries.size() == 1 ? out.entries[0] : dirsvc::Entry{};
    }
    static std::span<BYTE const> Bytes(dirsvc::Attribute const* a) {
        if (!a || a->values.empty()) return {};
        return {reinterpret_cast<BYTE const*>(a->values[0].data()), a->values[0].size()};
    }

    std::string SidOf(std::string const& dn) {
        auto sid = sec::Sid::fromBytes(Bytes(Read(dn, {"objectSid"}).find("objectSid")));
        return sid ? sid->toString() : "";
    }

    std::string Descriptor(std::string const& sddl) {
        auto sd = sec::FromSddl(sddl, m_ctx);
        EXPECT_TRUE(sd) << sddl;
        if (!sd) return "";
        auto bytes = sd->serialize();
        return std::string(bytes.begin(), bytes.end());
    }

    // Puts entries in front of the object's DACL, as the administrator.
    void Insert(std::string const& dn, std::vector<std::string> const& aces) {
        auto sd = sec::SecurityDescriptor::parse(
            Bytes(Read(dn, {"nTSecurityDescriptor"}).find("nTSecurityDescriptor")));
        ASSERT_TRUE(sd && sd->dacl);
        for (auto it = aces.rbegin(); it != aces.rend(); ++it) {
            auto ace = sec::AceFromSddl(*it, m_ctx);
            ASSERT_TRUE(ace) << *it;
            sd->dacl->aces.insert(sd->dacl->aces.begin(), *ace);
        }
        auto bytes = sd->serialize();
        ASSERT_TRUE(
            WriteDescriptor(*m_admin, dn, std::string(bytes.begin(), bytes.end()), kSdDacl).ok());
    }

    static dirsvc::Result WriteDescriptor(dirsvc::Connection& c, std::string const& dn,
                                          std::string const& sd, uint32_t flags) {
        return c.modify(embedded::test::change(dn, {{ModOp::Replace, "nTSecurityDescriptor", {sd}}},
                                               false, flags));
    }

    std::shared_ptr<dirsvc::Connection> As(std::string const& user, std::string const& password) {
        std::shared_ptr<dirsvc::Connection> c;
        dirsvc::Result r = m_server.directory->connect(
            {}, embedded::test::as(user.empty() ? "" : "CORP\\" + user, password), c);
        EXPECT_TRUE(r.ok()) << user << ": " << r.diagnostic;
        return c;
    }

    // An account made by the administrator, as the product's tools make them.
    std::string Account(std::string const& parent, std::string const& suffix) {
        std::string name = m_tag + suffix;
        EXPECT_EQ(Create(parent, u"user", "CN=" + name, {{u"sAMAccountName", Wide(name)}}), S_OK);
        return "CN=" + name + "," + parent;
    }

    std::shared_ptr<dirsvc::Connection> m_admin;
    sec::DomainContext m_ctx;
    std::string m_a, m_delegate;
};

TEST_P(ServerGuards, RefusesWhatTheDaclAloneWouldAllow) {
    bool samba = GetParam() == "samba";
    std::string admins = "CN=Domain Admins,CN=Users," + m_server.baseDn;
    // an administrator's account in the delegate's unit (a member of Domain Admins, nested)
    std::string nested = "CN=" + m_tag + "adm," + m_unit;
    ASSERT_EQ(
        Create(m_unit, u"group", "CN=" + m_tag + "adm", {{u"sAMAccountName", Wide(m_tag + "adm")}}),
        S_OK);
    ASSERT_TRUE(
        m_admin->modify(embedded::test::change(admins, {{ModOp::Add, "member", {nested}}})).ok());
    std::string boss = Account(m_a, "boss");
    ASSERT_TRUE(
        m_admin->modify(embedded::test::change(nested, {{ModOp::Add, "member", {boss}}})).ok());
    std::string plain = Account(m_a, "plain");
    // a user who may not change his password, and one who may
    std::string stuck = CreateUser("stuck", kPasswordW);
    std::string free = CreateUser("free", kPasswordW);
    Insert(Dn("stuck"), {"(OD;;CR;" + std::string(kChangePassword) + ";;WD)",
                         "(OD;;CR;" + std::string(kChangePassword) + ";;PS)"});
    // a unit open to everyone (a NULL DACL)
    std::string open = "OU=open," + m_unit;
    ASSERT_EQ(Create(m_unit, u"organizationalUnit", "OU=open"), S_OK);
    ASSERT_TRUE(WriteDescriptor(*m_admin, open, Descriptor("D:NO_ACCESS_CONTROL"), kSdDacl).ok());
    std::string leaf = "CN=" + m_tag + "leaf," + open;
    ASSERT_EQ(
        Create(open, u"group", "CN=" + m_tag + "leaf", {{u"sAMAccountName", Wide(m_tag + "leaf")}}),
        S_OK);

    auto delegate = As(m_delegate, kPassword);
    ASSERT_TRUE(delegate);
    auto newUser = [&](std::string const& suffix, std::vector<dirsvc::Attribute> more) {
        std::vector<dirsvc::Attribute> attrs = {{"objectClass", {"user"}},
                                                {"sAMAccountName", {m_tag + suffix}}};
        attrs.insert(attrs.end(), more.begin(), more.end());
        return delegate->add({"CN=" + m_tag + suffix + "," + m_a, attrs});
    };
    auto set = [&](dirsvc::Connection& c, std::string const& dn, char const* attr,
                   std::string const& value) {
        return c.modify(embedded::test::change(dn, {{ModOp::Replace, attr, {value}}}));
    };
    auto changePassword = [&](std::shared_ptr<dirsvc::Connection> const& c,
                              std::string const& account) {
        if (!c) return dirsvc::Result::error(dirsvc::LdapOperationsError, "no bind");
        return c->modify(embedded::test::change(
            Dn(account.substr(m_tag.size())),
            {{ModOp::Delete, "unicodePwd", {embedded::test::unicodePwd(kPassword)}},
             {ModOp::Add, "unicodePwd", {embedded::test::unicodePwd("Guard-Pass-43")}}}));
    };

    // Samba as measured: it lets through what only Windows AD guards (owners, audit lists,
    // administrators below a delegated unit: it never protects them); it stores a NULL DACL as
    // its default one, its client cannot bind without a password, and its minimum password age
    // stops a change right after a reset.
    enum class Samba { Same, Allows, NotRun };
    struct Case {
        char const* what;
        std::function<dirsvc::Result()> write;
        bool allowed;
        Samba samba = Samba::Same;
    };
    std::vector<Case> const cases = {
        {"a user of his own", [&] { return newUser("u1", {}); }, true},
        {"a user whose primary group is Domain Admins",
         [&] {
             return newUser("u2", {{"primaryGroupID", {"512"}}});
         },
         false},
        {"a user that is an interdomain trust",
         [&] {
             return newUser("u3", {{"userAccountControl", {"2080"}}});
         },
         false},
        {"a user that is a domain controller",
         [&] {
             return newUser("u4", {{"userAccountControl", {"8224"}}});
         },
         false},
        {"a user trusted for delegation",
         [&] { return set(*delegate, plain, "userAccountControl", "524802"); }, false},
        {"a user owned by Domain Admins",
         [&] {
             return newUser("u5", {{"nTSecurityDescriptor", {Descriptor("O:DA")}}});
         },
         false, Samba::Allows},
        {"a user with an audit list",
         [&] {
             return newUser("u6", {{"nTSecurityDescriptor", {Descriptor("S:(AU;SA;WP;;;WD)")}}});
         },
         false, Samba::Allows},
        {"an account he manages given to Domain Admins",
         [&] { return WriteDescriptor(*delegate, plain, Descriptor("O:DA"), kSdOwner); }, false,
         Samba::Allows},
        {"an account he manages given to himself",
         [&] {
             return WriteDescriptor(*delegate, plain, Descriptor("O:" + SidOf(Dn("dg"))), kSdOwner);
         },
         true},
        {"the password of an administrator in his unit",
         [&] {
             return set(*delegate, boss, "unicodePwd", embedded::test::unicodePwd("Taken-Over-1"));
         },
         false, Samba::Allows},
        {"a password change, unauthenticated", [&] { return changePassword(As("", ""), free); },
         false, Samba::NotRun},
        {"a password change the account may make",
         [&] { return changePassword(As(free, kPassword), free); }, true, Samba::NotRun},
        {"a password change denied to the account",
         [&] { return changePassword(As(stuck, kPassword), stuck); }, false},
        {"a description, bound, below a NULL DACL",
         [&] { return set(*delegate, open, "description", "bound"); }, true, Samba::NotRun},
        {"an object, unauthenticated, below a NULL DACL",
         [&] {
             return As("", "")->add({"CN=" + m_tag + "anon," + open, {{"objectClass", {"group"}}}});
         },
         false, Samba::NotRun},
        {"a description, unauthenticated, below a NULL DACL",
         [&] { return set(*As("", ""), open, "description", "anonymous"); }, false, Samba::NotRun},
        {"an object, unauthenticated, below a NULL DACL, deleted",
         [&] { return As("", "")->remove({leaf}); }, false, Samba::NotRun},
    };
    for (Case const& c : cases) {
        if (samba && c.samba == Samba::NotRun) continue;
        SCOPED_TRACE(c.what);
        dirsvc::Result r = c.write();
        EXPECT_EQ(r.ok(), c.allowed || (samba && c.samba == Samba::Allows))
            << r.code << " " << r.diagnostic;
    }
}

// An account that joins a privileged group, however nested, leaves the reach of the rights its
// unit passes on: its descriptor is the protected one, closed to inheritance, with adminCount.
TEST_P(ServerGuards, APrivilegedMemberGetsTheProtectedDescriptor) {
    std::string boss = Account(m_a, "boss");
    ASSERT_TRUE(m_admin
                    ->modify(embedded::test::change("CN=Domain Admins,CN=Users," + m_server.baseDn,
                                                    {{ModOp::Add, "member", {boss}}}))
                    .ok());
    dirsvc::Entry read = Read(boss, {"adminCount", "nTSecurityDescriptor"});
    auto const* count = read.find("adminCount");
    auto sd = sec::SecurityDescriptor::parse(Bytes(read.find("nTSecurityDescriptor")));
    ASSERT_TRUE(sd);
    // Samba keeps the adminCount its provisioning wrote and never protects a new member
    if (GetParam() == "samba" && !count) GTEST_SKIP() << "the controller does not protect members";
    ASSERT_TRUE(count);
    EXPECT_EQ(count->values, std::vector<std::string>{"1"});
    EXPECT_TRUE(sd->control & SE_DACL_PROTECTED);
    std::string delegate = SidOf(Dn("dg"));
    for (auto const& ace : sd->dacl->aces)
        EXPECT_NE(ace.sid.toString(), delegate);
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerGuards, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
