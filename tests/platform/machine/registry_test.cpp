/*
 * Exercises the registry under HKEY_LOCAL_MACHINE: key and value names that match regardless of
 * case, value types with narrow and wide conversion, the result codes of failing calls, a security
 * descriptor per key checked against impersonated tokens, and two processes writing at once. The
 * Registry fixture gives each test its own state through a TempState, and its helpers wrap the
 * narrow API. TwoProcessesWriteAtOnce runs this same binary twice with a filter that selects the
 * disabled RegistryWriter test, and both children reach the parent's registry through the
 * inherited ORVLIB_HOME.
 */
#include "platform/machine/registry.h"
#include "platform/security/sddl.h"
#include "platform/win/token.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// Read to copy this process's environment into the spawned writers.
extern char** environ;

namespace {

// Mixed case, so that the tests can reach it again with other spellings.
char const kKey[] = "Software\\Velcor Systems, Inc.\\TESK\\SystemSettings";

class Registry : public ::testing::Test {
protected:
    // Creates the key or opens it if it exists; a failure is recorded as a test failure and the
    // returned key is then null.
    HKEY Create(char const* path, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, access, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        return key;
    }
    // The size includes the terminator: "Yes" is stored as 4 bytes.
    static LSTATUS SetString(HKEY key, char const* name, char const* value) {
        return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<BYTE const*>(value),
                              static_cast<DWORD>(std::strlen(value) + 1));
    }
    // SDDL that does not parse gives ERROR_INVALID_PARAMETER and leaves the key untouched.
    static LSTATUS SetSddl(HKEY key, char const* sddl) {
        auto sd = sec::FromSddl(std::string_view(sddl));
        return sd ? RegSetKeySecurityBlob(key, sd->serialize()) : ERROR_INVALID_PARAMETER;
    }
    // Reads into a 256-byte buffer; on any failure it returns an empty string, and rc, when given,
    // carries the code so callers can tell a missing value from an empty one.
    static std::string GetString(HKEY key, char const* name, LSTATUS* rc = nullptr) {
        char buf[256] = {};
        DWORD size = sizeof buf, type = 0;
        LSTATUS r =
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
        if (rc) *rc = r;
        return r == ERROR_SUCCESS ? std::string(buf) : std::string();
    }

    // Each test gets its own state directory, and with it a registry of its own.
    TempState m_temp;
};

} // namespace

