#include "platform/embedded/descriptor.h"
#include "platform/embedded/persist.h"
#include "support/embedded_fixture.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sqlite3.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace embedded::test {

using dirsvc::ModOp;

class Persistence : public Embedded {
protected:
    // Every entry below `base` with all its attributes and its descriptor, as text.
    std::string dump(dirsvc::Connection& c, std::string const& base) {
        std::ostringstream out;
        for (auto const& e : find(c, base, "(objectClass=*)", dirsvc::Scope::Subtree,
                                  {"*", "nTSecurityDescriptor"})) {
            out << e.dn << "\n";
            for (auto const& a : e.attributes) {
                out << " " << a.name << ":";
                for (auto const& v : a.values) {
                    out << " ";
                    for (unsigned char ch : v)
                        out << "0123456789abcdef"[ch >> 4] << "0123456789abcdef"[ch & 15];
                }
                out << "\n";
            }
        }
        return out.str();
    }
    // SQL run on the file as another program would: `asThisBuild` first declares what this
    // build's connections declare, so its writes pass the file's guard.
    std::string sql(std::string const& path, std::string const& text, bool asThisBuild = true) {
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_busy_timeout(db, 5000);
        if (asThisBuild)
            sqlite3_create_function_v2(
                db, "orvlib_store_format", 0, SQLITE_UTF8, nullptr,
                [](sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 2); },
                nullptr, nullptr, nullptr);
        char* msg = nullptr;
        int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, &msg);
        std::string error = rc == SQLITE_OK ? "" : msg ? msg : "error";
        sqlite3_free(msg);
        sqlite3_close(db);
        return error;
    }
    size_t count(dirsvc::Connection& c, std::string const& filter) {
        return find(c, kCorp, filter).size();
    }
    std::string descriptorOf(dirsvc::Connection& c, std::string const& dn) {
        auto v = values(c, dn, "nTSecurityDescriptor");
        return v.empty() ? "" : v[0];
    }
};

TEST_F(Persistence, ReopenKeepsEveryChangeAndLoadsTheWorldOnce) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    auto c = admin();
    std::string ou = std::string("OU=Kept,") + kCorp;
    ASSERT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
    ASSERT_TRUE(
        add(*c, "CN=g," + ou,
            {{"objectClass", {"group"}}, {"member", {std::string("CN=Alice,OU=Tesk,") + kCorp}}})
            .ok());
    ASSERT_TRUE(c->remove({std::string("CN=Bob,OU=Tesk,") + kCorp}).ok());
    auto before =
        find(*c, kCorp, "(objectClass=*)", dirsvc::Scope::Subtree, {"objectGUID", "objectSid"});
    c.reset();
    dir_.reset();

    open(path);
    c = admin();
    auto after =
        find(*c, kCorp, "(objectClass=*)", dirsvc::Scope::Subtree, {"objectGUID", "objectSid"});
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].dn, before[i].dn);
        EXPECT_EQ(after[i].attributes[0].values, before[i].attributes[0].values);
    }
    EXPECT_EQ(values(*c, std::string("CN=Alice,OU=Tesk,") + kCorp, "memberOf").size(), 2u);
    // new RIDs continue after the old ones
    ASSERT_TRUE(add(*c, "CN=g2," + ou, {{"objectClass", {"group"}}}).ok());
    EXPECT_EQ(find(*c, kCorp, "(sAMAccountName=bob)").size(), 0u);
    // the password survived as a hash
    std::shared_ptr<dirsvc::Connection> alice;
    EXPECT_TRUE(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\alice", "Alice-Pass-1"), alice).ok());
}

TEST_F(Persistence, AKilledProcessLosesNoAcknowledgedChange) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    dir_.reset();
    int acks[2];
    ASSERT_EQ(pipe(acks), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(acks[0]);
        EmbeddedOptions o;
        auto d = OpenEmbeddedDirectory(path, o);
        std::shared_ptr<dirsvc::Connection> c;
        if (!d ||
            !d->connect({"dc1.corp.example.test"}, as("CORP\\Administrator", kAdminPassword), c)
                 .ok())
            _exit(2);
        for (int i = 0;; ++i) {
            auto r = c->add({"OU=k" + std::to_string(i) + "," + kCorp,
                             {{"objectClass", {"organizationalUnit"}}}});
            if (!r.ok()) _exit(3);
            if (write(acks[1], &i, sizeof i) != sizeof i) _exit(4);
        }
    }
    close(acks[1]);
    int last = -1, got = 0;
    while (got < 40 && read(acks[0], &last, sizeof last) == sizeof last)
        ++got;
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    close(acks[0]);
    ASSERT_EQ(got, 40);

    open(path);
    auto c = admin();
    for (int i = 0; i <= last; ++i)
        EXPECT_EQ(
            find(*c, kCorp, "(ou=k" + std::to_string(i) + ")", dirsvc::Scope::OneLevel).size(), 1u)
            << i;
}

