// User lookup and verification through OrvMan on every server: each user-name form, the
// refusals, filter text in names, account state, and users of the child domain (the demo
// world's EMEA) and of the trusted forest.
#include "fixture.h"

#include <orvlib/OrvMan.h>

#include <cctype>

namespace behaviour {
namespace {

// Checks OrvMan's user lookups against each server named by the suite parameter. Each test makes
// its accounts under the fixture's m_unit with names built from m_tag. It then feeds names in
// several forms to findUser, findUserInfo, searchForUser, verifyUser, verifyUser2,
// ValidateUserAndRetrieveAttributes and the account-row queries, and compares the DN, GUID key or
// error record that comes back. Error flattens a status into the text the refusal tables spell
// out, and S and O carry strings between std::string and OrvString. The child-domain test runs
// only on the embedded server, and the forest test only when the fixture has a partner and the
// server is not Samba.
std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}
// Builds an OrvString from the string's characters, both to pass test names into OrvMan and to
// compare DNs with icompare.
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}
// Lower-cases byte by byte. Each char goes through unsigned char first because std::tolower is
// undefined for negative values other than EOF, which non-ASCII bytes give where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}
// The GUID's octets as 32 hex digits, the first three fields byte-reversed.
std::string Octets(std::string const& guid) {
    // Strips the dashes, reverses the byte pairs within the first 8, next 4 and next 4 digits, and
    // keeps the last 16 as they are: 00112233-4455-6677-8899-aabbccddeeff gives
    // 33221100554477668899aabbccddeeff.
    std::string hex;
    for (char c : guid)
        if (c != '-') hex += c;
    // Copies n digits starting at "at", two at a time from the end; n is even in every call, so
    // the pairs line up.
    auto rev = [&](size_t at, size_t n) {
        std::string out;
        for (size_t i = at + n; i > at; i -= 2)
            out += hex.substr(i - 2, 2);
        return out;
    };
    return rev(0, 8) + rev(8, 4) + rev(12, 4) + hex.substr(16);
}

// The CORP domain as a DN and as a DNS name; several calls take either form.
constexpr char kCorpDn[] = "DC=corp,DC=example,DC=test";
constexpr char kCorpDns[] = "corp.example.test";

// Fixture for the lookup tests; the parameter is "embedded" or "samba", and m_unit, m_tag,
// CreateUser and Create come from OnServer.
class UserLookup : public OnServer {
protected:
    bool embedded() const { return GetParam() == "embedded"; }
    // The first error record's code, key and value.
    static std::string Error(OrvStatus const& st) {
        // A status with no records also reads as "ok", so the "ok" rows match any success.
        // Otherwise only the first record is shown, as "code key | value", e.g. "136 Cannot
        // findUser, no name given | " when the value is empty.
        if (st.isOK() || st.entries() == 0) return "ok";
        OrvRecord const& r = st.index(0);
        return std::to_string(r.getCode()) + " " + S(r.getKeyString()) + " | " +
               S(r.getValueString());
    }
    // Writes one attribute through ADSI: Put only fills the object's property cache, and SetInfo
    // sends it to the directory. The first HRESULT that is not S_OK is returned, so a failed open
    // or Put never reaches SetInfo.
    HRESULT Put(std::string const& dn, char16_t const* name, std::u16string const& value) {
        ComPtr<IADs> object;
        HRESULT hr =
            ADsOpenObject(Path(dn).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, object);
        if (hr != S_OK) return hr;
        if ((hr = object->Put(name, Variant(value))) != S_OK) return hr;
        return object->SetInfo();
    }
};

