/*
 * Tests sealing and opening secrets with CryptProtectData and CryptUnprotectData, which use a key
 * file kept in the state directory that each test's TempState provides. A sealed blob opens only
 * with the same entropy, unaltered bytes and the same state directory, and a failed open sets
 * ERROR_INVALID_DATA. Blob and Text move between std::string and DATA_BLOB so cases can be built
 * and read back as strings.
 */
#include "platform/machine/protect.h"
#include "platform/win/lasterror.h"
#include "platform/win/message.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {
// The blob points into the string's own buffer, so the string must outlive the blob and must not
// be resized while the blob is in use.
DATA_BLOB Blob(std::string& s) {
    return {static_cast<DWORD>(s.size()), reinterpret_cast<BYTE*>(s.data())};
}
// Copies exactly cbData bytes, so embedded zero bytes in sealed output survive for the search
// below.
std::string Text(DATA_BLOB const& b) {
    return std::string(reinterpret_cast<char*>(b.pbData), b.cbData);
}
} // namespace

TEST(Protect, SealsWithTheMachineKeyAndOpensOnlyUnaltered) {
    TempState temp;
    std::string secret = "s3cret-Passw0rd", salt = "entropy", other = "other";
    DATA_BLOB in = Blob(secret), entropy = Blob(salt), wrong = Blob(other), sealed{}, opened{};
    ASSERT_TRUE(CryptProtectData(&in, u"service account", &entropy, nullptr, nullptr, 0, &sealed));
    // Sealing must not leave the plaintext readable anywhere in the output bytes.
    EXPECT_EQ(Text(sealed).find(secret), std::string::npos);

    struct stat st {};
    ASSERT_EQ(stat((temp.State() / "machine.key").c_str(), &st), 0);
    // The key file is created by the first seal with owner-only permissions and holds 32 bytes.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    WCHAR* description = nullptr;
    ASSERT_TRUE(CryptUnprotectData(&sealed, &description, &entropy, nullptr, nullptr, 0, &opened));
    EXPECT_EQ(Text(opened), secret);
    EXPECT_EQ(std::u16string(description), u"service account");
    // Both outputs are allocated by the API and released with LocalFree.
    LocalFree(opened.pbData);
    LocalFree(description);

    std::string tampered = Text(sealed);
    // Flipping one bit 20 bytes before the end alters the sealed bytes without changing their
    // length.
    tampered[tampered.size() - 20] ^= 1;
    std::string truncated = Text(sealed).substr(0, 10);
    DATA_BLOB bad1 = Blob(tampered), bad2 = Blob(truncated);
    struct Case {
        DATA_BLOB* blob;
        DATA_BLOB* entropy;
    } cases[] = {{&sealed, &wrong}, {&sealed, nullptr}, {&bad1, &entropy}, {&bad2, &entropy}};
    for (auto const& c : cases) {
        EXPECT_FALSE(CryptUnprotectData(c.blob, nullptr, c.entropy, nullptr, nullptr, 0, &opened));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    }

    // Another machine (state directory) has another key.
    {
        // While this second TempState is alive it supplies the state directory, and the key
        // created there cannot open what the first key sealed.
        TempState elsewhere;
        EXPECT_FALSE(CryptUnprotectData(&sealed, nullptr, &entropy, nullptr, nullptr, 0, &opened));
    }
    LocalFree(sealed.pbData);
}

TEST(Protect, EmptyDataAndBadArguments) {
    TempState temp;
    // Zero bytes with a null pointer are valid input, and they round-trip to zero bytes.
    DATA_BLOB empty{0, nullptr}, sealed{}, opened{};
    ASSERT_TRUE(CryptProtectData(&empty, nullptr, nullptr, nullptr, nullptr, 0, &sealed));
    ASSERT_TRUE(CryptUnprotectData(&sealed, nullptr, nullptr, nullptr, nullptr, 0, &opened));
    EXPECT_EQ(opened.cbData, 0u);
    LocalFree(opened.pbData);
    LocalFree(sealed.pbData);
    // A nonzero size with no data is rejected before anything is sealed.
    DATA_BLOB broken{4, nullptr};
    EXPECT_FALSE(CryptProtectData(&broken, nullptr, nullptr, nullptr, nullptr, 0, &sealed));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(CryptProtectData(nullptr, nullptr, nullptr, nullptr, nullptr, 0, &sealed));
}
