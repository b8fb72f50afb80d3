#include "platform/win/sqlite_wal.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>

int SwitchToWal(sqlite3* db, int timeoutMs) {
    // Real time, not the platform clock: a test's virtual clock would never end the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_BUSY || std::chrono::steady_clock::now() >= until) return rc;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
