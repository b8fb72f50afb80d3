#include "platform/sspi/account_source.h"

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
    std::lock_guard<std::mutex> g(g_lock);
    return g_source;
}

} // namespace ntlm
