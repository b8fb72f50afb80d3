#pragma once
// A loaded library on a private state directory and a virtual clock.
#include "platform/machine/registry.h"
#include "platform/win/clock.h"
#include "runtime/log.h"
#include "runtime/orvlib_app.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline char const kSettings[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";

class RuntimeTest : public ::testing::Test {
protected:
    // Creates the settings key, with "Debug_Orvlib" when `level` is given.
    void SetLevelValue(char const* level) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSettings, 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  0);
        if (level)
            RegSetValueExA(key, "Debug_Orvlib", 0, REG_SZ, reinterpret_cast<BYTE const*>(level),
                           static_cast<DWORD>(std::string(level).size() + 1));
        RegCloseKey(key);
    }
    // Loads the library as if for the first time in this process.
    bool Load(char const* level) {
        if (level) SetLevelValue(level);
        OrvLog& log = OrvLog::instance();
        log.level = -1;
        log.fileName = "";
        return m_app.InitInstance();
    }
    void TearDown() override {
        if (COrvlib::loaded()) m_app.ExitInstance();
        OrvLog::instance().level = -1;
    }
    std::vector<std::string> LogLines() const {
        std::ifstream in(m_temp.State() / "orvlib.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Lines of one function, without the timestamp and tag: "LEVEL:function:message".
    std::vector<std::string> LinesOf(std::string const& function) const {
        std::vector<std::string> out;
        for (auto const& line : LogLines()) {
            // The timestamp "MM-DD-YYYY HH:MM:SS:mmm" ends at the fourth colon.
            std::size_t p = std::string::npos;
            for (int i = 0; i < 4; ++i)
                p = line.find(':', p + 1);
            if (p == std::string::npos) continue;
            std::size_t levelEnd = line.find(':', p + 1);
            // Tags may hold "::" themselves (an entry point "COrvlib::InitInstance").
            std::size_t at = line.find(":" + function + ":", levelEnd);
            if (at != std::string::npos)
                out.push_back(line.substr(p + 1, levelEnd - p - 1) + line.substr(at));
        }
        return out;
    }

    TempState m_temp;
    ScopedVirtualClock m_clock;
    COrvlib m_app;
};
