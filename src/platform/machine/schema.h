#pragma once
struct sqlite3;

// Brings a store to the newest schema, one transaction per version (PRAGMA user_version).
// Returns false when a step fails or the store is newer than this library.
bool MigrateMachineSchema(sqlite3* db);
int MachineSchemaVersion();
