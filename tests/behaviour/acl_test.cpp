// Security descriptors through OrvSec on every server: entries added in canonical order and
// removed by trustee, the DACL-only write of a delegated account, two writers of one unit,
// and the report naming the objects behind the entries' GUIDs.
#include "fixture.h"

#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSec.h>
#include <orvlib/OrvStatusCodes.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace behaviour {
namespace {

constexpr char kUserClass[] = "{bf967aba-0de6-11d0-a285-00aa003049e2}";
constexpr char kGroupClass[] = "{bf967a9c-0de6-11d0-a285-00aa003049e2}";
constexpr char kOuClass[] = "{bf967aa5-0de6-11d0-a285-00aa003049e2}";
constexpr char kMemberAttribute[] = "{bf9679c0-0de6-11d0-a285-00aa003049e2}";

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

OrvSecAce Entry(std::string const& trustee, std::int32_t type, std::int32_t mask,
                std::int32_t aceFlags = 0, char const* objectType = "",
                char const* inheritedType = "") {
    OrvSecAce ace;
    ace.trustee = O(trustee);
    ace.aceType = type;
    ace.accessMask = mask;
    ace.aceFlags = aceFlags;
    ace.setObjectTypeGuid(objectType);
    ace.setInheritedObjectTypeGuid(inheritedType);
    ace.setFlags();
    return ace;
}

// The explicit entries of a trustee in the unit's DACL, in DACL order.
std::vector<OrvSecAce> EntriesOf(std::string const& unit, std::string const& trustee) {
    OrvSec sec;
    std::vector<OrvSecAce> out;
    if (sec.load(O(unit)).isError() || !sec.dacl) return out;
    for (OrvSecAce const& ace : sec.dacl->aces)
        if (ace.trustee == O(trustee)) out.push_back(ace);
    return out;
}

class Acl : public OnServer {
protected:
    // A security group of the unit whose account name is `account`; "CORP\account".
    std::string Group(std::string const& account) {
        EXPECT_EQ(Create(m_unit, u"group", "CN=" + account, {{u"sAMAccountName", Wide(account)}}),
                  S_OK);
        return "CORP\\" + account;
    }
};

TEST_P(Acl, EntriesAreAddedInCanonicalOrderAndRemovedByTheUpperCaseTrustee) {
    std::string setup = Group(Upper(m_tag + "SETUP"));
    std::string mixed = Group(m_tag + "Mixed");
    OrvSec sec;
    ASSERT_TRUE(sec.load(O(m_unit)).isOK());
    ASSERT_NE(sec.dacl, nullptr);
    EXPECT_EQ(sec.dn, O(m_unit));
    EXPECT_TRUE(sec.seDaclPresent);
    EXPECT_TRUE(sec.seSelfRelative);
    EXPECT_GT(sec.owner.length(), 0u);

    OrvSecAceA aces;
    aces.insert(Entry(setup, 0, 0x20000));               // allowed
    aces.insert(Entry(setup, 5, 0x3, 0x2, kGroupClass)); // allowed, object
    aces.insert(Entry(setup, 6, 0x1, 0xA, kUserClass));  // denied, object
    aces.insert(Entry(setup, 1, 0x40000, 0x2));          // denied
    aces.insert(Entry(mixed, 0, 0x10));
    OrvStatus added = sec.addDaclAce(aces);
    ASSERT_TRUE(added.isOK()) << added.entries();

    auto written = EntriesOf(m_unit, setup);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], aces.index(3));
    EXPECT_EQ(written[1], aces.index(2));
    EXPECT_EQ(written[2], aces.index(0));
    EXPECT_EQ(written[3], aces.index(1));
    // The whole list stays canonical: no explicit entry after an inherited one, denied
    // entries before allowed ones.
    OrvSec again;
    ASSERT_TRUE(again.load(O(m_unit)).isOK());
    int last = 0;
    for (OrvSecAce const& ace : again.dacl->aces) {
        int group = (ace.aceFlags & 0x10) ? 4
                    : ace.aceType == 1    ? 0
                    : ace.aceType == 6    ? 1
                    : ace.aceType == 0    ? 2
                                          : 3;
        EXPECT_GE(group, last) << static_cast<char const*>(ace.trustee);
        last = group;
    }

    // Given in lower case: the upper-case trustee goes, the mixed-case one stays (only the
    // spelling the directory uses for the product's groups matches).
    std::string lowerSetup = "corp\\" + m_tag + "setup";
    for (char& c : lowerSetup)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ASSERT_TRUE(sec.deleteDaclAce(O(lowerSetup)).isOK());
    ASSERT_TRUE(sec.deleteDaclAce(O("corp\\" + m_tag + "mixed")).isOK());
    EXPECT_TRUE(EntriesOf(m_unit, setup).empty());
    EXPECT_EQ(EntriesOf(m_unit, mixed).size(), 1u);
}