TEST_F(Registry, ValuesRoundTripWithNamesComparedWithoutCase) {
    DWORD disposition = 0;
    HKEY key = Create(kKey, KEY_ALL_ACCESS, &disposition);
    // The first creation reports a new key, which also shows that this test started without one.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetString(key, "Debug_Orvlib", "Yes"), ERROR_SUCCESS);
    DWORD chunk = 1500;
    ASSERT_EQ(RegSetValueExA(key, "Chunk", 0, REG_DWORD, reinterpret_cast<BYTE*>(&chunk), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);

    HKEY again = nullptr;
    // Same path in different case: lookup ignores case for key names as well as for value names.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                            "SOFTWARE\\velcor systems, inc.\\tesk\\SYSTEMSETTINGS", 0, KEY_READ,
                            &again),
              ERROR_SUCCESS);
    EXPECT_EQ(GetString(again, "DEBUG_ORVLIB"), "Yes");
    DWORD value = 0, size = sizeof value, type = 0;
    EXPECT_EQ(
        RegQueryValueExA(again, "chunk", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(value, 1500u);

    // Wide reads see UTF-16 with the terminator the narrow write carried.
    WCHAR wide[16];
    size = sizeof wide;
    EXPECT_EQ(RegQueryValueExW(again, u"debug_orvlib", nullptr, &type,
                               reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    // "Yes" plus its terminator is 4 UTF-16 units, so 8 bytes.
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(std::u16string(wide), u"Yes");
    RegCloseKey(again);

    // Creating it again opens it; enumeration gives the names as first created.
    HKEY same = Create("software\\VELCOR SYSTEMS, INC.\\tesk\\systemsettings", KEY_ALL_ACCESS,
                       &disposition);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    char name[64];
    DWORD nameSize = sizeof name;
    // With a null data pointer and size 0, the call reports the data size without copying data.
    size = 0;
    // Index 1 yields Debug_Orvlib although it was set before Chunk, so values are not enumerated
    // in the order they were set.
    EXPECT_EQ(RegEnumValueA(same, 1, name, &nameSize, nullptr, &type, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Debug_Orvlib");
    EXPECT_EQ(size, 4u); // "Yes" and its terminator, narrow
    RegCloseKey(same);
    HKEY software = nullptr;
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software", 0, KEY_READ, &software);
    nameSize = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(software, 0, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Velcor Systems, Inc.");
    // The returned size is the 20 characters of the name, without its terminator.
    EXPECT_EQ(nameSize, 20u);
    nameSize = sizeof name;
    // The software key has one subkey, so index 1 is past the end.
    EXPECT_EQ(RegEnumKeyExA(software, 1, name, &nameSize, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(software);
}

TEST_F(Registry, ResultCodes) {
    HKEY rw = Create(kKey);
    HKEY ro = nullptr, wo = nullptr, parent = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &ro), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_WRITE, &wo), ERROR_SUCCESS);
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velcor Systems, Inc.", 0, KEY_READ, &parent),
        ERROR_SUCCESS);
    SetString(rw, "Name", "a fairly long value");
    // Created and closed at once, so that its stale handle can be used in the cases.
    HKEY closed = Create("Software\\Closed");
    RegCloseKey(closed);
    HKEY out = nullptr;
    char small[4];
    DWORD smallSize = sizeof small;
    // A DWORD needs exactly 4 bytes, and the case below gives 3.
    DWORD three = 3;

    // The calls run while the array is initialized, in the order written, so "close twice" follows
    // "closed handle" and every case sees the values set above.
    struct Case {
        char const* what;
        LSTATUS got;
        LSTATUS expected;
    } cases[] = {
        {"missing key", RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Nope", 0, KEY_READ, &out),
         ERROR_FILE_NOT_FOUND},
        {"missing value",
         [&] {
             LSTATUS rc;
             GetString(ro, "Nope", &rc);
             return rc;
         }(),
         ERROR_FILE_NOT_FOUND},
        {"delete missing value", RegDeleteValueA(rw, "Nope"), ERROR_FILE_NOT_FOUND},
        {"write through a read key", SetString(ro, "Name", "x"), ERROR_ACCESS_DENIED},
        {"delete through a read key", RegDeleteValueA(ro, "Name"), ERROR_ACCESS_DENIED},
        {"create below a read key",
         RegCreateKeyExA(parent, "New", 0, nullptr, 0, KEY_READ, nullptr, &out, nullptr),
         ERROR_ACCESS_DENIED},
        {"read through a write key",
         [&] {
             LSTATUS rc;
             GetString(wo, "Name", &rc);
             return rc;
         }(),
         ERROR_ACCESS_DENIED},
        {"closed handle", SetString(closed, "Name", "x"), ERROR_INVALID_HANDLE},
        {"close twice", RegCloseKey(closed), ERROR_INVALID_HANDLE},
        {"forged handle", RegCloseKey(reinterpret_cast<HKEY>(0x4242)), ERROR_INVALID_HANDLE},
        {"buffer too small",
         RegQueryValueExA(ro, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(small), &smallSize),
         ERROR_MORE_DATA},
        {"empty name in a path",
         RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\\\Velcor", 0, KEY_READ, &out),
         ERROR_BAD_PATHNAME},
        {"name too long",
         RegCreateKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_READ,
                         nullptr, &out, nullptr),
         ERROR_INVALID_PARAMETER},
        {"dword of three bytes",
         RegSetValueExA(rw, "D", 0, REG_DWORD, reinterpret_cast<BYTE*>(&three), 3),
         ERROR_INVALID_PARAMETER},
        {"key with subkeys", RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velcor Systems, Inc."),
         ERROR_ACCESS_DENIED},
        {"a root", RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED},
        {"enumerate values past the end",
         [&] {
             char n[8];
             DWORD ns = 8;
             return RegEnumValueA(ro, 5, n, &ns, nullptr, nullptr, nullptr, nullptr);
         }(),
         ERROR_NO_MORE_ITEMS},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.what;
    // "a fairly long value" is 19 characters plus its terminator.
    EXPECT_EQ(smallSize, 20u);                               // the size needed
    EXPECT_EQ(GetString(ro, "Name"), "a fairly long value"); // nothing changed

    // A key deleted under an open handle.
    ASSERT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, kKey), ERROR_SUCCESS);
    LSTATUS rc;
    GetString(ro, "Name", &rc);
    EXPECT_EQ(rc, ERROR_KEY_DELETED);
    EXPECT_EQ(SetString(rw, "Name", "x"), ERROR_KEY_DELETED);
    for (HKEY k : {rw, ro, wo, parent})
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
}

TEST_F(Registry, KeepsASecurityDescriptorPerKey) {
    // KEY_READ allows reading the descriptor; WRITE_DAC is needed to replace it.
    HKEY key = Create(kKey, KEY_READ | WRITE_DAC);
    std::vector<BYTE> sd;
    ASSERT_EQ(RegGetKeySecurityBlob(key, sd), ERROR_SUCCESS);
    // Before one is set, a key carries what its parents pass down: the machine's default.
    auto inherited = sec::SecurityDescriptor::parse(sd);
    ASSERT_TRUE(inherited && inherited->dacl);
    // The default descriptor passed down has three ACEs, all marked as inherited.
    EXPECT_EQ(inherited->dacl->aces.size(), 3u);
    for (auto const& ace : inherited->dacl->aces)
        EXPECT_TRUE(ace.isInherited());
    // A protected DACL with a single explicit ACE, so nothing inherited remains after it is set.
    std::vector<BYTE> blob =
        sec::FromSddl(std::string_view("O:BAG:SYD:PAI(A;;KA;;;SY)"))->serialize();
    ASSERT_EQ(RegSetKeySecurityBlob(key, blob), ERROR_SUCCESS);
    ASSERT_EQ(RegGetKeySecurityBlob(key, sd), ERROR_SUCCESS);
    // The stored descriptor comes back byte for byte as it was set.
    EXPECT_EQ(sd, blob);
    // A blob that does not parse as a descriptor is refused, and the descriptor set before it
    // stays in place.
    EXPECT_EQ(RegSetKeySecurityBlob(key, {1, 0, 4, 0x80, 0, 0, 0, 0}),
              LSTATUS(ERROR_INVALID_SECURITY_DESCR));
    HKEY plain = nullptr;
    // Query-value access alone allows neither reading nor replacing the descriptor.
    RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_QUERY_VALUE, &plain);
    EXPECT_EQ(RegGetKeySecurityBlob(plain, sd), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegSetKeySecurityBlob(plain, blob), ERROR_ACCESS_DENIED);
    RegCloseKey(plain);
    RegCloseKey(key);
}

// A group granted full control of the product's key reaches every subkey, made before the
// grant or after, kept with a descriptor of its own or not; another account reaches none, and
// the process itself keeps its access to all of them.
TEST_F(Registry, KeysOpenOnlyForTheIdentitiesTheirDescriptorsGrant) {
    char const kGroup[] = "S-1-5-21-7-8-9-2001";
    // Builds an impersonation token from a user SID and group SIDs written in string form.
    auto token = [](char const* user, std::vector<char const*> groups) {
        std::vector<std::vector<uint8_t>> g;
        for (char const* sid : groups)
            g.push_back(sec::Sid::fromString(std::string_view(sid))->bytes());
        return CreateTokenHandle(sec::Sid::fromString(std::string_view(user))->bytes(), g,
                                 "User32  ");
    };
    // member carries kGroup; other carries no groups.
    HANDLE member = token("S-1-5-21-7-8-9-1001", {kGroup});
    HANDLE other = token("S-1-5-21-7-8-9-1002", {});

    HKEY product = Create("Software\\Velcor\\TESK");
    RegCloseKey(Create("Software\\Velcor\\TESK\\Before"));
    HKEY owned = Create("Software\\Velcor\\TESK\\Owned");
    // Owned gets a descriptor of its own before the product grant; it gives other read access and
    // gives kGroup nothing.
    ASSERT_EQ(SetSddl(owned, "O:BAG:SYD:(A;CI;KR;;;S-1-5-21-7-8-9-1002)"), ERROR_SUCCESS);
    // Container inheritance carries the group's full access to keys made before this grant and
    // after it.
    ASSERT_EQ(SetSddl(product, "O:BAG:SYD:(A;CI;KA;;;S-1-5-21-7-8-9-2001)"), ERROR_SUCCESS);
    // Both After and After\Deep are created after the grant.
    RegCloseKey(Create("Software\\Velcor\\TESK\\After\\Deep"));

    struct Case {
        char const* who;
        HANDLE token;
        char const* key;
        REGSAM access;
        LSTATUS result;
    };
    // A null token means the case runs as the process itself, without impersonation.
    Case const cases[] = {
        {"member", member, "Before", KEY_SET_VALUE, ERROR_SUCCESS},
        {"member", member, "Owned", KEY_SET_VALUE, ERROR_SUCCESS},
        {"member", member, "After\\Deep", KEY_SET_VALUE, ERROR_SUCCESS},
        {"other", other, "Before", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"other", other, "Before", KEY_READ, ERROR_ACCESS_DENIED},
        {"other", other, "Owned", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"other", other, "Owned", KEY_READ, ERROR_SUCCESS},
        {"other", other, "After\\Deep", KEY_SET_VALUE, ERROR_ACCESS_DENIED},
        {"process", nullptr, "Owned", KEY_ALL_ACCESS, ERROR_SUCCESS},
        {"process", nullptr, "After\\Deep", KEY_ALL_ACCESS, ERROR_SUCCESS},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.who) + " " + c.key);
        if (c.token) {
            ASSERT_TRUE(ImpersonateLoggedOnUser(c.token));
        }
        std::string path = std::string("Software\\Velcor\\TESK\\") + c.key;
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, c.access, &key), c.result);
        // A key opened for KEY_SET_VALUE must also allow the write it was opened for.
        if (key && (c.access & KEY_SET_VALUE)) {
            EXPECT_EQ(SetString(key, "Value", "1"), ERROR_SUCCESS);
        }
        if (key) RegCloseKey(key);
        // Creating a subkey needs the parent's grant as well.
        HKEY sub = nullptr;
        LSTATUS created = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (path + "\\Sub").c_str(), 0, nullptr,
                                          0, KEY_SET_VALUE, nullptr, &sub, nullptr);
        // Only other fails, even on Owned, where it may open the key for reading.
        EXPECT_EQ(created == ERROR_SUCCESS, c.token != other) << created;
        if (sub) RegCloseKey(sub);
        // Called after every case, impersonated or not, so the next case starts as the process.
        RevertToSelf();
    }
    RegCloseKey(owned);
    RegCloseKey(product);
    CloseTokenHandle(member);
    CloseTokenHandle(other);
}

