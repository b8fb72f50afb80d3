#include "platform/ads/environment.h"

#include "platform/ads/connections.h"

#include "platform/embedded/embedded.h"
#include "platform/machine/state_dir.h"

#include <mutex>

namespace ads {
namespace {
std::mutex g_lock;
DirectoryFactory g_factory;
JoinRecordSource g_joinSource;
std::shared_ptr<dirsvc::Directory> g_directory;
std::optional<JoinRecord> g_join;
bool g_joinLoaded = false;
bool g_directorySet = false; // installed explicitly (null included): no default

// Until the machine store publishes its join record, a machine with no other set-up is the
// demo world's: ORVHOST, joined to CORP, running as CORP\orvsvc.
JoinRecord demoJoin() {
    return {"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
            "S-1-5-21-1468111362-2541016851-2960512203"};
}

// The embedded directory of the state directory (the demo world when fresh).
std::shared_ptr<dirsvc::Directory> defaultDirectory() {
    std::string dir;
    if (GetStateDirectory(dir) != 0) return nullptr;
    return OpenEmbeddedDirectory(dir + "/directory.db");
}
} // namespace

void SetDirectoryFactory(DirectoryFactory factory) {
    {
        std::lock_guard lock(g_lock);
        g_factory = std::move(factory);
        g_directory.reset();
        g_directorySet = false;
    }
    ConnectionCache::Instance().Clear();
}

void SetJoinRecordSource(JoinRecordSource source) {
    std::lock_guard lock(g_lock);
    g_joinSource = std::move(source);
    g_joinLoaded = false;
}

void SetDirectory(std::shared_ptr<dirsvc::Directory> directory) {
    {
        std::lock_guard lock(g_lock);
        g_directory = std::move(directory);
        g_directorySet = true;
    }
    ConnectionCache::Instance().Clear();
}

void SetJoinRecord(std::optional<JoinRecord> record) {
    std::lock_guard lock(g_lock);
    g_join = std::move(record);
    g_joinLoaded = true;
}

std::shared_ptr<dirsvc::Directory> CurrentDirectory() {
    std::lock_guard lock(g_lock);
    if (!g_directory && !g_directorySet) {
        g_directory = g_factory ? g_factory() : defaultDirectory();
        g_directorySet = g_directory != nullptr;
    }
    return g_directory;
}

std::optional<JoinRecord> CurrentJoinRecord() {
    std::lock_guard lock(g_lock);
    if (!g_joinLoaded) {
        g_join = g_joinSource ? g_joinSource() : demoJoin();
        g_joinLoaded = true;
    }
    return g_join;
}

} // namespace ads
