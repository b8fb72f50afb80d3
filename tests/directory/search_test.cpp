// OrvMan::search, searchB, findGroup and searchUsers against the embedded demo world.
#include <orvlib/OrvMan.h>

#include "directory/credentials.h"
#include "runtime/thread_slots.h"
#include "support/ads_world.h"
#include "support/printers.h"

#include <gtest/gtest.h>

namespace {

using adstest::kCorp;

// This OU holds the demo world's two users, alice and bob.
constexpr char kStaff[] = "OU=Staff,DC=corp,DC=example,DC=test";

class Search : public adstest::World {
protected:
    // Builds a synchronous request with the given filter and attribute set. Scope, sort and the
    // other fields keep their defaults.
    static OrvSearch Request(char const* filter, std::initializer_list<char const*> attributes) {
        OrvSearch request;
        request.asynchronous = 0;
        request.filter = filter;
        for (char const* a : attributes)
            request.attributes.insert(OrvString(a));
        return request;
    }
    // Creates a group in OU=Staff as the domain's administrator.
    void CreateGroup(std::u16string const& rdn) {
        // Only the RDN is given before SetInfo writes the group.
        ComPtr<IADsContainer> staff;
        ASSERT_EQ(ADsOpenObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", adstest::kAdmin,
                                adstest::kAdminPassword, ADS_SECURE_AUTHENTICATION, staff),
                  S_OK);
        ComPtr<IDispatch> created;
        ASSERT_EQ(staff->Create(u"group", rdn, created), S_OK);
        ComPtr<IADs> group;
        ASSERT_EQ(QueryInterface(created, group), S_OK);
        ASSERT_EQ(group->SetInfo(), S_OK);
    }
    // Expects exactly one record. It returns -1 otherwise, so a wrong count fails the caller's
    // code check as well, without reading a record that is not there.
    static int OnlyCode(OrvStatus const& status) {
        EXPECT_EQ(status.entries(), 1u);
        return status.entries() == 1 ? status.index(0).getCode() : -1;
    }
};

// A request with no attributes fails with 204 as its only record, even though its base is missing,
// so the attribute check runs before any bind. A blank base fails alone with 205.
TEST_F(Search, RequestsThatCannotRunFailBeforeAnyBind) {
    OrvRecordA out;
    // A base that does not exist would add a bind failure if a bind were tried.
    OrvSearch none = Request("(cn=*)", {});
    EXPECT_EQ(
        OnlyCode(OrvMan::search(OrvString("OU=Nowhere,DC=corp,DC=example,DC=test"), none, out)),
        204);
    OrvSearch some = Request("(cn=*)", {"cn"});
    OrvStatus noBase = OrvMan::search(OrvString(), some, out);
    EXPECT_EQ(OnlyCode(noBase), 205);
    EXPECT_EQ(noBase.index(0).getKeyString(), OrvString("Search must have domain target"));
    EXPECT_EQ(out.entries(), 0u);

    // With attributes and a missing base, the request gets as far as the bind, and the bind
    // failure is the last record.
    OrvStatus unbound =
        OrvMan::search(OrvString("OU=Nowhere,DC=corp,DC=example,DC=test"), some, out);
    ASSERT_TRUE(unbound.isError());
    EXPECT_EQ(unbound.index(unbound.entries() - 1).getKeyString(),
              OrvString("Search failed to bind"));
}

// Two users × four attributes each have = 8 records. The code is the row (i / 4) and the key is
// the attribute (i % 4). Sorting on sAMAccountName puts alice in row 0 and bob in row 1.
TEST_F(Search, ValuesAsTextOneNumberedRecordPerRowAndAttribute) {
    OrvSearch request =
        Request("(objectCategory=person)",
                {"sAMAccountName", "objectGUID", "objectSid", "mail", "userAccountControl"});
    request.sortOn = u"sAMAccountName";
    OrvRecordA out;
    OrvStatus status = OrvMan::search(OrvString(kStaff), request, out);
    ASSERT_TRUE(status.isOK());
    // No "mail" on either user: that column is simply left out.
    ASSERT_EQ(out.entries(), 8u);
    char const* const names[] = {"sAMAccountName", "objectGUID", "objectSid", "userAccountControl"};
    for (unsigned i = 0; i < out.entries(); ++i) {
        EXPECT_EQ(out.index(i).getCode(), int(i / 4));
        EXPECT_EQ(out.index(i).getKeyString(), OrvString(names[i % 4]));
    }
    EXPECT_EQ(out.index(0).getValueString(), OrvString("alice"));
    EXPECT_EQ(out.index(4).getValueString(), OrvString("bob"));
    EXPECT_EQ(out.index(3).getValueString(), OrvString("66048"));

    // The GUID text is checked against ADSI's own form of Alice's GUID, 36 characters long.
    ComPtr<IADs> alice;
    ASSERT_EQ(ADsOpenObject(u"LDAP://CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test", nullptr,
                            nullptr, ADS_SECURE_AUTHENTICATION, alice),
              S_OK);
    std::u16string guid;
    ASSERT_EQ(alice->get_GUID(guid), S_OK);
    EXPECT_EQ(out.index(1).getValueString(), OrvString(guid));
    EXPECT_EQ(out.index(1).getValueString().length(), 36u);
    EXPECT_TRUE(out.index(2).getValueString().isPrefix(
        OrvString("S-1-5-21-1004336348-1177238915-682003330-")));
}

