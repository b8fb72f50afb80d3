#pragma once
// Turning a SQLite store to write-ahead logging, for the stores several processes share.

struct sqlite3;

// "PRAGMA journal_mode=WAL", tried again while another connection holds the lock it needs:
// that switch answers SQLITE_BUSY at once, without the busy timeout, so two processes
// opening a new store together would otherwise fail one of them. The SQLite result code.
int SwitchToWal(sqlite3* db, int timeoutMs);
