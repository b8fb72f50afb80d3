// The per-object lock of descriptor edits.
#include "acl/object_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(ObjectLock, OneObjectAtATimeOthersFreeAndNothingKept) {
    std::atomic<bool> entered{false};
    std::thread other;
    {
        acl::ObjectLock held(OrvString("OU=East,DC=corp,DC=example,DC=test"));
        other = std::thread([&] {
            // The same object spelt in another case waits for the holder.
            acl::ObjectLock same(OrvString("ou=east,dc=CORP,dc=example,dc=test"));
            entered = true;
        });
        // Another object is free meanwhile (on this very thread: no deadlock).
        { acl::ObjectLock different(OrvString("OU=West,DC=corp,DC=example,DC=test")); }
        EXPECT_FALSE(entered);
    }
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(acl::ObjectLock::liveKeys(), 0u);
}

} // namespace
