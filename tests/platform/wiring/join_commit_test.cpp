// The keytab, the CA and the join record go in as one step: a failure on the way leaves the
// former files and record, and no staged file behind.
#include "platform/wiring/join_commit.h"

#include "platform/machine/machine_db.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace wiring {
namespace {

// std::ofstream truncates, so each call replaces the whole file.
void WriteText(std::filesystem::path const& path, std::string const& text) {
    std::ofstream(path) << text;
}

std::string ReadText(std::filesystem::path const& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every field is built from the domain, so a record read back shows by its domain which commit it
// came from.
JoinRecordData Record(std::string const& domain) {
    JoinRecordData record;
    record.url = "ldap://dc1." + domain;
    record.domain = domain;
    record.account = "admin@" + domain;
    record.password = "Sealed-Pass-41";
    return record;
}

TEST(JoinCommit, ARecordThatCannotBeWrittenLeavesTheFormerFiles) {
    TempState state;
    DWORD err = 0;
    auto db = MachineDb::Current(err);
    ASSERT_TRUE(db) << err;
    ASSERT_EQ(WriteJoinRecord(Record("old.example.test")), 0u);
    auto const dir = state.State();
    WriteText(dir / "machine.keytab", "old keys");
    WriteText(dir / "domain-ca.pem", "old CA");
    WriteText(dir / "machine.keytab.joining", "new keys");
    // Each JoinFile pairs a staged file with its target. The CA entry has no staged file, and once
    // the commit succeeds the target is removed.
    std::vector<JoinFile> const files = {
        {(dir / "machine.keytab.joining").string(), (dir / "machine.keytab").string()},
        {"", (dir / "domain-ca.pem").string()}};

    // The store refuses the record, as a full disk or a damaged store would.
    {
        MachineDb::Session session(*db, true);
        // The trigger aborts every insert into domain_join, which makes the record write inside
        // CommitJoin fail after the files are in place.
        ASSERT_EQ(sqlite3_exec(session.Handle(),
                               "CREATE TRIGGER refuse BEFORE INSERT ON domain_join BEGIN "
                               "SELECT RAISE(ABORT, 'refused'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(session.Commit());
    }
    std::string message;
    EXPECT_NE(CommitJoin(files, Record("new.example.test"), message), 0u);
    EXPECT_NE(message, "");
    EXPECT_EQ(ReadText(dir / "machine.keytab"), "old keys");
    EXPECT_EQ(ReadText(dir / "domain-ca.pem"), "old CA");
    // The staged keytab is removed even when the commit fails.
    EXPECT_FALSE(std::filesystem::exists(dir / "machine.keytab.joining"));
    std::optional<JoinRecordData> read;
    ASSERT_EQ(ReadJoinRecord(read), 0u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->domain, "old.example.test");

    // Once the record can be written, all of it goes in.
    {
        MachineDb::Session session(*db, true);
        ASSERT_EQ(sqlite3_exec(session.Handle(), "DROP TRIGGER refuse;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        ASSERT_TRUE(session.Commit());
    }
    // The failed commit removed the staged file, so it has to be written again.
    WriteText(dir / "machine.keytab.joining", "new keys");
    ASSERT_EQ(CommitJoin(files, Record("new.example.test"), message), 0u) << message;
    EXPECT_EQ(ReadText(dir / "machine.keytab"), "new keys");
    EXPECT_FALSE(std::filesystem::exists(dir / "domain-ca.pem"));
    // After a success, no file with ".former" in its name is left in the state directory.
    for (auto const& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".former"), std::string::npos) << entry.path();
    ASSERT_EQ(ReadJoinRecord(read), 0u);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->domain, "new.example.test");
}

} // namespace
} // namespace wiring