TEST_P(Acl, RequestsRefusedBeforeTheDirectoryIsTouched) {
    std::string setup = Group(Upper(m_tag + "S"));
    struct Case {
        char const* what;
        bool load;
        std::vector<OrvSecAce> aces;
        int code;
        char const* detail;
    } const cases[] = {
        {"not loaded", false, {Entry(setup, 0, 1)}, ORV_ERR_ADD_ACE_NO_DACL, "Null Dacl"},
        {"nothing to add", true, {}, ORV_ERR_ADD_ACE_EMPTY, "Empty request"},
        {"an entry without trustee",
         true,
         {Entry(setup, 0, 1), Entry("", 0, 2)},
         ORV_ERR_ADD_ACE_NO_TRUSTEE,
         nullptr},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.what);
        OrvSec sec;
        if (c.load) {
            ASSERT_TRUE(sec.load(O(m_unit)).isOK());
        }
        OrvSecAceA aces;
        for (auto const& a : c.aces)
            aces.insert(a);
        OrvStatus status = sec.addDaclAce(aces);
        ASSERT_EQ(status.entries(), 1u);
        EXPECT_EQ(status.index(0).getCode(), c.code);
        EXPECT_EQ(status.index(0).getValueString(), c.detail ? O(c.detail) : O(m_unit));
        EXPECT_TRUE(EntriesOf(m_unit, setup).empty());
    }
    OrvSec unloaded;
    OrvStatus status = unloaded.deleteDaclAce(O(setup));
    EXPECT_EQ(status.index(0).getCode(), ORV_ERR_DELETE_ACE_NO_DACL);
    OrvSec loaded;
    ASSERT_TRUE(loaded.load(O(m_unit)).isOK());
    status = loaded.deleteDaclAce(O(""));
    EXPECT_EQ(status.index(0).getCode(), ORV_ERR_DELETE_ACE_NO_TRUSTEE);
    EXPECT_EQ(status.index(0).getValueString(), O(m_unit));
}

// A unit's delegated administrator holds WRITE_DAC (and READ_CONTROL) on it, but may not
// change its owner or SACL: its DACL writes must carry the DACL-only security mask.
TEST_P(Acl, AnAccountHoldingWriteDacWritesTheDaclOnly) {
    std::u16string const password = u"Dacl-Only-Pass-7";
    std::string delegate = "CORP\\" + CreateUser("d", password.c_str());
    std::string target = Group(Upper(m_tag + "T"));
    OrvSec admin;
    ASSERT_TRUE(admin.load(O(m_unit)).isOK());
    OrvSecAce grant = Entry(delegate, 0, 0x60000); // READ_CONTROL | WRITE_DAC
    ASSERT_TRUE(admin.addDaclAce(grant).isOK());

    {
        OrvCredentialScope as(s_GroupChangesTlsIndex, O(delegate),
                              OrvString(std::u16string_view(password)));
        OrvSec sec;
        ASSERT_TRUE(sec.load(O(m_unit)).isOK());
        OrvSecAce ace = Entry(target, 0, 0x1);
        OrvStatus added = sec.addDaclAce(ace);
        EXPECT_TRUE(added.isOK());
        EXPECT_EQ(EntriesOf(m_unit, target).size(), 1u);
        EXPECT_TRUE(sec.deleteDaclAce(O(target)).isOK());
        EXPECT_TRUE(EntriesOf(m_unit, target).empty());
    }

    // The same write without the option (owner, group and DACL): refused, nothing changed.
    ComPtr<IADs> unit;
    ASSERT_EQ(ADsOpenObject(Path(m_unit).c_str(), Wide(delegate).c_str(), password.c_str(),
                            ADS_SECURE_AUTHENTICATION, unit),
              S_OK);
    VARIANT v;
    ASSERT_EQ(unit->Get(u"nTSecurityDescriptor", v), S_OK);
    ComPtr<IADsSecurityDescriptor> sd;
    ASSERT_EQ(QueryInterface(v.pdispVal(), sd), S_OK);
    ComPtr<IDispatch> dacl;
    ASSERT_EQ(sd->get_DiscretionaryAcl(dacl), S_OK);
    ComPtr<IADsAccessControlList> list;
    ASSERT_EQ(QueryInterface(dacl, list), S_OK);
    ASSERT_TRUE(OrvSecAcl::addAce(Entry(target, 0, 0x1), list).isOK());
    ASSERT_EQ(unit->Put(u"nTSecurityDescriptor", Variant(ComPtr<IDispatch>(sd))), S_OK);
    EXPECT_LT(unit->SetInfo(), 0);
    EXPECT_TRUE(EntriesOf(m_unit, target).empty());
}

