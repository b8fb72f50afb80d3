// The last-error status and the result set are one object each for the whole process: eight
// threads calling at once may overwrite each other's answers (the latest writer wins) but
// never tear them.
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/embedded_fixture.h"
#include "support/status_checks.h"
#include "support/world_directory.h"

#include <orvlib/OrvStatusCodes.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/orvlib_c.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kTesk[] = "OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kRoot[] = "OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kEast[] = "OU=East,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kWest[] = "OU=West,OU=Velcor_Tesk,OU=Tesk,DC=corp,DC=example,DC=test";

class CApiThreads : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load(nullptr));
        OpenWorld(embedded::test::worldPath("small.world"));
        OrvSysInfo::reloadInfo();
        OrvCredentialScope admin(s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"),
                                 OrvString(u"Corp-Admin-1"));
        for (auto [parent, name] : {std::pair{kTesk, ""}, {kRoot, "East"}, {kRoot, "West"}}) {
            OrvStatus made = OrvTesk::addTeskOU(parent, name);
            ASSERT_TRUE(made.isOK()) << parent << " " << name << "\n" << Records(made);
        }
    }
};

// What one thread sees of its own calls: every answer is one some call could have left.
void Hammer(int seed, std::atomic<int>& wrong) {
    char key[511], value[511], msg[511], code[511];
    for (int i = 0; i < 40; ++i) {
        switch ((seed + i) % 6) {
        case 0:
            if (getFacilityList(kRoot) != 2) ++wrong;
            break;
        case 1:
            if (getFacilityList(kEast) != -1) ++wrong;
            break;
        case 2:
            if (getDomainList() < 1) ++wrong;
            break;
        case 3: {
            // Another thread may have emptied or replaced the set since.
            int r = getIndexedRecord(i % 3, key, value);
            if (r != 0 && r != -1) ++wrong;
            if (r == 0 && (std::strlen(key) == 0 || std::strlen(value) == 0)) ++wrong;
            break;
        }
        case 4: {
            int r = getLastOrvCapiError(key, value, msg, code);
            if (r != 0 && r != 1) ++wrong;
            if (r == 1 && std::strlen(code) == 0) ++wrong;
            break;
        }
        case 5:
            if (deleteQueryResults() != 0) ++wrong;
            if (getLastError(key, value, msg) < 0) ++wrong;
            break;
        }
    }
}

TEST_F(CApiThreads, EightThreadsAtOnceLeaveWholeAnswers) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back(Hammer, t, std::ref(wrong));
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);

    // Afterwards one caller alone sees its own answers again.
    char key[511], value[511], msg[511], code[511];
    ASSERT_EQ(getFacilityList(kRoot), 2);
    ASSERT_EQ(getIndexedRecord(0, key, value), 0);
    EXPECT_TRUE(std::string(value) == kEast || std::string(value) == kWest) << value;
    EXPECT_EQ(getLastError(key, value, msg), 0);
    ASSERT_EQ(getFacilityList(kEast), -1);
    ASSERT_EQ(getLastOrvCapiError(key, value, msg, code), 1);
    EXPECT_STREQ(code, "0x99 (153)");
    EXPECT_STREQ(value, kEast);
}

} // namespace