TEST_P(UserLookup, EveryNameFormFindsTheUser) {
    // The returned name is used both as the CN under m_unit and as the account name.
    std::string sam = CreateUser("f", u"Lookup-Pass-1");
    std::string dn = "CN=" + sam + "," + m_unit;
    // An account whose principal name is not made of its account name.
    std::string other = m_tag + "o";
    ASSERT_EQ(Create(m_unit, u"user", "CN=" + other,
                     {{u"sAMAccountName", Wide(other)},
                      {u"userPrincipalName", Wide("elsewhere" + m_tag + "@" + kCorpDns)}}),
              S_OK);

    OrvRecordB info;
    // Looks up by DN first to learn the GUID the GUID cases below need; 36 characters is the
    // dashed form.
    ASSERT_TRUE(OrvMan::findUserInfo(O(dn), info).isOK());
    std::string guid = S(info.getGuidString());
    ASSERT_EQ(guid.size(), 36u);
    EXPECT_EQ(S(info.getsAMAccountNameString()), sam);
    // rfind at position 0 checks that the SID starts with the domain-account prefix.
    EXPECT_EQ(S(info.getSidString()).rfind("S-1-5-21-", 0), 0u) << S(info.getSidString());
    EXPECT_EQ(info.getPrimaryGroupID(), 513);

    struct {
        std::string name, dn;
    } const cases[] = {
        {dn, dn},
        {sam + "@" + kCorpDns, dn},
        {"CORP\\" + sam, dn},
        {"corp/" + sam, dn},
        {sam, dn},
        {"corp.example.test\\" + sam, dn},
        // No account has this principal name: the account name before the "@" finds it.
        {other + "@" + kCorpDns, "CN=" + other + "," + m_unit},
        {"elsewhere" + m_tag + "@" + kCorpDns, "CN=" + other + "," + m_unit},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OrvString found;
        OrvStatus st = OrvMan::findUser(O(c.name), found);
        ASSERT_TRUE(st.isOK()) << Error(st);
        // icompare, because the returned DN's case may differ from the one built here.
        EXPECT_TRUE(found.icompare(O(c.dn))) << S(found);
        OrvRecordB record;
        // findUserInfo puts the DN in the record's value, and it must agree with findUser for
        // every form.
        st = OrvMan::findUserInfo(O(c.name), record);
        ASSERT_TRUE(st.isOK()) << Error(st);
        EXPECT_TRUE(record.getValueString().icompare(O(c.dn))) << S(record.getValueString());
    }

    // With a password the search binds as the user looked up, with the password as given.
    struct {
        char16_t const* password;
        bool found;
    } const binds[] = {{u"Lookup-Pass-1", true}, {u"Wrong-Pass-1", false}};
    for (auto const& b : binds) {
        SCOPED_TRACE(Narrow(b.password));
        OrvString found;
        // The wrong password makes the whole lookup fail, so isOK alone tells the two rows apart.
        EXPECT_EQ(OrvMan::findUser(O(sam), found, OrvString(b.password)).isOK(), b.found);
        OrvRecordB record;
        OrvStatus st = OrvMan::findUserInfo(O(sam), record, OrvString(b.password), nullptr);
        EXPECT_EQ(st.isOK(), b.found) << Error(st);
    }

    // The narrow family: principal name, down-level name and the GUID in both its forms.
    struct {
        std::string upn, downLevel, guid;
    } const narrow[] = {
        {sam + "@" + kCorpDns, "", ""}, {"", "CORP\\" + sam, ""}, {"", "", guid},
        {"", "", "{" + guid + "}"},     {"", "", Octets(guid)},
    };
    // Each row sets exactly one of principal name, down-level name or GUID. The GUID is given
    // dashed, braced, or as the octet string from Octets.
    for (auto const& c : narrow) {
        SCOPED_TRACE(c.upn + c.downLevel + c.guid);
        AttributeTable table;
        std::string key;
        OrvStatus st = OrvMan::searchForUser(O(c.upn), O(c.downLevel), O(c.guid), table, key);
        ASSERT_TRUE(st.isOK()) << Error(st);
        // searchForUser's key is the account's GUID, compared without case.
        EXPECT_EQ(Lower(key), Lower(guid));
        std::string foundDn;
        ASSERT_TRUE(table.count(key));
        // The row for the key must carry userPasswordExpires for each form.
        EXPECT_EQ(table[key].count("userPasswordExpires"), 1u);
        std::string rowKey;
        AttributeRow row;
        // The row is found again by GUID so that its distinguishedName can be read at index 0.
        ASSERT_TRUE(orvUserAuthentication::findRowbyObjectGUID(table, guid, row, rowKey));
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", foundDn, 0);
        EXPECT_TRUE(O(foundDn).icompare(O(dn))) << foundDn;
        // verifyAccount takes the table and key just filled, and a sound account passes.
        EXPECT_TRUE(OrvMan::verifyAccount(key, table).isOK());
    }

    // verifyUser takes the domain as a DN or as a DNS name and gives the same DN for both.
    for (std::string domain : {std::string(kCorpDn), std::string(kCorpDns)}) {
        OrvString found;
        ASSERT_TRUE(OrvMan::verifyUser(O(domain), O(sam), found).isOK()) << domain;
        EXPECT_TRUE(found.icompare(O(dn))) << S(found);
    }
    // A bare name is looked for in the first label of the domain given.
    for (char const* domain : {kCorpDns, "CORP"}) {
        AttributeTable table;
        OrvStatus st = OrvMan::verifyUser2(O(sam), O(domain), table);
        EXPECT_TRUE(st.isOK()) << domain << ": " << Error(st);
    }

    // The result is three strings, all lower-cased: the domain DN, the account name and the DN.
    std::vector<std::string> match =
        OrvMan::ValidateUserAndRetrieveAttributes(kCorpDn, "CORP\\" + sam);
    EXPECT_EQ(match, (std::vector<std::string>{Lower(kCorpDn), Lower(sam), Lower(dn)}));
    // The account exists, but not in the domain named, and has no principal name to match.
    std::string bare = m_tag + "n";
    ASSERT_EQ(Create(m_unit, u"user", "CN=" + bare, {{u"sAMAccountName", Wide(bare)}}), S_OK);
    // A name that does not match gives an empty vector rather than an error status.
    EXPECT_EQ(OrvMan::ValidateUserAndRetrieveAttributes("DC=other,DC=test", "CORP\\" + bare),
              std::vector<std::string>{});
}