// Threads adding entries to one unit at once: every entry of every thread is kept.
TEST_P(Acl, TwoWritersOfOneUnitKeepBothChanges) {
    std::string trustee = Group(Upper(m_tag + "W"));
    constexpr int kThreads = 2, kEach = 4;
    std::vector<OrvStatus> results(kThreads * kEach);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                OrvSec sec;
                OrvStatus s = sec.load(O(m_unit));
                OrvSecAce ace = Entry(trustee, t == 0 ? 0 : 1, 1 << (t * kEach + i));
                if (s.isOK()) s = sec.addDaclAce(ace);
                results[static_cast<std::size_t>(t * kEach + i)] = s;
            }
        });
    for (auto& th : threads)
        th.join();
    for (auto const& r : results)
        EXPECT_TRUE(r.isOK());
    auto written = EntriesOf(m_unit, trustee);
    std::int32_t masks = 0;
    for (auto const& ace : written)
        masks |= ace.accessMask;
    EXPECT_EQ(written.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(masks, (1 << (kThreads * kEach)) - 1);
}

// An entry whose object type is an object's own GUID names that object: the GUID is looked
// up as written, not as 32 digits read in byte order (another GUID).
TEST_P(Acl, TheReportNamesTheObjectOfAGuid) {
    std::string trustee = Group(Upper(m_tag + "R"));
    OrvString guid;
    ASSERT_TRUE(OrvMan::getGuid(O("CN=" + Upper(m_tag + "R") + "," + m_unit), guid).isOK());
    ASSERT_EQ(guid.length(), 36u); // canonical, without braces
    std::string braced = "{" + std::string(static_cast<char const*>(guid)) + "}";
    OrvSec sec;
    ASSERT_TRUE(sec.load(O(m_unit)).isOK());
    OrvSecAce ace = Entry(trustee, 5, 0x10, 0, braced.c_str());
    ASSERT_TRUE(sec.addDaclAce(ace).isOK());
    ASSERT_TRUE(sec.load(O(m_unit)).isOK());
    OrvStringA report;
    unsigned count = 0;
    sec.reportDacl(report, count, O(trustee));
    ASSERT_EQ(count, 1u);
    std::string text;
    for (unsigned i = 0; i < report.entries(); ++i)
        text += static_cast<char const*>(report.index(i));
    EXPECT_NE(
        text.find("Guid: " + braced + "\n     CN=" + Upper(m_tag + "R") + "," + m_unit + "\n"),
        std::string::npos)
        << text;
}

// The report of the entries the product gives a unit's Setup group (and one denied entry),
// against the fixture; schema GUIDs name their schema objects.
TEST_P(Acl, ReportOfAProductUnitMatchesTheFixture) {
    if (GetParam() == "embedded")
        GTEST_SKIP() << "the embedded directory keeps no schema or extended-right objects";
    std::string account = Upper(m_tag + "_SETUP");
    std::string setup = Group(account);
    OrvSec sec;
    ASSERT_TRUE(sec.load(O(m_unit)).isOK());
    OrvSecAceA aces;
    aces.insert(Entry(setup, 5, 0x40, 0xA));
    aces.insert(Entry(setup, 5, 0x40000, 0xA));
    aces.insert(Entry(setup, 5, 0x3, 0x2, kOuClass));
    aces.insert(Entry(setup, 5, 0x1, 0xA, kGroupClass));
    aces.insert(Entry(setup, 5, 0x30, 0xA, kMemberAttribute, kGroupClass));
    aces.insert(Entry(setup, 5, 0xF01FF, 0x2, kUserClass));
    aces.insert(Entry(setup, 5, 0x3, 0x2, kUserClass));
    aces.insert(Entry(setup, 1, 0x10000, 0xA));
    ASSERT_TRUE(sec.addDaclAce(aces).isOK());
    ASSERT_TRUE(sec.load(O(m_unit)).isOK());
    OrvStringA report;
    unsigned count = 0;
    sec.reportDacl(report, count, O(account));
    EXPECT_EQ(count, 8u);
    std::string text;
    for (unsigned i = 0; i < report.entries(); ++i)
        text += static_cast<char const*>(report.index(i));

    std::ifstream in(std::string(ORVLIB_TEST_DATA) + "/acl_report.txt");
    ASSERT_TRUE(in) << "fixture missing";
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string expected = buffer.str();
    for (auto const& [key, value] :
         {std::pair<std::string, std::string>{"{TRUSTEE}", setup}, {"{BASE}", m_server.baseDn}})
        for (std::size_t at; (at = expected.find(key)) != std::string::npos;)
            expected.replace(at, key.size(), value);
    EXPECT_EQ(text, expected);
}

INSTANTIATE_TEST_SUITE_P(Servers, Acl, ::testing::Values("embedded", "samba"),
                         [](auto const& p) { return p.param; });

} // namespace
} // namespace behaviour
