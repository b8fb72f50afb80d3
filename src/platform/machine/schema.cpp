#include "platform/machine/schema.h"

#include "platform/win/casefold.h"

#include <sqlite3.h>

#include <iterator>
#include <string>

namespace {

// Each entry moves the store from version i to i + 1. Never edit a released step: add one.
char const* const kMigrations[] = {
    // 1: the registry, and the rest of the machine the later stand-ins keep.
    R"sql(
CREATE TABLE reg_key (
    id INTEGER PRIMARY KEY,
    parent_id INTEGER REFERENCES reg_key(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL,
    security_descriptor BLOB,
    last_write_ms INTEGER NOT NULL DEFAULT 0
);
CREATE UNIQUE INDEX reg_key_child ON reg_key(parent_id, name_fold);
INSERT INTO reg_key(id, parent_id, name, name_fold) VALUES
    (1, NULL, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),
    (2, NULL, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER');
CREATE TABLE reg_value (
    key_id INTEGER NOT NULL REFERENCES reg_key(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    PRIMARY KEY (key_id, name_fold)
) WITHOUT ROWID;

CREATE TABLE machine (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    computer_name TEXT NOT NULL,
    domain_sid TEXT NOT NULL
);
CREATE TABLE local_account (
    sid TEXT PRIMARY KEY,
    domain TEXT NOT NULL,
    name TEXT NOT NULL,
    name_fold TEXT NOT NULL UNIQUE,
    kind INTEGER NOT NULL,
    comment TEXT NOT NULL DEFAULT '',
    flags INTEGER NOT NULL DEFAULT 0,
    password_hash BLOB
);
CREATE TABLE local_group_member (
    group_sid TEXT NOT NULL REFERENCES local_account(sid) ON DELETE CASCADE,
    member_sid TEXT NOT NULL,
    PRIMARY KEY (group_sid, member_sid)
) WITHOUT ROWID;
CREATE TABLE account_right (
    sid TEXT NOT NULL,
    right_name TEXT NOT NULL,
    PRIMARY KEY (sid, right_name)
) WITHOUT ROWID;
CREATE TABLE user_profile (
    sid TEXT PRIMARY KEY,
    profile_path TEXT NOT NULL
);
CREATE TABLE service (
    name_fold TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    display_name TEXT NOT NULL,
    binary_path TEXT NOT NULL,
    service_type INTEGER NOT NULL,
    start_type INTEGER NOT NULL,
    error_control INTEGER NOT NULL,
    account TEXT,
    protected_password BLOB,
    state INTEGER NOT NULL DEFAULT 1,
    delete_pending INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE service_dependency (
    service TEXT NOT NULL REFERENCES service(name_fold) ON DELETE CASCADE,
    depends_on TEXT NOT NULL,
    PRIMARY KEY (service, depends_on)
) WITHOUT ROWID;
CREATE TABLE domain_join (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    directory_url TEXT NOT NULL,
    domain TEXT NOT NULL,
    account TEXT NOT NULL,
    protected_password BLOB NOT NULL
);
)sql",
    // 2: the computer account a join made, and whether KDC answers may go unverified.
    R"sql(
ALTER TABLE domain_join ADD COLUMN computer_name TEXT NOT NULL DEFAULT '';
ALTER TABLE domain_join ADD COLUMN allow_unverified_kdc INTEGER NOT NULL DEFAULT 0;
)sql",
    // 3: bounds on the joined controller's answers (NULL: the client's defaults).
    R"sql(
ALTER TABLE domain_join ADD COLUMN network_timeout_s INTEGER;
ALTER TABLE domain_join ADD COLUMN operation_timeout_s INTEGER;
)sql",
    // 4: the DNS server asked for other domains' controllers ('': the joined controller).
    R"sql(
ALTER TABLE domain_join ADD COLUMN dns_server TEXT NOT NULL DEFAULT '';
)sql",
    // 5: local group members keep the name they were added as; RIDs of deleted accounts are
    // never given again; the built-in groups exist from the start (kind 4: an alias, as the
    // platform calls a local group).
    R"sql(
ALTER TABLE local_group_member ADD COLUMN member_name TEXT NOT NULL DEFAULT '';
ALTER TABLE machine ADD COLUMN next_rid INTEGER NOT NULL DEFAULT 1000;
INSERT OR IGNORE INTO local_account(sid, domain, name, name_fold, kind) VALUES
    ('S-1-5-32-544', 'BUILTIN', 'Administrators', 'ADMINISTRATORS', 4),
    ('S-1-5-32-545', 'BUILTIN', 'Users', 'USERS', 4),
    ('S-1-5-32-546', 'BUILTIN', 'Guests', 'GUESTS', 4);
)sql",
    // 6: account names compare with Unicode case folding, not only ASCII's. A name that now
    // folds like another keeps its old key rather than fail the store.
    R"sql(
UPDATE OR IGNORE local_account SET name_fold = orv_fold_name(name);
)sql",
    // 7: services run as real processes: the environment each is given, the process running
    // it (its id and what tells a reused id apart) and a stop asked for; the lock of the
    // service database, held by a process. New tables only, so the step can run again.
    R"sql(
CREATE TABLE IF NOT EXISTS service_run (
    service TEXT PRIMARY KEY REFERENCES service(name_fold) ON DELETE CASCADE,
    environment TEXT NOT NULL DEFAULT '',
    process_id INTEGER NOT NULL DEFAULT 0,
    process_identity TEXT NOT NULL DEFAULT '',
    stop_requested INTEGER NOT NULL DEFAULT 0
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS service_database_lock (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    owner_pid INTEGER NOT NULL,
    owner_identity TEXT NOT NULL
);
)sql",
};

// orv_fold_name(text): the key local account names are compared by.
void FoldName(sqlite3_context* ctx, int, sqlite3_value** argv) {
    auto text = reinterpret_cast<char const*>(sqlite3_value_text(argv[0]));
    std::string folded = FoldCaseCopy(std::string_view(text ? text : ""));
    sqlite3_result_text(ctx, folded.c_str(), static_cast<int>(folded.size()), SQLITE_TRANSIENT);
}

int UserVersion(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    return version;
}

} // namespace

int MachineSchemaVersion() {
    return static_cast<int>(std::size(kMigrations));
}

bool MigrateMachineSchema(sqlite3* db) {
    if (sqlite3_create_function_v2(db, "orv_fold_name", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   nullptr, FoldName, nullptr, nullptr, nullptr) != SQLITE_OK)
        return false;
    for (;;) {
        // The immediate transaction makes a second process wait, then see the new version.
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
            return false;
        int version = UserVersion(db);
        if (version < 0 || version > MachineSchemaVersion()) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        if (version == MachineSchemaVersion()) {
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            return true;
        }
        std::string step = std::string(kMigrations[version]) +
                           "PRAGMA user_version = " + std::to_string(version + 1) + ";";
        if (sqlite3_exec(db, step.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
    }
}
