#include "platform/ads/environment.h"

#include "platform/ads/connections.h"
#include "platform/win/annotated_mutex.h"

namespace ads {
namespace {
Mutex g_lock;
DirectoryFactory g_factory GUARDED_BY(g_lock);
JoinRecordSource g_joinSource GUARDED_BY(g_lock);
DirectoryFactory g_defaultFactory GUARDED_BY(g_lock);
JoinRecordSource g_defaultJoinSource GUARDED_BY(g_lock);
std::shared_ptr<dirsvc::Directory> g_directory GUARDED_BY(g_lock);
std::optional<JoinRecord> g_join GUARDED_BY(g_lock);
bool g_joinLoaded GUARDED_BY(g_lock) = false;
bool g_directorySet GUARDED_BY(g_lock) = false; // installed explicitly (null included): no default

} // namespace

void SetDirectoryFactory(DirectoryFactory factory) {
    {
        MutexGuard lock(g_lock);
        g_factory = std::move(factory);
        g_directory.reset();
        g_directorySet = false;
    }
    ConnectionCache::Instance().Clear();
}

void SetDefaultSources(DirectoryFactory factory, JoinRecordSource source) {
    MutexGuard lock(g_lock);
    g_defaultFactory = std::move(factory);
    g_defaultJoinSource = std::move(source);
}

void SetJoinRecordSource(JoinRecordSource source) {
    MutexGuard lock(g_lock);
    g_joinSource = std::move(source);
    g_joinLoaded = false;
}

void SetDirectory(std::shared_ptr<dirsvc::Directory> directory) {
    {
        MutexGuard lock(g_lock);
        g_directory = std::move(directory);
        g_directorySet = true;
    }
    ConnectionCache::Instance().Clear();
}

void SetJoinRecord(std::optional<JoinRecord> record) {
    MutexGuard lock(g_lock);
    g_join = std::move(record);
    g_joinLoaded = true;
}

std::shared_ptr<dirsvc::Directory> CurrentDirectory() {
    MutexGuard lock(g_lock);
    if (!g_directory && !g_directorySet) {
        DirectoryFactory const& factory = g_factory ? g_factory : g_defaultFactory;
        g_directory = factory ? factory() : nullptr;
        g_directorySet = g_directory != nullptr;
    }
    return g_directory;
}

std::optional<JoinRecord> CurrentJoinRecord() {
    MutexGuard lock(g_lock);
    if (!g_joinLoaded) {
        JoinRecordSource const& source = g_joinSource ? g_joinSource : g_defaultJoinSource;
        g_join = source ? source() : std::nullopt;
        g_joinLoaded = true;
    }
    return g_join;
}

} // namespace ads
