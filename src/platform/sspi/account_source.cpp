/*
 * Holds the process-wide NTLM account source behind a mutex. A source set with SetAccountSource
 * takes precedence. Otherwise GetAccountSource asks the current directory on each call and returns
 * null when there is no directory or the directory offers no source.
 */
#include "platform/sspi/account_source.h"

#include "platform/ads/environment.h"
#include "platform/win/annotated_mutex.h"

namespace ntlm {

namespace {
Mutex g_lock;
std::shared_ptr<AccountSource> g_source GUARDED_BY(g_lock);
} // namespace

void SetAccountSource(std::shared_ptr<AccountSource> source) {
    MutexGuard g(g_lock);
    g_source = std::move(source);
}

std::shared_ptr<AccountSource> GetAccountSource() {
    {
        MutexGuard g(g_lock);
        // The lock is released before the directory is consulted, so that call runs outside
        // g_lock.
        if (g_source) return g_source;
    }
    std::shared_ptr<dirsvc::Directory> directory = ads::CurrentDirectory();
    AccountSource* source = directory ? directory->ntlmAccountSource() : nullptr;
    if (!source) return nullptr;
    // Shares the directory's ownership: the source lives as long as its directory.
    return std::shared_ptr<AccountSource>(directory, source);
}

} // namespace ntlm
