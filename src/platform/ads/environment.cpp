#include "platform/ads/environment.h"

#include "platform/ads/connections.h"

#include <mutex>

namespace ads {
namespace {
std::mutex g_lock;
DirectoryFactory g_factory;
JoinRecordSource g_joinSource;
DirectoryFactory g_defaultFactory;
JoinRecordSource g_defaultJoinSource;
std::shared_ptr<dirsvc::Directory> g_directory;
std::optional<JoinRecord> g_join;
bool g_joinLoaded = false;
bool g_directorySet = false; // installed explicitly (null included): no default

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

void SetDefaultSources(DirectoryFactory factory, JoinRecordSource source) {
    std::lock_guard lock(g_lock);
    g_defaultFactory = std::move(factory);
    g_defaultJoinSource = std::move(source);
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
        DirectoryFactory const& factory = g_factory ? g_factory : g_defaultFactory;
        g_directory = factory ? factory() : nullptr;
        g_directorySet = g_directory != nullptr;
    }
    return g_directory;
}

std::optional<JoinRecord> CurrentJoinRecord() {
    std::lock_guard lock(g_lock);
    if (!g_joinLoaded) {
        JoinRecordSource const& source = g_joinSource ? g_joinSource : g_defaultJoinSource;
        g_join = source ? source() : std::nullopt;
        g_joinLoaded = true;
    }
    return g_join;
}

} // namespace ads
