/*
 * Tests for the state directory and the SQLite machine store. The first test points HOME,
 * ORVLIB_HOME and XDG_STATE_HOME into a temporary root, then checks which directory
 * GetStateDirectory picks and that it is created with mode 0700. The others work on store files
 * through sqlite3 directly: the schema version sits in user_version, a store with a newer version
 * is refused, and migrating from version 5 rebuilds the account name keys.
 */
#include "platform/machine/machine_db.h"
#include "platform/machine/schema.h"
#include "platform/machine/state_dir.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

// ORVLIB_HOME wins when set. An absolute XDG_STATE_HOME gets "orvlib" appended. A relative one is
// ignored, like an unset one, and the path falls back to HOME/.local/state/orvlib. "/set" is only
// a flag; the real values sit under the temporary root.
TEST(StateDirectory, ChosenFromTheEnvironmentAndCreatedPrivate) {
    TempState temp;
    std::string root = temp.Root().string();
    char const* oldHome = std::getenv("HOME");
    std::string savedHome = oldHome ? oldHome : "";
    struct Case {
        char const* orvlibHome;
        char const* xdg;
        std::string expected;
    } cases[] = {
        {"/set", nullptr, root + "/a"},
        {nullptr, "/set", root + "/xdg/orvlib"},
        {nullptr, "relative/ignored", root + "/home/.local/state/orvlib"},
        {nullptr, nullptr, root + "/home/.local/state/orvlib"},
    };
    setenv("HOME", (root + "/home").c_str(), 1);
    for (auto const& c : cases) {
        if (c.orvlibHome)
            setenv("ORVLIB_HOME", (root + "/a").c_str(), 1);
        else
            unsetenv("ORVLIB_HOME");
        if (c.xdg)
            setenv("XDG_STATE_HOME", std::string(c.xdg) == "/set" ? (root + "/xdg").c_str() : c.xdg,
                   1);
        else
            unsetenv("XDG_STATE_HOME");
        std::string path;
        ASSERT_EQ(GetStateDirectory(path), ERROR_SUCCESS);
        EXPECT_EQ(path, c.expected);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // Only the permission bits are compared: full access for the owner and none for group or
        // others.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << path;
    }
    unsetenv("XDG_STATE_HOME");
    if (oldHome) setenv("HOME", savedHome.c_str(), 1);
}

TEST(MachineStore, SchemaIsVersionedAndANewerStoreIsRefused) {
    TempState temp;
    DWORD err = 0;
    auto db = MachineDb::Current(err);
    ASSERT_TRUE(db) << err;
    EXPECT_EQ(db->Path(), (temp.State() / "machine.db").string());
    EXPECT_EQ(db->SchemaVersion(), MachineSchemaVersion());
    // Calling Current again for the same directory returns the same object.
    EXPECT_EQ(MachineDb::Current(err), db); // one store per directory

    sqlite3* raw = nullptr;
    std::string newer = (temp.Root() / "newer.db").string();
    ASSERT_EQ(sqlite3_open(newer.c_str(), &raw), SQLITE_OK);
    // A user_version above the schema the code knows makes Open fail with ERROR_BADDB.
    sqlite3_exec(raw, "PRAGMA user_version = 999", nullptr, nullptr, nullptr);
    sqlite3_close(raw);
    EXPECT_FALSE(MachineDb::Open(newer, err));
    EXPECT_EQ(err, ERROR_BADDB);
}

// Stores made when names compared by their ASCII letters only: the keys are made again, so
// a name with capitals outside ASCII is still found by any case of itself.
TEST(MachineStore, AccountNameKeysAreFoldedAgainOnUpgrade) {
    TempState temp;
    sqlite3* raw = nullptr;
    std::string path = (temp.Root() / "old.db").string();
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    ASSERT_TRUE(MigrateMachineSchema(raw));
    // SQLite's upper() changes only ASCII letters, so this UPDATE leaves keys as an old store
    // would hold them. Setting user_version to 5 makes the next migration treat the file as that
    // old store.
    ASSERT_EQ(sqlite3_exec(raw,
                           "INSERT INTO local_account(sid, domain, name, name_fold, kind) VALUES "
                           "('S-1-5-21-1-2-3-1000', '', 'JÜRGEN', 'JÜRGEN', 1);"
                           "UPDATE local_account SET name_fold = upper(name);"
                           "PRAGMA user_version = 5;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The second migration must rebuild name_fold, so that lower-case keys match again.
    // "administrators" was never inserted here, so that row comes from the schema itself.
    ASSERT_TRUE(MigrateMachineSchema(raw));
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT name FROM local_account WHERE name_fold = ?", -1, &st,
                                 nullptr),
              SQLITE_OK);
    for (char const* key : {"jürgen", "administrators"}) {
        SCOPED_TRACE(key);
        // The statement is reset before each new binding so it can be stepped again.
        sqlite3_reset(st);
        sqlite3_bind_text(st, 1, key, -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
    }
    sqlite3_finalize(st);
    sqlite3_close(raw);
}
