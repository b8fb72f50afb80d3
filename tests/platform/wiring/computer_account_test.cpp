// The join takes over an existing computer account only when it is a workstation's and the
// caller consented; a domain controller's account, or any other, is never touched.
#include "platform/wiring/computer_account.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wiring {
namespace {

constexpr char kDomainDn[] = "DC=corp,DC=example,DC=test";

// A controller that holds at most one account of the name, and notes what is written.
class OneAccount : public dirsvc::Connection {
public:
    explicit OneAccount(std::vector<dirsvc::Entry> existing) : m_existing(std::move(existing)) {}
    dirsvc::Result search(dirsvc::SearchRequest const& rq, dirsvc::SearchResult& out) override {
        out = {};
        if (rq.scope == dirsvc::Scope::Base && controllerGoneAfterWrite)
            return dirsvc::Result::error(dirsvc::LdapServerDown, "the controller went away");
        if (rq.scope == dirsvc::Scope::Base) // the key version, read after the password is set
            out.entries.push_back({rq.base, {{"msDS-KeyVersionNumber", {"3"}}}});
        else
            out.entries = m_existing;
        return {};
    }
    dirsvc::Result add(dirsvc::AddRequest const& rq) override {
        written.push_back("add " + rq.dn);
        return {};
    }
    dirsvc::Result modify(dirsvc::ModifyRequest const& rq) override {
        written.push_back("modify " + rq.dn);
        return {};
    }
    dirsvc::Result remove(dirsvc::DeleteRequest const& rq) override {
        written.push_back("remove " + rq.dn);
        return {};
    }
    std::string serverHost() const override { return "dc1.corp.example.test"; }

    std::vector<std::string> written;
    bool controllerGoneAfterWrite = false; // the read after the write fails

private:
    std::vector<dirsvc::Entry> m_existing;
};

dirsvc::Entry Account(std::string const& dn, std::vector<std::string> classes, std::string uac) {
    return {dn, {{"objectClass", std::move(classes)}, {"userAccountControl", {std::move(uac)}}}};
}

TEST(ComputerAccount, TakesOverOnlyAWorkstationAccountAndOnlyWithConsent) {
    std::string const computers = std::string("CN=HOST1,CN=Computers,") + kDomainDn;
    std::string const dc = std::string("CN=HOST1,OU=Domain Controllers,") + kDomainDn;
    std::vector<std::string> const computer = {"top", "person", "user", "computer"};
    struct Case {
        char const* what;
        std::vector<dirsvc::Entry> existing;
        bool reuse;
        std::string written; // "" when refused
        char const* why;     // a part of the refusal
    } const cases[] = {
        {"no account yet", {}, false, "add " + computers, ""},
        {"a workstation's, no consent",
         {Account(computers, computer, "4096")},
         false,
         "",
         "asked for"},
        {"a workstation's, with consent",
         {Account(computers, computer, "4096")},
         true,
         "modify " + computers,
         ""},
        {"a disabled workstation's",
         {Account(computers, computer, "4098")},
         true,
         "modify " + computers,
         ""},
        {"a domain controller's", {Account(dc, computer, "532480")}, true, "", "domain controller"},
        {"a read-only controller's",
         {Account(dc, computer, "83890176")},
         true,
         "",
         "domain controller"},
        {"a trust of another domain",
         {Account(computers, computer, "2080")},
         true,
         "",
         "not a workstation"},
        {"a user's",
         {Account(computers, {"top", "person", "user"}, "512")},
         true,
         "",
         "not a computer"},
        {"no flags readable", {Account(computers, computer, "")}, true, "", "not a workstation"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OneAccount connection(c.existing);
        ComputerAccount out;
        dirsvc::Result r = SetUpComputerAccount(connection, kDomainDn, "corp.example.test", "HOST1",
                                                "Machine-Pass-1", c.reuse, out);
        if (c.written.empty()) {
            EXPECT_EQ(r.code, dirsvc::LdapEntryAlreadyExists);
            EXPECT_NE(r.diagnostic.find(c.why), std::string::npos) << r.diagnostic;
            EXPECT_TRUE(connection.written.empty());
        } else {
            EXPECT_TRUE(r.ok()) << r.diagnostic;
            EXPECT_EQ(connection.written, std::vector<std::string>{c.written});
            EXPECT_EQ(out.kvno, 3u);
        }
    }
}

// A join that fails after making the account takes it away again: left behind, with a password
// nobody knows, it would make the machine's next join ask for consent to reuse it. An account
// that was there before stays.
TEST(ComputerAccount, AnAccountMadeByAJoinThatFailsIsRemoved) {
    std::string const dn = std::string("CN=HOST1,CN=Computers,") + kDomainDn;
    struct Case {
        char const* what;
        std::vector<dirsvc::Entry> existing;
        std::vector<std::string> written;
    } const cases[] = {
        {"made by the join", {}, {"add " + dn, "remove " + dn}},
        {"taken over",
         {Account(dn, {"top", "person", "user", "computer"}, "4096")},
         {"modify " + dn}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        OneAccount connection(c.existing);
        connection.controllerGoneAfterWrite = true;
        ComputerAccount out;
        dirsvc::Result r = SetUpComputerAccount(connection, kDomainDn, "corp.example.test", "HOST1",
                                                "Machine-Pass-1", true, out);
        EXPECT_EQ(r.code, dirsvc::LdapServerDown);
        EXPECT_EQ(connection.written, c.written);
    }
}

} // namespace
} // namespace wiring