TEST_P(UserLookup, RefusalsCarryTheirCodesAndMessages) {
    struct {
        std::string name, error;
    } const find[] = {
        {"", "136 Cannot findUser, no name given | "},
        {"CORP\\", "164 Invaid SAM account name specified.  SAM account name cannot end with a "
                   "slash character. | CORP\\"},
        {"CORP/", "164 Invaid SAM account name specified.  SAM account name cannot end with a "
                  "slash character. | CORP/"},
        {"CORP\\a\\b", "165 Invaid SAM account name specified.  SAM account name cannot contain "
                       "more than 1 slash character. | CORP\\a\\b"},
        {"CORP/a/b", "165 Invaid SAM account name specified.  SAM account name cannot contain "
                     "more than 1 slash character. | CORP/a/b"},
        {"bad*name", "166 Invaid SAM account name specified. | bad*name"},
    };
    for (auto const& c : find) {
        SCOPED_TRACE(c.name);
        // The output starts non-empty, so the length check proves that a refusal clears it.
        OrvString dn("unchanged");
        EXPECT_EQ(Error(OrvMan::findUser(O(c.name), dn)), c.error);
        EXPECT_EQ(dn.length(), 0u);
        OrvRecordB record;
        // findUserInfo refuses each bad name with the same record that findUser gives.
        EXPECT_EQ(Error(OrvMan::findUserInfo(O(c.name), record)), c.error);
    }
    OrvString account;
    // getUserName keeps the same slash rules; only the code at the front is compared.
    EXPECT_EQ(Error(OrvMan::getUserName(O("CORP\\a\\b"), account)).substr(0, 3), "165");
    EXPECT_EQ(Error(OrvMan::getUserName(O("CORP\\"), account)).substr(0, 3), "164");

    OrvString dn;
    // The doubled space before the bar shows that the key itself ends in a space; the value is the
    // domain given.
    EXPECT_EQ(Error(OrvMan::verifyUser(O(kCorpDn), OrvString(), dn)),
              std::string("133 Missing sAMAccountName for domain  | ") + kCorpDn);
    // An unknown account is E_FAIL under the method's name, not one of the numbered codes.
    EXPECT_EQ(Error(OrvMan::verifyUser(O(kCorpDn), O("nosuch" + m_tag), dn)),
              std::to_string(int(E_FAIL)) + " OrvMan::verifyUser | User Not Found");

    // The narrow family: error 130 under the operation's name, the cause as value and in
    // the table.
    std::string const longName(21, 'a');
    // Rows are: nothing given; principal names with a one-label suffix or with two '@'; down-level
    // names with a dotted domain, an over-long name or no domain; an unknown domain or suffix; and
    // an unknown user in each form.
    struct {
        std::string upn, downLevel, message;
    } const narrow[] = {
        {"", "", "Missing Arguments"},
        {"someone@corp", "", "Malformed User Principle Name (UPN)"},
        {"a@b@corp.example.test", "", "Malformed User Principle Name (UPN)"},
        {"", "corp.example\\someone", "Malformed NetBIOS Name (NB)"},
        {"", "CORP\\" + longName, "Invalid sAMAccountName"},
        {"", "someone", "Incorrect Arguments"},
        {"", "NOWHERE\\someone", "Invalid domain name"},
        {"someone@nowhere.test", "", "Invalid UPN suffix"},
        {"", "CORP\\nosuch" + m_tag, "User Not Found"},
        {"nosuch" + m_tag + "@corp.example.test", "", "User Not Found"},
    };
    for (auto const& c : narrow) {
        SCOPED_TRACE(c.upn + c.downLevel);
        AttributeTable table;
        std::string key;
        // The GUID argument is left empty, so only the principal or down-level name is tried.
        OrvStatus st = OrvMan::searchForUser(O(c.upn), O(c.downLevel), OrvString(), table, key);
        EXPECT_EQ(Error(st), "130 OrvMan::searchForUser | " + c.message);
        std::string recorded;
        // The same message is also stored in the table under the key's Error attribute.
        OrvMan::getAttributeFromResults(table, key, "Error", recorded, 0);
        EXPECT_EQ(recorded, c.message);
    }
    AttributeTable table;
    EXPECT_EQ(Error(OrvMan::verifyUser2(OrvString(), O(kCorpDns), table)),
              "130 OrvMan::verifyUser2 | Invalid Arguments, Missing user name.");
    // The record carries searchForUser's name, not verifyUser2's, so verifyUser2 passes on its
    // inner search's status.
    EXPECT_EQ(Error(OrvMan::verifyUser2(O("nosuch" + m_tag), O(kCorpDns), table)),
              "130 OrvMan::searchForUser | User Not Found");
}

