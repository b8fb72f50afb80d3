#pragma once
// The library loaded with its log at DEBUG, in front of an in-memory embedded directory
// holding the demo world, with this thread in the multithreaded apartment.
#include "support/ads_world.h"
#include "support/runtime_fixture.h"

#include <memory>
#include <string>

class LoggedWorld : public RuntimeTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load("DEBUG"));
        std::string error;
        m_directory = OpenEmbeddedDirectory("", {}, &error);
        ASSERT_TRUE(m_directory) << error;
        ads::SetDirectory(m_directory);
        ads::SetJoinRecord(adstest::DemoJoin());
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    }
    void TearDown() override {
        CoUninitialize();
        ads::SetDirectory(nullptr);
        ads::SetJoinRecord(std::nullopt);
        RuntimeTest::TearDown();
    }
    std::shared_ptr<dirsvc::Directory> m_directory;
};