// In memory, and on a file that keeps almost no object between operations, so that readers
// read the file and shed what they read while writers write.
TEST_F(Persistence, ReadersRunInParallelWithSerialisedWriters) {
    for (bool onFile : {false, true}) {
        EmbeddedOptions o;
        o.cachedObjects = 2;
        open(onFile ? (tmp_ / "busy.db").string() : "", o);
        auto c = admin();
        std::string ou = std::string("OU=Busy,") + kCorp;
        ASSERT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
        ASSERT_TRUE(
            add(*c, "CN=all," + ou, {{"objectClass", {"group"}}, {"groupType", {"-2147483640"}}})
                .ok());
        std::vector<std::thread> threads;
        std::atomic<int> failures{0};
        for (int w = 0; w < 2; ++w)
            threads.emplace_back([&, w] {
                for (int i = 0; i < 50; ++i) {
                    std::string dn =
                        "CN=w" + std::to_string(w) + "-" + std::to_string(i) + "," + ou;
                    if (!c->add({dn, {{"objectClass", {"group"}}}}).ok()) ++failures;
                    if (!c->modify(change("CN=all," + ou, {{ModOp::Add, "member", {dn}}})).ok())
                        ++failures;
                }
            });
        for (int r = 0; r < 3; ++r)
            threads.emplace_back([&] {
                size_t seen = 0; // members are only added: a search never finds fewer
                for (int i = 0; i < 50; ++i) {
                    dirsvc::SearchRequest rq;
                    rq.base = ou;
                    rq.filter = "(memberOf=CN=all," + ou + ")";
                    rq.attributes = {"memberOf", "canonicalName"};
                    dirsvc::SearchResult out;
                    if (!c->search(rq, out).ok() || out.entries.size() < seen) ++failures;
                    seen = out.entries.size();
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(failures, 0);
        EXPECT_EQ(values(*c, "CN=all," + ou, "member").size(), 100u);
        c.reset();
        dir_.reset();
    }
}

// Objects created alike hold one descriptor value between them: editing one object's
// descriptor changes that object only, in memory and in the file.
TEST_F(Persistence, AnEditedDescriptorChangesItsObjectOnly) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    auto c = admin();
    std::string ou = std::string("OU=Alike,") + kCorp;
    ASSERT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
    std::vector<std::string> users;
    for (int i = 0; i < 3; ++i) {
        users.push_back("CN=u" + std::to_string(i) + "," + ou);
        ASSERT_TRUE(add(*c, users.back(), {{"objectClass", {"user"}}}).ok());
    }
    std::string alike = descriptorOf(*c, users[0]);
    ASSERT_FALSE(alike.empty());
    EXPECT_EQ(descriptorOf(*c, users[2]), alike);

    auto sd = parseDescriptor(alike);
    ASSERT_TRUE(sd && sd->dacl);
    Ace deny;
    deny.type = kAceDenied;
    deny.mask = kDelete;
    deny.sid = std::string("\x01\x01\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00", 12); // Everyone
    sd->dacl->aces.insert(sd->dacl->aces.begin(), deny);
    ASSERT_TRUE(
        c->modify(change(users[1],
                         {{ModOp::Replace, "nTSecurityDescriptor", {formatDescriptor(*sd)}}}, false,
                         dirsvc::kSdDacl))
            .ok());
    std::string edited = descriptorOf(*c, users[1]);
    EXPECT_NE(edited, alike);
    EXPECT_EQ(descriptorOf(*c, users[0]), alike);
    EXPECT_EQ(descriptorOf(*c, users[2]), alike);

    c.reset();
    dir_.reset();
    open(path);
    c = admin();
    EXPECT_EQ(descriptorOf(*c, users[0]), alike);
    EXPECT_EQ(descriptorOf(*c, users[1]), edited);
    EXPECT_EQ(descriptorOf(*c, users[2]), alike);
    // and the other way: the reopened objects share again, and an edit still stays its own
    ASSERT_TRUE(
        c->modify(change(users[2],
                         {{ModOp::Replace, "nTSecurityDescriptor", {formatDescriptor(*sd)}}}, false,
                         dirsvc::kSdDacl))
            .ok());
    EXPECT_EQ(descriptorOf(*c, users[0]), alike);
    EXPECT_EQ(descriptorOf(*c, users[2]), edited);
}

// What another process wrote, attributes of every kind, reads back the same after a reopen:
// every value, in the same order, descriptors included.
TEST_F(Persistence, AReopenSeesEverythingAnotherProcessWrote) {
    std::string path = (tmp_ / "directory.db").string();
    std::string written = (tmp_ / "written.txt").string();
    open(path);
    dir_.reset();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        open(path);
        auto c = admin();
        std::string ou = std::string("OU=Other,") + kCorp;
        bool ok = add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok();
        for (int i = 0; i < 20; ++i) {
            std::string n = "p" + std::to_string(i);
            ok = ok && add(*c, "CN=" + n + "," + ou,
                           {{"objectClass", {"user"}},
                            {"description", {"d" + n}},
                            {"url", {"http://a/" + n, "http://b/" + n, "http://c/" + n}},
                            {"servicePrincipalName", {"HTTP/" + n}}})
                           .ok();
        }
        ok = ok && add(*c, "CN=grp," + ou,
                       {{"objectClass", {"group"}}, {"member", {"CN=p1," + ou, "CN=p2," + ou}}})
                       .ok();
        ok = ok && c->modify(change("CN=p3," + ou, {{ModOp::Delete, "url", {"http://b/p3"}},
                                                    {ModOp::Add, "mail", {"p3@corp.example.test"}},
                                                    {ModOp::Delete, "description", {}}}))
                       .ok();
        ok = ok && c->remove({"CN=p4," + ou}).ok();
        std::ofstream(written) << dump(*c, kCorp);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::stringstream want;
    want << std::ifstream(written).rdbuf();
    ASSERT_NE(want.str().find("CN=grp,OU=Other"), std::string::npos);

    open(path);
    auto c = admin();
    EXPECT_EQ(dump(*c, kCorp), want.str());
}

// A file written before it kept keys and links is read in full the first time, and from then
// on only what each operation asks for; a program that would not keep them cannot write it.
TEST_F(Persistence, AnOlderFileGetsItsKeysOnceAndOlderProgramsCannotWriteIt) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    auto c = admin();
    std::string ou = std::string("OU=Tesk,") + kCorp;
    ASSERT_TRUE(add(*c, "CN=Agents," + ou,
                    {{"objectClass", {"group"}}, {"member", {"CN=Staff," + ou, "CN=Bob," + ou}}})
                    .ok());
    std::string before = dump(*c, kCorp);
    c.reset();
    dir_.reset();
    ASSERT_EQ(sql(path, "DROP TABLE keys; DROP TABLE links; PRAGMA user_version=0;"), "");

    open(path);
    c = admin();
    EXPECT_EQ(dump(*c, kCorp), before);
    EXPECT_EQ(count(*c, "(sAMAccountName=ALICE)"), 1u);
    EXPECT_EQ(count(*c, "(userPrincipalName=Alice@Corp.Example.Test)"), 1u);
    EXPECT_EQ(values(*c, "CN=Alice," + ou, "memberOf"), std::vector<std::string>{"CN=Staff," + ou});
    // the primary group is found through the file's keys too
    EXPECT_EQ(c->remove({std::string("CN=Domain Users,CN=Users,") + kCorp}).code,
              dirsvc::LdapUnwillingToPerform);

    for (char const* write :
         {"UPDATE objects SET dn=dn WHERE id=1", "DELETE FROM objects WHERE id=1",
          "INSERT INTO objects(id, parent, nc, dn, data) "
          "VALUES(1000000, 0, 0, 'CN=x', x'')"})
        EXPECT_NE(sql(path, write, false), "") << write;
    EXPECT_EQ(dump(*c, kCorp), before);
}

// However few objects the store keeps between operations, every answer is the same.
TEST_F(Persistence, AStoreThatKeepsFewObjectsAnswersTheSame) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    auto c = admin();
    std::string ou = std::string("OU=Many,") + kCorp;
    ASSERT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
    std::vector<std::string> members;
    for (int i = 0; i < 40; ++i) {
        std::string n = "m" + std::to_string(i);
        ASSERT_TRUE(
            add(*c, "CN=" + n + "," + ou, {{"objectClass", {"user"}}, {"sAMAccountName", {n}}})
                .ok());
        members.push_back("CN=" + n + "," + ou);
    }
    ASSERT_TRUE(add(*c, "CN=all," + ou, {{"objectClass", {"group"}}, {"member", members}}).ok());
    std::string want = dump(*c, kCorp);
    c.reset();
    dir_.reset();

    for (size_t keep : {size_t(0), size_t(3), size_t(1000000)}) {
        EmbeddedOptions o;
        o.cachedObjects = keep;
        open(path, o);
        c = admin();
        EXPECT_EQ(dump(*c, kCorp), want) << keep;
        for (int i = 0; i < 40; i += 13)
            EXPECT_EQ(values(*c, "CN=m" + std::to_string(i) + "," + ou, "memberOf"),
                      std::vector<std::string>{"CN=all," + ou})
                << keep;
        ASSERT_TRUE(
            c->modify(change("CN=m1," + ou, {{ModOp::Replace, "description", {"x"}}})).ok());
        EXPECT_EQ(count(*c, "(&(sAMAccountName=m1)(description=x))"), 1u) << keep;
        ASSERT_TRUE(c->modify(change("CN=m1," + ou, {{ModOp::Delete, "description", {}}})).ok());
        want = dump(*c, kCorp); // the writes numbered m1 anew
        c.reset();
        dir_.reset();
    }
}