// Filter syntax in a name is part of the value looked for, never of the filter.
TEST_P(UserLookup, FilterTextInANameFindsNothing) {
    // An account now exists in the unit, so a wildcard that reached the filter would have
    // something to match.
    CreateUser("i", u"Lookup-Pass-1");
    // Placed unescaped in an equality term, this text would close that term and add one that
    // matches every object.
    std::string const probe = "*)(objectClass=*";
    // The probe as a down-level name, a principal name and a DN, plus bare wildcards in the first
    // two forms.
    for (std::string name :
         {"CORP\\" + probe, probe + "@corp.example.test", "CN=" + probe + "," + m_unit,
          std::string("CORP\\*"), std::string("*@corp.example.test")}) {
        SCOPED_TRACE(name);
        OrvString dn;
        EXPECT_TRUE(OrvMan::findUser(O(name), dn).isError());
        // A refused lookup leaves the DN empty.
        EXPECT_EQ(dn.length(), 0u);
        OrvRecordB record;
        EXPECT_TRUE(OrvMan::findUserInfo(O(name), record).isError());
        EXPECT_TRUE(OrvMan::ValidateUserAndRetrieveAttributes(kCorpDn, name).empty());
    }
    // The probe and a lone wildcard also go in as bare account names to the domain-scoped calls.
    for (std::string account : {probe, std::string("*")}) {
        SCOPED_TRACE(account);
        OrvString dn;
        EXPECT_TRUE(OrvMan::verifyUser(O(kCorpDn), O(account), dn).isError());
        EXPECT_TRUE(OrvMan::getUserAccountBySAN(kCorpDn, account).empty());
        EXPECT_TRUE(OrvMan::getUserAccountByUPN(kCorpDn, account + "@corp.example.test").empty());
        AttributeTable table;
        std::string key;
        EXPECT_TRUE(
            OrvMan::searchForUser(OrvString(), O("CORP\\" + account), OrvString(), table, key)
                .isError());
    }
}

