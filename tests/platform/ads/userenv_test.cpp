// Users' local profiles: made and deleted by SID text only, never anywhere else.
#include "platform/ads/environment.h"
#include "platform/ads/userenv.h"
#include "platform/win/lasterror.h"
#include "platform/win/winerror.h"
#include "support/temp_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kSid[] = u"S-1-5-21-100-200-300-1105";

class Profiles : public ::testing::Test {
protected:
    void SetUp() override {
        ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
                                           "S-1-5-21-3000000001-3000000002-3000000003"});
    }
    void TearDown() override { ads::SetJoinRecord(std::nullopt); }
    fs::path Folder() const { return m_state.State() / "profiles"; }
    // Makes the profile and a file in it; returns its path.
    fs::path Make(char16_t const* sid) {
        WCHAR path[512] = {};
        EXPECT_EQ(CreateProfile(sid, u"alice", path, 512), S_OK);
        fs::path made(std::string(path, path + std::char_traits<char16_t>::length(path)));
        std::ofstream(made / "ntuser.dat") << "x";
        return made;
    }
    static DWORD Delete(char16_t const* sid, char16_t const* computer = nullptr) {
        SetLastError(0);
        return DeleteProfileW(sid, nullptr, computer) ? 0 : GetLastError();
    }
    TempState m_state;
};

TEST_F(Profiles, MadeAndDeletedOnThisComputerOnly) {
    fs::path made = Make(kSid);
    EXPECT_EQ(made, Folder() / "S-1-5-21-100-200-300-1105");
    EXPECT_EQ(CreateProfile(kSid, u"alice", nullptr, 0), HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Delete(kSid, u"OTHERHOST"), ERROR_NOT_SUPPORTED);
    EXPECT_TRUE(fs::exists(made / "ntuser.dat"));
    EXPECT_EQ(Delete(kSid, u"orvhost"), 0u);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_EQ(Delete(kSid), ERROR_FILE_NOT_FOUND);
    Make(kSid);
    EXPECT_EQ(Delete(kSid, u"\\\\ORVHOST"), 0u);
}

TEST_F(Profiles, TextThatIsNoSidNamesNothing) {
    fs::path made = Make(kSid);
    for (char16_t const* bad :
         {u"", u"..", u"../profiles/S-1-5-21-100-200-300-1105", u"S-1-5-21-100-200-300-1105/..",
          u"S-1-5-21-100-200-300-1105/", u"BA", u"/etc", u"S-1-5-x"}) {
        SCOPED_TRACE(fs::path(std::u16string(bad)).string());
        EXPECT_EQ(Delete(bad), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(CreateProfile(bad, u"x", nullptr, 0),
                  HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(Delete(nullptr), ERROR_INVALID_PARAMETER);
    // Another spelling of the same SID names the same profile.
    EXPECT_EQ(Delete(u"s-1-5-21-100-200-300-1105"), 0u);
    EXPECT_FALSE(fs::exists(made));
    EXPECT_TRUE(fs::exists(Folder()));
}

// A link where a profile would be is removed as a link; what it points at stays.
TEST_F(Profiles, LinksAreNotFollowed) {
    fs::path outside = m_state.Root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "keep") << "x";
    Make(u"S-1-5-21-1-2-3-500");
    fs::create_directory_symlink(outside, Folder() / "S-1-5-21-1-2-3-501");
    fs::create_directory_symlink(outside, Folder() / "S-1-5-21-1-2-3-500" / "link");
    EXPECT_EQ(Delete(u"S-1-5-21-1-2-3-501"), 0u);
    EXPECT_EQ(Delete(u"S-1-5-21-1-2-3-500"), 0u);
    EXPECT_TRUE(fs::exists(outside / "keep"));

    // A profiles folder that is itself a link is refused.
    fs::remove_all(Folder());
    fs::create_directory_symlink(outside, Folder());
    fs::create_directory(outside / "S-1-5-21-1-2-3-502");
    EXPECT_EQ(Delete(u"S-1-5-21-1-2-3-502"), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(fs::exists(outside / "S-1-5-21-1-2-3-502"));
}

} // namespace
