#pragma once
// Serialises the read-edit-write of one directory object's descriptor inside the process:
// two threads editing the same object's DACL would otherwise each write back what they read
// and lose the other's change. Held only for that object's own read-edit-write.
#include <orvlib/OrvString.h>

#include <memory>
#include <mutex>
#include <string>

namespace acl {

class ObjectLock {
public:
    // Waits until no other thread of the process holds the lock of the object `dn` (compared
    // ignoring the case of ASCII letters).
    explicit ObjectLock(OrvString const& dn);
    ~ObjectLock();
    ObjectLock(ObjectLock const&) = delete;
    ObjectLock& operator=(ObjectLock const&) = delete;

    // How many objects have a lock held or waited for (for tests: 0 when all are released).
    static std::size_t liveKeys();

    struct Entry; // one object's mutex and how many threads hold or wait for it

private:
    std::u16string m_key;
    std::shared_ptr<Entry> m_entry;
    std::unique_lock<std::mutex> m_hold;
};

} // namespace acl