// Run as a child process by the test below (ORVLIB_HOME is inherited).
TEST(RegistryWriter, DISABLED_WritesItsShareOfValues) {
    // The writer's name prefixes its 200 value names, so the two writers never use the same name.
    char const* who = std::getenv("ORVLIB_TEST_WRITER");
    ASSERT_NE(who, nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (DWORD i = 0; i < 200; ++i) {
        std::string name = std::string(who) + "-" + std::to_string(i);
        // The loop counter itself is the 4-byte DWORD data.
        ASSERT_EQ(RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&i), 4),
                  ERROR_SUCCESS);
    }
    RegCloseKey(key);
}

TEST_F(Registry, TwoProcessesWriteAtOnce) {
    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        std::string who = "ORVLIB_TEST_WRITER=w" + std::to_string(i);
        // The child gets this process's whole environment plus its writer name, so ORVLIB_HOME
        // from the fixture's TempState reaches it.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            env.push_back(*e);
        env.push_back(who.data());
        env.push_back(nullptr);
        char filter[] = "--gtest_filter=RegistryWriter.*";
        char disabled[] = "--gtest_also_run_disabled_tests";
        // Runs this same test binary, through the Linux proc filesystem.
        char self[] = "/proc/self/exe";
        char* argv[] = {self, filter, disabled, nullptr};
        ASSERT_EQ(posix_spawn(&pids[i], "/proc/self/exe", nullptr, nullptr, argv, env.data()), 0);
    }
    for (pid_t pid : pids) {
        int status = 0;
        // Both children must finish before the shared key is read.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Shared", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD count = 0;
    char name[32];
    // nameSize is reset on each pass because every call overwrites it with the length of the name
    // it returned.
    for (DWORD nameSize = sizeof name; RegEnumValueA(key, count, name, &nameSize, nullptr, nullptr,
                                                     nullptr, nullptr) == ERROR_SUCCESS;
         nameSize = sizeof name)
        ++count;
    // Two writers with 200 values each give 400; any lost write lowers the count.
    EXPECT_EQ(count, 400u);
    RegCloseKey(key);
}