// An object whose row cannot be read makes the operation fail: it is not taken for absent, so
// a search does not come back empty, a logon is not refused as a wrong password, and a name
// is not given twice.
TEST_F(Persistence, AnObjectThatCannotBeReadIsAnErrorNotAnAbsence) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    dir_.reset();
    ASSERT_EQ(sql(path, "UPDATE objects SET data=x'0102' WHERE dn LIKE 'CN=Alice,%'"), "");

    open(path);
    auto c = admin();
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    rq.filter = "(sAMAccountName=alice)";
    dirsvc::SearchResult out;
    dirsvc::Result r = c->search(rq, out);
    EXPECT_EQ(r.code, dirsvc::LdapBusy);
    EXPECT_NE(r.diagnostic.find("damaged object"), std::string::npos) << r.diagnostic;
    EXPECT_TRUE(out.entries.empty());

    std::shared_ptr<dirsvc::Connection> alice;
    EXPECT_EQ(
        dir_->connect({"dc1.corp.example.test"}, as("CORP\\alice", "Alice-Pass-1"), alice).code,
        dirsvc::LdapBusy);

    EXPECT_FALSE(add(*c, std::string("CN=Alice2,OU=Tesk,") + kCorp,
                     {{"objectClass", {"user"}}, {"sAMAccountName", {"alice"}}})
                     .ok());
    EXPECT_EQ(c->modify(change(std::string("CN=Alice,OU=Tesk,") + kCorp,
                               {{ModOp::Replace, "description", {"x"}}}))
                  .code,
              dirsvc::LdapBusy);
    rq.base = std::string("CN=Alice2,OU=Tesk,") + kCorp;
    rq.scope = dirsvc::Scope::Base;
    rq.filter = "(objectClass=*)";
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapNoSuchObject);
    // what can be read still is
    EXPECT_EQ(count(*c, "(sAMAccountName=bob)"), 1u);
}