// The caller asked for an order the server cannot give: rows in another order are no answer.
TEST_F(Search, ASortTheServerRefusesIsAnError) {
    // Sorting on an attribute the server does not know must fail with nothing returned.
    OrvSearch request = Request("(objectCategory=person)", {"sAMAccountName"});
    request.sortOn = u"noSuchAttribute";
    OrvRecordA out;
    OrvStatus status = OrvMan::search(OrvString(kStaff), request, out);
    EXPECT_TRUE(status.isError());
    EXPECT_EQ(out.entries(), 0u);
}

// No match gives a single 155 record with "User or Group not found". A match without the requested
// attribute gives OK with no records anywhere. A malformed filter ends with 155 under another
// text.
TEST_F(Search, NothingFoundRowsWithoutAttributesAndBadFilters) {
    OrvRecordA out;
    OrvSearch nobody = Request("(sAMAccountName=nobody)", {"cn"});
    OrvStatus missing = OrvMan::search(OrvString(kCorp), nobody, out);
    EXPECT_EQ(OnlyCode(missing), 155);
    EXPECT_EQ(missing.index(0).getKeyString(), OrvString("User or Group not found"));

    OrvSearch bare = Request("(sAMAccountName=bob)", {"mail"});
    OrvStatus found = OrvMan::search(OrvString(kCorp), bare, out);
    EXPECT_TRUE(found.isOK());
    EXPECT_EQ(found.entries(), 0u);
    EXPECT_EQ(out.entries(), 0u);

    OrvSearch broken = Request("(cn=a", {"cn"});
    OrvStatus failed = OrvMan::search(OrvString(kCorp), broken, out);
    ASSERT_TRUE(failed.isError());
    EXPECT_EQ(failed.index(failed.entries() - 1).getCode(), 155);
    EXPECT_EQ(failed.index(failed.entries() - 1).getKeyString(),
              OrvString("Error finding User or Group"));
}

// A scope of 7 is refused as a search preference. The refusal is the only record, and no rows come
// back.
TEST_F(Search, ARefusedPreferenceStopsTheSearch) {
    OrvSearch request = Request("(cn=*)", {"cn"});
    request.scope = 7;
    OrvRecordA out;
    OrvStatus status = OrvMan::search(OrvString(kStaff), request, out);
    EXPECT_EQ(OnlyCode(status), ADS_STATUS_INVALID_SEARCHPREFVALUE);
    EXPECT_EQ(status.index(0).getKeyString(), OrvString("Search preference value not valid"));
    EXPECT_EQ(out.entries(), 0u);
}

TEST_F(Search, GivenCredentialsRunTheCallAndLeaveTheThreadClean) {
    // The slot the library allocates at load; this program links the library without loading
    // it, unless another test did.
    struct Slot {
        // ours is true only when no slot exists yet. The destructor then frees and resets just the
        // slot this test allocated, leaving a slot from a loaded library untouched.
        bool ours = s_GroupChangesTlsIndex.load() == TLS_OUT_OF_INDEXES;
        Slot() {
            if (ours) s_GroupChangesTlsIndex = TlsAlloc();
        }
        ~Slot() {
            if (ours) TlsFree(s_GroupChangesTlsIndex.exchange(TLS_OUT_OF_INDEXES));
        }
    } slot;

    OrvString group("CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test");
    OrvRecordB found;
    EXPECT_TRUE(
        OrvMan::findGroup(group, found, OrvString(adstest::kAdmin), OrvString("not-the-password"))
            .isError());
    // Neither a failed nor a successful call leaves credentials in the thread slot.
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex), nullptr);
    EXPECT_TRUE(OrvMan::findGroup(group, found, OrvString(adstest::kAdmin),
                                  OrvString(adstest::kAdminPassword))
                    .isOK());
    EXPECT_EQ(found.getValueString(), group);
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex), nullptr);

    OrvSearch request = Request("(sAMAccountName=alice)", {"sAMAccountName"});
    OrvRecordA out;
    EXPECT_TRUE(OrvMan::search(OrvString(kStaff), request, out, OrvString(adstest::kAdmin),
                               OrvString(adstest::kAdminPassword))
                    .isOK());
    EXPECT_EQ(out.entries(), 1u);
    EXPECT_EQ(ThreadCredentials(s_GroupChangesTlsIndex), nullptr);
}

