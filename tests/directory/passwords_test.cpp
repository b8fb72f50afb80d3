// Authentication and passwords of directory users on the demo world: the generated passwords'
// layout, and what each operation records when it fails.
#include "support/ads_world.h"
#include "support/logged_world.h"

#include <orvlib/OrvMan.h>

#include <set>
#include <string>

namespace {

using Passwords = adstest::World;

// Alice is a user of the demo world whose password is Alice-Pass-1. kNobody names no object, and
// kStaff is an existing OU, so binding to it finds something that is not a user.
constexpr char kAlice[] = "CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";
constexpr char kNobody[] = "CN=Nobody,OU=Staff,DC=corp,DC=example,DC=test";
constexpr char kStaff[] = "OU=Staff,DC=corp,DC=example,DC=test"; // there, but no user
// These are compared with record codes exactly as named; the tests never interpret them further.
constexpr HRESULT kNoSuchObject = static_cast<HRESULT>(0x80072030);
constexpr HRESULT kLogonFailure = static_cast<HRESULT>(0x8007052E);

// These are the four classes the generator draws from. The final check in the first test expects
// every character of every class to appear at least once.
std::u16string const kUpper = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ";
std::u16string const kLower = u"abcdefghijklmnopqrstuvwxyz";
std::u16string const kDigits = u"0123456789";
std::u16string const kSpecial = u"!@#%^&*()[]{}`~-+  ?<>.,;:'";

// Converting to std::string makes EXPECT_EQ compare text, not char pointers.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}

bool In(std::u16string const& chars, char16_t c) {
    return chars.find(c) != std::u16string::npos;
}

// The last record of a failed status: the failing step's code and text.
OrvRecord const& Last(OrvStatus const& status) {
    // The caller must pass a status with at least one record.
    return status.index(status.entries() - 1);
}

// Over 400 passwords, each is 64 characters long. Positions 0 to 4 are digits, positions 5 to 8
// are one upper, lower, digit and special character in that order, and the rest may come from any
// class. No password repeats.
TEST(GeneratedPassword, FiveDigitsThenOneOfEachClassThenAnyClassTo64) {
    std::set<std::u16string> seen;
    std::set<char16_t> used;
    for (int i = 0; i < 400; ++i) {
        std::u16string p(OrvMan::generatePassword().view());
        SCOPED_TRACE(i);
        ASSERT_EQ(p.size(), 64u);
        for (int k = 0; k < 5; ++k)
            EXPECT_TRUE(In(kDigits, p[k])) << k;
        EXPECT_TRUE(In(kUpper, p[5]));
        EXPECT_TRUE(In(kLower, p[6]));
        EXPECT_TRUE(In(kDigits, p[7]));
        EXPECT_TRUE(In(kSpecial, p[8]));
        for (char16_t c : p)
            EXPECT_TRUE(In(kUpper + kLower + kDigits + kSpecial, c)) << int(c);
        EXPECT_TRUE(seen.insert(p).second) << "a password came twice";
        // Only positions 9 to 63 are collected, 55 characters per password, because the first nine
        // are fixed by class.
        used.insert(p.begin() + 9, p.end());
    }
    // 400 x 55 free draws: every character of every class turns up, the last ones included.
    for (char16_t c : kUpper + kLower + kDigits + kSpecial)
        EXPECT_TRUE(used.count(c)) << "never drawn: " << char(c);
}

// Each operation runs once against a DN with no object and once against an OU. Its last record
// must carry the operation's own text and the DN as its value. The no-such-object code is checked
// only for the missing DN.
TEST_F(Passwords, EachOperationNamesItsFailureAndTheUser) {
    OrvString const nobody(kNobody), notAUser(kStaff);
    struct Case {
        char const* name;
        OrvStatus (*run)(OrvString const& dn);
        char const* text;
    } const cases[] = {
        {"change",
         [](OrvString const& dn) {
             return OrvMan::changePassword(dn, OrvString("Alice-Pass-1"), OrvString("New-Pass-2"));
         },
         "Cannot change from old to new user password"},
        {"reset",
         [](OrvString const& dn) { return OrvMan::changePassword(dn, OrvString("New-Pass-2")); },
         "Cannot change user password"},
        {"describe",
         [](OrvString const& dn) { return OrvMan::changeUserDescription(dn, OrvString("x")); },
         "Cannot find user"},
        {"is enabled",
         [](OrvString const& dn) {
             // enabled starts true, so the check shows that the failed call leaves it false.
             bool enabled = true;
             OrvStatus st = OrvMan::isUserAccountEnabled(dn, enabled);
             EXPECT_FALSE(enabled);
             return st;
         },
         "Cannot Bind User Account"},
        {"set enabled", [](OrvString const& dn) { return OrvMan::setUserAccountEnabled(dn, 0); },
         "Cannot enable/disable User Account"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OrvStatus missing = c.run(nobody);
        ASSERT_TRUE(missing.isError());
        EXPECT_EQ(Last(missing).getCode(), kNoSuchObject);
        EXPECT_EQ(S(Last(missing).getKeyString()), c.text);
        EXPECT_EQ(S(Last(missing).getValueString()), kNobody);

        // For the OU, only the text and the DN are checked, not the code.
        OrvStatus unit = c.run(notAUser);
        ASSERT_TRUE(unit.isError());
        EXPECT_EQ(S(Last(unit).getKeyString()), c.text);
        EXPECT_EQ(S(Last(unit).getValueString()), kStaff);
    }
    // Nothing above reached Alice.
    EXPECT_TRUE(OrvMan::authenticateUser(OrvString("alice"), OrvString("Alice-Pass-1"), OrvString())
                    .isOK());
}

// A wrong old password fails at the save step with a negative code, and a different text from the
// bind failure in the table above. Afterwards the old password still works and the new one does
// not.
TEST_F(Passwords, AWrongOldPasswordChangesNothing) {
    OrvString const alice(kAlice);
    OrvStatus st = OrvMan::changePassword(alice, OrvString("Not-Her-Pass-1"), OrvString("New-2-a"));
    ASSERT_TRUE(st.isError());
    EXPECT_LT(Last(st).getCode(), 0);
    EXPECT_EQ(S(Last(st).getKeyString()), "Cannot save change from old to new user password");
    EXPECT_EQ(S(Last(st).getValueString()), kAlice);
    EXPECT_TRUE(OrvMan::authenticateUser(OrvString("alice"), OrvString("Alice-Pass-1"), OrvString())
                    .isOK());
    EXPECT_TRUE(
        OrvMan::authenticateUser(OrvString("alice"), OrvString("New-2-a"), OrvString()).isError());
}

TEST_F(Passwords, AuthenticationFailures) {
    // Refused credentials: the logon failure with its system message, nothing else.
    for (char const* name : {"alice", "CORP\\alice", "nobody", "alice@corp.example.test"}) {
        SCOPED_TRACE(name);
        OrvStatus st =
            OrvMan::authenticateUser(OrvString(name), OrvString("Wrong-Pass-1"), OrvString());
        ASSERT_TRUE(st.isError());
        // A refusal yields exactly one record, with the logon-failure code and a non-empty
        // message.
        ASSERT_EQ(st.entries(), 1u);
        EXPECT_EQ(st.index(0).getCode(), kLogonFailure);
        EXPECT_NE(st.index(0).getMsgString().length(), 0u);
    }
    // An empty password is no password.
    EXPECT_EQ(
        Last(OrvMan::authenticateUser(OrvString("alice"), OrvString(), OrvString())).getCode(),
        kLogonFailure);
    // A name whose domain cannot be derived: that failure, marked as this operation's.
    OrvStatus st =
        OrvMan::authenticateUser(OrvString("a@b@corp.example.test"), OrvString("x"), OrvString());
    // Unlike a refusal, this failure adds the operation's own record last, with code 165 and that
    // text.
    ASSERT_TRUE(st.isError());
    EXPECT_EQ(Last(st).getCode(), 165);
    EXPECT_EQ(S(Last(st).getKeyString()), "Cannot authenticate A user");
}

} // namespace

namespace {

using LoggedPasswords = LoggedWorld;

// The test authenticates successfully, fails with a wrong password, then changes and resets
// Alice's password, so the log covers every path that handles a password.
TEST_F(LoggedPasswords, TheLogTellsTheStepsAndNeverAPassword) {
    OrvString const alice(kAlice);
    EXPECT_TRUE(OrvMan::authenticateUser(OrvString("alice"), OrvString("Alice-Pass-1"), OrvString())
                    .isOK());
    EXPECT_TRUE(OrvMan::authenticateUser(OrvString("alice"), OrvString("Wrong-Pass-7"), OrvString())
                    .isError());
    EXPECT_TRUE(
        OrvMan::changePassword(alice, OrvString("Alice-Pass-1"), OrvString("Changed-Pass-7"))
            .isOK());
    EXPECT_TRUE(OrvMan::changePassword(alice, OrvString("Reset-Pass-7")).isOK());

    // The lines are joined so that each expected step can be found anywhere in the authentication
    // log.
    std::string steps;
    for (auto const& line : LinesOf("OrvMan::authenticateUser"))
        steps += line + "\n";
    for (char const* expected :
         {"Returend OrvMan::findCurrentDomain and Current Domain is DC=CORP,DC=EXAMPLE,DC=TEST",
          "Calling OrvMan::convertDnNetBios to get the NETBIOS name of DC=CORP,DC=EXAMPLE,DC=TEST",
          " Calling ValidateUserAndRetrieveAttributes",
          "ValidateUserAndRetrieveAttributes() returned : domain[DC=CORP,DC=EXAMPLE,DC=TEST] "
          "user[ALICE]",
          "Calling SUA->AuthenticateUser", "Authentication Failed."})
        EXPECT_NE(steps.find(expected), std::string::npos) << expected << "\n" << steps;
    // Every log line is searched, not only the authentication lines, for each of the four
    // passwords used.
    for (auto const& line : LogLines())
        for (char const* secret :
             {"Alice-Pass-1", "Wrong-Pass-7", "Changed-Pass-7", "Reset-Pass-7"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
}

} // namespace
