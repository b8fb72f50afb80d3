// The accounts this process created, keyed by upper-cased DN. The membership code asks it
// how long ago an account was made, so a new account not yet replicated is retried longer.
// Guarded: creators and the membership code run on any thread.
#include <orvlib/OrvUser.h>

#include "platform/win/annotated_mutex.h"
#include "platform/win/clock.h"
#include "platform/win/no_destructor.h"

#include <map>
#include <memory>
#include <string>

namespace {

struct CreatedUsers {
    Mutex mutex;
    std::map<std::u16string, std::unique_ptr<OrvUserEx>> byDn GUARDED_BY(mutex);
};

CreatedUsers& Table() {
    static NoDestructor<CreatedUsers> table;
    return *table;
}

std::u16string keyOf(OrvString const& dn) {
    OrvString upper(dn);
    upper.toUpper();
    return std::u16string(upper.view());
}

} // namespace

void OrvUser::recordCreatedUser(OrvString const& dn, std::u16string const& path) {
    std::u16string key = keyOf(dn);
    CreatedUsers& table = Table();
    MutexGuard guard(table.mutex);
    if (table.byDn.find(key) == table.byDn.end())
        table.byDn.emplace(std::move(key), std::make_unique<OrvUserEx>(GetTickCount(), path));
}

DWORD OrvUser::createdUserTick(OrvString const& dn) {
    std::u16string key = keyOf(dn);
    CreatedUsers& table = Table();
    MutexGuard guard(table.mutex);
    auto found = table.byDn.find(key);
    return found == table.byDn.end() ? 0 : found->second->m_created;
}