TEST_F(Registry, TextTypesConvertBetweenNarrowAndWideAndHivesAreSeparate) {
    HKEY key = Create("Software\\Text");
    // sizeof counts the literal's implicit terminator: 5 + 1 + 3 + 1 + 1 = 11 bytes.
    char const multi[] = "caf\xC3\xA9\0two\0"; // two strings and the final terminator
    ASSERT_EQ(RegSetValueExA(key, "List", 0, REG_MULTI_SZ, reinterpret_cast<BYTE const*>(multi),
                             sizeof multi),
              ERROR_SUCCESS);
    WCHAR wide[16] = {};
    DWORD size = sizeof wide, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"list", nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // The two-byte sequence becomes one UTF-16 unit, so the 11 narrow bytes read back as 10 wide
    // units.
    EXPECT_EQ(std::u16string(wide, size / sizeof(WCHAR)),
              std::u16string(u"caf\u00E9\0two\0\0", 10));
    char narrow[16] = {};
    size = sizeof narrow;
    ASSERT_EQ(RegQueryValueExA(key, "List", nullptr, &type, reinterpret_cast<BYTE*>(narrow), &size),
              ERROR_SUCCESS);
    // The narrow read returns the original 11 bytes unchanged.
    EXPECT_EQ(std::string(narrow, size), std::string(multi, sizeof multi));
    // Odd byte counts are not UTF-16 text.
    EXPECT_EQ(RegSetValueExW(key, u"Odd", 0, REG_SZ, reinterpret_cast<BYTE const*>(u"x"), 3),
              ERROR_INVALID_PARAMETER);
    RegCloseKey(key);

    HKEY user = nullptr;
    // The key created under HKEY_LOCAL_MACHINE does not exist under HKEY_CURRENT_USER.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Text", 0, KEY_READ, &user),
              ERROR_FILE_NOT_FOUND);
}
