#include "platform/ads/environment.h"

#include "platform/ads/connections.h"

#include <mutex>

namespace ads {
namespace {
std::mutex g_lock;
DirectoryFactory g_factory;
JoinRecordSource g_joinSource;
std::shared_ptr<dirsvc::Directory> g_directory;
std::optional<JoinRecord> g_join;
bool g_joinLoaded = false;
} // namespace

void SetDirectoryFactory(DirectoryFactory factory) {
    {
        std::lock_guard lock(g_lock);
        g_factory = std::move(factory);
        g_directory.reset();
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
    if (!g_directory && g_factory) g_directory = g_factory();
    return g_directory;
}

std::optional<JoinRecord> CurrentJoinRecord() {
    std::lock_guard lock(g_lock);
    if (!g_joinLoaded && g_joinSource) {
        g_join = g_joinSource();
        g_joinLoaded = true;
    }
    return g_join;
}

} // namespace ads
