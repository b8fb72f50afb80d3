#pragma once
// The small world loaded in memory as the library's directory, with this thread making its
// group and descriptor changes as the corp domain's administrator.
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"
#include "support/world_directory.h"
#include "support/world_file.h"

#include <orvlib/OrvSysInfo.h>

#include <memory>
#include <string>

class SmallWorldTest : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        std::string file = EditedWorld(m_temp.Tmp(), "small.world", "", "");
        ASSERT_FALSE(file.empty());
        OpenWorld(file);
        OrvSysInfo::reloadInfo();
        m_admin = std::make_unique<OrvCredentialScope>(
            s_GroupChangesTlsIndex, OrvString(u"CORP\\Administrator"), OrvString(u"Corp-Admin-1"));
    }
    void TearDown() override {
        m_admin.reset();
        WorldDirectoryTest::TearDown();
    }
    std::unique_ptr<OrvCredentialScope> m_admin;
};