TEST_P(UserLookup, ExpiredAndDisabledAccounts) {
    std::string fine = CreateUser("a", u"Lookup-Pass-1");
    // Only this account is made with false as CreateUser's third argument.
    std::string disabled = CreateUser("d", u"Lookup-Pass-1", false);
    std::string expired = CreateUser("e", u"Lookup-Pass-1");
    std::string stale = CreateUser("p", u"Lookup-Pass-1");
    std::string never = CreateUser("n", u"Lookup-Pass-1");
    // 2000-01-01: long past.
    ASSERT_EQ(Put("CN=" + expired + "," + m_unit, u"accountExpires", u"125911584000000000"), S_OK);
    // Must change at next logon: the password counts as expired.
    ASSERT_EQ(Put("CN=" + stale + "," + m_unit, u"pwdLastSet", u"0"), S_OK);
    // The largest signed 64-bit value; the "ok" row expects it not to be read as a past expiry
    // date.
    ASSERT_EQ(Put("CN=" + never + "," + m_unit, u"accountExpires", u"9223372036854775807"), S_OK);

    struct {
        std::string account, error;
    } const cases[] = {
        {fine, "ok"},
        {never, "ok"},
        // Disabled is not expired: the account is found and its dates are sound.
        {disabled, "ok"},
        {expired, "130 OrvMan::verifyAccount | User account has expired"},
        {stale, "130 OrvMan::verifyAccount | User password has expired"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.account);
        AttributeTable table;
        // Only the expired account and the must-change account are refused, each under
        // verifyAccount's name.
        EXPECT_EQ(Error(OrvMan::verifyUser2(O(c.account), O(kCorpDns), table)), c.error);
        OrvString dn;
        // findUser ignores account state, so every account is found, the expired ones included.
        EXPECT_TRUE(OrvMan::findUser(O("CORP\\" + c.account), dn).isOK());
    }
}