// A row below itself (its own parent, or one of a parent cycle) cannot come from this
// program: it is refused as damage, and no walk up or down the tree goes round for ever.
TEST_F(Persistence, AParentCycleIsDamageAndNoWalkGoesRound) {
    std::string const tesk = std::string("OU=Tesk,") + kCorp, east = "OU=East," + tesk;
    struct Case {
        char const* what;
        std::string sql;
        std::string base; // where the walks start
        bool aliceFound;  // by a search of the whole domain, which walks up from her
    } const cases[] = {
        {"its own parent", "UPDATE objects SET parent=id WHERE dn='" + east + "'", east, true},
        {"a cycle of two",
         "UPDATE objects SET parent=(SELECT id FROM objects WHERE dn='" + east + "') WHERE dn='" +
             tesk + "'",
         tesk, false},
    };
    int n = 0;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = (tmp_ / ("cycle" + std::to_string(n++) + ".db")).string();
        open(path);
        dir_.reset();
        ASSERT_EQ(sql(path, c.sql), "");
        open(path);
        auto conn = admin();

        dirsvc::SearchRequest rq;
        rq.base = c.base;
        dirsvc::SearchResult out;
        dirsvc::Result r = conn->search(rq, out);
        EXPECT_FALSE(r.ok());
        EXPECT_NE(r.diagnostic.find("damaged"), std::string::npos) << r.diagnostic;

        dirsvc::DeleteRequest del{c.base};
        del.treeDelete = true;
        EXPECT_FALSE(conn->remove(del).ok());

        rq.base = kCorp;
        rq.filter = "(sAMAccountName=alice)";
        EXPECT_EQ(conn->search(rq, out).ok(), c.aliceFound);
        // what lies outside the damage still answers
        EXPECT_EQ(count(*conn, "(sAMAccountName=orvsvc)"), 1u);
        dir_.reset();
    }
}

// A file a newer build wrote may hold what this one would miss or undo: it is refused, and
// left as it is.
TEST_F(Persistence, AFileOfANewerFormatIsRefused) {
    std::string path = (tmp_ / "directory.db").string();
    open(path);
    dir_.reset();
    std::string const newer = std::to_string(kStoreFormat + 1);
    ASSERT_EQ(sql(path, "PRAGMA user_version=" + newer), "");

    std::string error;
    EXPECT_FALSE(OpenEmbeddedDirectory(path, {}, &error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), kStoreFormat + 1);
    sqlite3_finalize(q);
    sqlite3_close(db);
}

} // namespace embedded::test
