/*
 * Tests RegistryKey against the machine registry: typed reads and writes, the code each failed
 * call leaves in lastError, and protected strings that must never reach storage as plain text.
 * SetUp creates the settings key before each test and stores a two-byte string value with no
 * terminator, which getString must still read back as the whole text. The protected-string test
 * closes the key and then scans every file under the temporary state directory for the password in
 * its plain form.
 */
#include "platform/machine/registry.h"
#include "runtime/registry_key.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {
// Settings key under HKEY_LOCAL_MACHINE that SetUp creates and every test opens.
char const kPath[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";

class RegistryKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        HKEY key = nullptr;
        // RegCreateKeyExA also opens the key when it already exists, so SetUp succeeds whatever an
        // earlier test left behind.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  0);
        // Written by another program without the terminator.
        RegSetValueExA(key, "InstallDrive", 0, REG_SZ, reinterpret_cast<BYTE const*>("D:"), 2);
        RegCloseKey(key);
    }
    TempState m_temp;
};
} // namespace

TEST_F(RegistryKeyTest, ReadsAndWritesTypedValues) {
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kPath, KEY_READ | KEY_WRITE));
    std::string text;
    DWORD number = 0;
    EXPECT_TRUE(key.getString("InstallDrive", text));
    EXPECT_EQ(text, "D:");
    EXPECT_TRUE(key.setDword("InstallType", 1));
    // The name is asked for in lower case but was written as "InstallType": lookups of value names
    // ignore case.
    EXPECT_TRUE(key.getDword("installtype", number));
    EXPECT_EQ(number, 1u);
    EXPECT_TRUE(key.setString("Last Install Drive", "E:"));
    EXPECT_TRUE(key.getString("Last Install Drive", text));
    EXPECT_EQ(text, "E:");

    struct Case {
        char const* what;
        bool ok;
        LSTATUS error;
    } cases[] = {
        {"missing value", key.getString("Nope", text), 2},
        {"string read as number", key.getDword("InstallDrive", number), 1630},
        {"number read as string", key.getString("InstallType", text), 1630},
    };
    for (auto const& c : cases) {
        EXPECT_FALSE(c.ok) << c.what;
        // lastError is per call; re-run to read it.
    }
    // Re-running the type-mismatch and missing-value reads gives their own codes one at a time,
    // 1630 and 2.
    EXPECT_FALSE(key.getDword("InstallDrive", number));
    EXPECT_EQ(key.lastError, 1630);
    EXPECT_FALSE(key.getString("Nope", text));
    EXPECT_EQ(key.lastError, 2);
    key.close();
    // After close the handle is gone, so a read fails with yet another code rather than the
    // missing-value one.
    EXPECT_FALSE(key.getString("InstallDrive", text));
    EXPECT_EQ(key.lastError, 6);

    RegistryKey readOnly;
    ASSERT_TRUE(readOnly.open(HKEY_LOCAL_MACHINE, kPath, KEY_READ));
    // A handle opened with KEY_READ alone refuses writes even to a value that exists.
    EXPECT_FALSE(readOnly.setString("InstallDrive", "Z:"));
    EXPECT_EQ(readOnly.lastError, 5);
    RegistryKey missing;
    // Opening a key that is not there fails with the same code as reading a missing value.
    EXPECT_FALSE(missing.open(HKEY_LOCAL_MACHINE, "Software\\Nope", KEY_READ));
    EXPECT_EQ(missing.lastError, 2);
}

TEST_F(RegistryKeyTest, ProtectedValuesAreNeverStoredInTheClear) {
    RegistryKey key;
    ASSERT_TRUE(key.open(HKEY_LOCAL_MACHINE, kPath, KEY_READ | KEY_WRITE));
    ASSERT_TRUE(key.setProtectedString("JoinPassword", "Tr0ub4dor&3"));
    std::string back;
    ASSERT_TRUE(key.getProtectedString("JoinPassword", back));
    EXPECT_EQ(back, "Tr0ub4dor&3");
    // The protected value is kept as binary data, so the plain string reader rejects it.
    EXPECT_FALSE(key.getString("JoinPassword", back)); // binary, not text
    key.close();
    // Every file in the state directory is read as raw bytes; the password must not appear in any
    // of them.
    for (auto const& entry : std::filesystem::directory_iterator(m_temp.State())) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytesOut;
        bytesOut << in.rdbuf();
        std::string bytes = bytesOut.str();
        EXPECT_EQ(bytes.find("Tr0ub4dor&3"), std::string::npos) << entry.path();
    }
}