// The demo world's child domain EMEA has an "erik" as CORP has: each domain's own is its
// answer, and the account rows list both.
TEST_P(UserLookup, UsersOfTheChildDomainFromTheParent) {
    if (!embedded()) GTEST_SKIP() << "the test controller has no child domain";
    // The same first name in both domains. "Erik Ek" sorts before "Erik Eriksson" because 'k'
    // comes before 'r', which fixes the order expected after the sort below.
    std::string const corpErik = "CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test";
    std::string const emeaErik = "CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test";
    // The EMEA forms (principal name, NetBIOS, DNS name with slash, DN) give EMEA's Erik. CORP's
    // NetBIOS name, the bare name and CORP's principal name give CORP's.
    struct {
        std::string name, dn;
    } const cases[] = {
        {"erik@emea.corp.example.test", emeaErik},
        {"EMEA\\erik", emeaErik},
        {"emea.corp.example.test/erik", emeaErik},
        {emeaErik, emeaErik},
        {"CORP\\erik", corpErik},
        {"erik", corpErik},
        {"erik@corp.example.test", corpErik},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        OrvString dn;
        OrvStatus st = OrvMan::findUser(O(c.name), dn);
        ASSERT_TRUE(st.isOK()) << Error(st);
        // A principal name's DN comes back lower-cased.
        EXPECT_TRUE(dn.icompare(O(c.dn))) << S(dn);
        OrvRecordB record;
        st = OrvMan::findUserInfo(O(c.name), record);
        ASSERT_TRUE(st.isOK()) << Error(st);
        // findUserInfo's value is compared exactly, unlike findUser's DN.
        EXPECT_EQ(S(record.getValueString()), c.dn);
    }
    // The account rows for CORP\erik hold both Eriks; row[0] is the DN.
    std::vector<OrvAccountRow> rows = OrvMan::getUserAccountBySANOrUPN("CORP\\erik", kCorpDn);
    std::vector<std::string> dns;
    for (auto const& row : rows)
        dns.push_back(row[0]);
    // Sorted so the check does not depend on the order in which the rows come back.
    std::sort(dns.begin(), dns.end());
    EXPECT_EQ(dns, (std::vector<std::string>{corpErik, emeaErik}));

    for (auto [downLevel, dn] : {std::pair{"EMEA\\erik", emeaErik}, {"CORP\\erik", corpErik}}) {
        AttributeTable table;
        std::string key;
        OrvStatus st = OrvMan::searchForUser(OrvString(), O(downLevel), OrvString(), table, key);
        ASSERT_TRUE(st.isOK()) << Error(st);
        AttributeRow row;
        std::string rowKey, found;
        // The key from searchForUser is the GUID that finds the row.
        ASSERT_TRUE(orvUserAuthentication::findRowbyObjectGUID(table, key, row, rowKey));
        orvUserAuthentication::getAttributeFromRow(row, "distinguishedName", found, 0);
        EXPECT_EQ(found, dn) << downLevel;
    }
    OrvString dn;
    // With the child domain's DNS name, a bare name resolves in that domain.
    ASSERT_TRUE(OrvMan::verifyUser(O("emea.corp.example.test"), O("erik"), dn).isOK());
    EXPECT_EQ(S(dn), emeaErik);
    EXPECT_TRUE(OrvMan::verifyUser(O(kCorpDn), O("EmeaStaff"), dn).isError());
}

TEST_P(UserLookup, UsersOfTheTrustedForest) {
    if (!m_server.partner) GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    // The lookups bind to the partner's controller as this forest's account.
    if (GetParam() == "samba") GTEST_SKIP() << "Samba has no cross-forest binds";
    TrustedForest const& partner = *m_server.partner;
    // Turns the partner's DNS name into a DN: "partner.test" becomes "DC=partner,DC=test". Each
    // pass replaces the first dot left, and ",DC=" holds none, so the loop ends.
    std::string base = "DC=" + partner.dns;
    for (size_t dot; (dot = base.find('.')) != std::string::npos;)
        base.replace(dot, 1, ",DC=");
    std::string const paula = "CN=Paula Park,CN=Users," + base;
    // The partner user's principal name, and its NetBIOS name with either separator.
    for (std::string name :
         {partner.user + "@" + partner.dns, partner.netBios + "\\" + partner.user,
          partner.netBios + "/" + partner.user}) {
        SCOPED_TRACE(name);
        OrvString dn;
        OrvStatus st = OrvMan::findUser(O(name), dn);
        ASSERT_TRUE(st.isOK()) << Error(st);
        EXPECT_TRUE(dn.icompare(O(paula))) << S(dn);
        OrvRecordB record;
        st = OrvMan::findUserInfo(O(name), record);
        ASSERT_TRUE(st.isOK()) << Error(st);
        EXPECT_TRUE(record.getValueString().icompare(O(paula))) << S(record.getValueString());
        // The record also carries the partner's account name.
        EXPECT_EQ(S(record.getsAMAccountNameString()), partner.user);
    }
    OrvString dn;
    // getDN resolves the bare account name within the partner's DNS domain.
    ASSERT_TRUE(OrvMan::getDN(O(partner.user), O(partner.dns), dn).isOK());
    EXPECT_TRUE(dn.icompare(O(paula))) << S(dn);
}

// Each test runs once per server. The parameter is also the test-name suffix, and embedded() and
// the Samba skip compare against it.
INSTANTIATE_TEST_SUITE_P(Servers, UserLookup, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
