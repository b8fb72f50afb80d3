#pragma once
// A loaded library whose directory is an embedded world behind the fault-injecting wrapper,
// joined as the demo machine, with this thread in the multithreaded apartment.
#include "support/runtime_fixture.h"

#include "directory/domain_controller.h"
#include "platform/ads/environment.h"
#include "platform/dirsvc/faults.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"

#include <memory>
#include <string>

class WorldDirectoryTest : public RuntimeTest {
protected:
    // Opens `worldFile` in memory and makes it the library's directory.
    void OpenWorld(std::string const& worldFile) {
        embedded::EmbeddedOptions options;
        options.worldFile = worldFile;
        std::string error;
        auto inner = OpenEmbeddedDirectory("", options, &error);
        ASSERT_TRUE(inner) << error;
        m_faulty = std::make_shared<dirsvc::FaultyDirectory>(inner);
        ads::SetDirectory(m_faulty);
        ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
                                           "S-1-5-21-3000000001-3000000002-3000000003"});
        ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
        m_comInitialised = true;
    }
    void TearDown() override {
        OrvDomainController::ClearMap();
        if (m_comInitialised) CoUninitialize();
        ads::SetDirectory(nullptr);
        ads::SetJoinRecord(std::nullopt);
        RuntimeTest::TearDown();
    }

    std::shared_ptr<dirsvc::FaultyDirectory> m_faulty;
    bool m_comInitialised = false;
};
