#include "platform/ads/environment.h"

#include "platform/ads/connections.h"
#include "platform/win/annotated_mutex.h"

#include <cstdint>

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
// Bumped by every setter: a default made outside the lock is kept only when nothing was set
// meanwhile.
uint64_t g_generation GUARDED_BY(g_lock) = 0;

} // namespace

void SetDirectoryFactory(DirectoryFactory factory) {
    {
        MutexGuard lock(g_lock);
        g_factory = std::move(factory);
        g_directory.reset();
        g_directorySet = false;
        ++g_generation;
    }
    ConnectionCache::Instance().Clear();
}

void SetDefaultSources(DirectoryFactory factory, JoinRecordSource source) {
    MutexGuard lock(g_lock);
    g_defaultFactory = std::move(factory);
    g_defaultJoinSource = std::move(source);
    ++g_generation;
}

void SetJoinRecordSource(JoinRecordSource source) {
    MutexGuard lock(g_lock);
    g_joinSource = std::move(source);
    g_joinLoaded = false;
    ++g_generation;
}

void SetDirectory(std::shared_ptr<dirsvc::Directory> directory) {
    {
        MutexGuard lock(g_lock);
        g_directory = std::move(directory);
        g_directorySet = true;
        ++g_generation;
    }
    ConnectionCache::Instance().Clear();
}

void SetJoinRecord(std::optional<JoinRecord> record) {
    MutexGuard lock(g_lock);
    g_join = std::move(record);
    g_joinLoaded = true;
    ++g_generation;
}

// The defaults open stores and read the join record (disk, and the directory for the
// account's name): they run outside the lock, so one slow source never stalls every thread.
std::shared_ptr<dirsvc::Directory> CurrentDirectory() {
    for (;;) {
        DirectoryFactory factory;
        uint64_t generation;
        {
            MutexGuard lock(g_lock);
            if (g_directory || g_directorySet) return g_directory;
            factory = g_factory ? g_factory : g_defaultFactory;
            generation = g_generation;
        }
        std::shared_ptr<dirsvc::Directory> made = factory ? factory() : nullptr;
        MutexGuard lock(g_lock);
        if (g_generation != generation) continue; // set meanwhile: that one counts
        if (!g_directory && !g_directorySet) {
            g_directory = std::move(made);
            g_directorySet = g_directory != nullptr;
        }
        return g_directory;
    }
}

std::optional<JoinRecord> CurrentJoinRecord() {
    for (;;) {
        JoinRecordSource source;
        uint64_t generation;
        {
            MutexGuard lock(g_lock);
            if (g_joinLoaded) return g_join;
            source = g_joinSource ? g_joinSource : g_defaultJoinSource;
            generation = g_generation;
        }
        std::optional<JoinRecord> read = source ? source() : std::nullopt;
        MutexGuard lock(g_lock);
        if (g_generation != generation) continue;
        if (!g_joinLoaded) {
            g_join = std::move(read);
            g_joinLoaded = true;
        }
        return g_join;
    }
}

} // namespace ads
