#include "acl/object_lock.h"

#include "platform/win/annotated_mutex.h"

#include <map>

namespace acl {

struct ObjectLock::Entry {
    std::mutex mutex;
    unsigned users = 0; // holders and waiters; counted under the table's lock
};

namespace {

struct Table {
    Mutex lock;
    std::map<std::u16string, std::shared_ptr<ObjectLock::Entry>> entries GUARDED_BY(lock);
};

Table& table() {
    static Table* t = new Table; // outlives every thread's last unlock at exit
    return *t;
}

std::u16string keyOf(OrvString const& dn) {
    std::u16string key(dn.view());
    for (char16_t& c : key)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return key;
}

} // namespace

ObjectLock::ObjectLock(OrvString const& dn) : m_key(keyOf(dn)) {
    Table& t = table();
    {
        MutexGuard guard(t.lock);
        auto& slot = t.entries[m_key];
        if (!slot) slot = std::make_shared<Entry>();
        ++slot->users;
        m_entry = slot;
    }
    // Waited for outside the table's lock, so other objects' locks stay free.
    m_hold = std::unique_lock<std::mutex>(m_entry->mutex);
}

ObjectLock::~ObjectLock() {
    m_hold.unlock();
    Table& t = table();
    MutexGuard guard(t.lock);
    if (--m_entry->users == 0) t.entries.erase(m_key);
}

std::size_t ObjectLock::liveKeys() {
    Table& t = table();
    MutexGuard guard(t.lock);
    return t.entries.size();
}

} // namespace acl