// The domain may be given as NetBIOS name, DN or DNS name; each form finds Alice's row. The
// record's key is "row0", its value the DN and its message the UPN.
TEST_F(Search, SearchBFillsOneRecordFromTheDomainsRow) {
    for (char const* domain : {"CORP", "DC=corp,DC=example,DC=test", "corp.example.test"}) {
        OrvSearch request = Request("(sAMAccountName=alice)", {"cn"});
        OrvRecordB user;
        OrvStatus status = OrvMan::searchB(OrvString(domain), request, user);
        ASSERT_TRUE(status.isOK()) << domain;
        EXPECT_EQ(user.getKeyString(), OrvString("row0"));
        EXPECT_EQ(user.getValueString(),
                  OrvString("CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test"));
        EXPECT_EQ(user.getMsgString(), OrvString("alice@corp.example.test"));
        EXPECT_EQ(user.getsAMAccountNameString(), OrvString("alice"));
        EXPECT_EQ(user.getGuidString().length(), 36u);
        EXPECT_TRUE(user.getSidString().isPrefix(OrvString("S-1-5-21-1004336348-")));
        EXPECT_EQ(user.getPrimaryGroupID(), 513);
    }
    // A missing user gives the same single 155 record as search does.
    OrvSearch nobody = Request("(sAMAccountName=nobody)", {"cn"});
    OrvRecordB none;
    OrvStatus missing = OrvMan::searchB(OrvString("CORP"), nobody, none);
    EXPECT_EQ(OnlyCode(missing), 155);
    EXPECT_EQ(missing.index(0).getKeyString(), OrvString("User or Group not found"));
}

TEST_F(Search, FindGroupMatchesTheDnExactly) {
    // Filter metacharacters and "DC" inside a name: neither may change what is searched.
    CreateGroup(u"CN=Ops (EU)*");
    CreateGroup(u"CN=DCAdmins");
    for (char const* dn : {"CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test",
                           "CN=Ops (EU)*,OU=Staff,DC=corp,DC=example,DC=test",
                           "CN=DCAdmins,OU=Staff,DC=corp,DC=example,DC=test"}) {
        OrvRecordB group;
        OrvStatus status = OrvMan::findGroup(OrvString(dn), group);
        ASSERT_TRUE(status.isOK()) << dn;
        EXPECT_EQ(group.getValueString(), OrvString(dn));
        EXPECT_EQ(group.getGuidString().length(), 36u);
    }
    // A pattern is a name like any other: "*" finds no group called "Staff Global".
    OrvRecordB none;
    // "Staff*" is matched as a literal name, and Alice's DN is a user, not a group, so both
    // lookups fail.
    EXPECT_TRUE(OrvMan::findGroup(OrvString("CN=Staff*,OU=Staff,DC=corp,DC=example,DC=test"), none)
                    .isError());
    EXPECT_TRUE(
        OrvMan::findGroup(OrvString("CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test"), none)
            .isError());
}

// An empty clause lists both users. Each record's key is the UPN, its value the display name and
// its message the 36-character GUID text.
TEST_F(Search, SearchUsersAddsOneCheckedItemToItsFilter) {
    OrvRecordA all;
    ASSERT_TRUE(OrvMan::searchUsers(OrvString(kStaff), OrvString(), all).isOK());
    ASSERT_EQ(all.entries(), 2u);

    OrvRecordA alice;
    OrvStatus status = OrvMan::searchUsers(OrvString(kStaff), OrvString("(givenName=Ali*)"), alice);
    ASSERT_TRUE(status.isOK());
    ASSERT_EQ(alice.entries(), 1u);
    EXPECT_EQ(alice.index(0).getKeyString(), OrvString("alice@corp.example.test"));
    EXPECT_EQ(alice.index(0).getValueString(), OrvString("Alice Archer"));
    EXPECT_EQ(alice.index(0).getMsgString().length(), 36u);

    OrvRecordA none;
    // No match still gives two records: a "User Not Found" record, then "No User Attributes
    // Returned" with E_FAIL.
    OrvStatus nobody =
        OrvMan::searchUsers(OrvString(kStaff), OrvString("(givenName=Nobody)"), none);
    ASSERT_EQ(nobody.entries(), 2u);
    EXPECT_EQ(nobody.index(0).getValueString(), OrvString("User Not Found"));
    EXPECT_EQ(nobody.index(1).getValueString(), OrvString("No User Attributes Returned"));
    EXPECT_EQ(nobody.index(1).getCode(), int(E_FAIL));

    // ")(objectClass=*" would close the library's "&" early and widen the search.
    for (char const* clause : {")(objectClass=*", "(givenName=Ali*)(sn=*", "(a=b)(c=d)"}) {
        // Any clause that is not a single parenthesized item is refused with E_INVALIDARG alone.
        // The clause is echoed as the value, and nothing is returned.
        OrvStatus refused = OrvMan::searchUsers(OrvString(kStaff), OrvString(clause), none);
        EXPECT_EQ(OnlyCode(refused), int(E_INVALIDARG)) << clause;
        EXPECT_EQ(refused.index(0).getValueString(), OrvString(clause));
        EXPECT_EQ(none.entries(), 0u);
    }
}

} // namespace
