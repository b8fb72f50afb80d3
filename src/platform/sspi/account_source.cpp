#include "platform/sspi/account_source.h"

#include "platform/ads/environment.h"

#include <mutex>

namespace ntlm {

namespace {
std::mutex g_lock;
std::shared_ptr<AccountSource> g_source;
} // namespace

void SetAccountSource(std::shared_ptr<AccountSource> source) {
    std::lock_guard<std::mutex> g(g_lock);
    g_source = std::move(source);
}

std::shared_ptr<AccountSource> GetAccountSource() {
    {
        std::lock_guard<std::mutex> g(g_lock);
        if (g_source) return g_source;
    }
    std::shared_ptr<dirsvc::Directory> directory = ads::CurrentDirectory();
    AccountSource* source = directory ? directory->ntlmAccountSource() : nullptr;
    if (!source) return nullptr;
    // Shares the directory's ownership: the source lives as long as its directory.
    return std::shared_ptr<AccountSource>(directory, source);
}

} // namespace ntlm
