// Binding: the path forms against the demo world, credentials, errors and the extended error,
// QueryInterface, the connection cache and its reopen-once rule.
#include "platform/ads/connections.h"
#include "platform/dirsvc/faults.h"
#include "support/ads_world.h"

#include <thread>

using namespace adstest;

namespace {

// Binds path anonymously with flag 1 and returns the object's GUID string, or an empty string when
// the bind does not return S_OK.
std::u16string GuidOf(char16_t const* path) {
    ComPtr<IADs> obj;
    std::u16string guid;
    if (ADsOpenObject(path, nullptr, nullptr, 1, obj) == S_OK) obj->get_GUID(guid);
    return guid;
}

// Takes a null pointer and gives an empty class instead of crashing, so a failed bind shows up as
// a class mismatch.
std::u16string ClassOf(ComPtr<IADs> const& obj) {
    std::u16string cls;
    if (obj) obj->get_Class(cls);
    return cls;
}

} // namespace

TEST_F(World, PathFormsBindTheirObjects) {
    std::u16string guid = GuidOf(u"LDAP://CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test");
    ASSERT_EQ(guid.size(), 36u); // one GUID form everywhere: 36 lower-case characters
    std::u16string octet;
    // Builds the octet-string form of the GUID. The first three groups have their bytes reversed
    // by reading hex pairs from the end of each group: group one at offsets 6, 4, 2, 0, group two
    // at 11, 9, and group three at 16, 14.
    for (size_t i : {6, 4, 2, 0, 11, 9, 16, 14})
        octet += guid.substr(i, 2);
    // The last two groups, from offset 19 on, keep their byte order and only drop their dashes,
    // which gives 32 hex characters in all.
    for (char16_t c : guid.substr(19))
        if (c != u'-') octet += c;
    // Each case pairs a path with the flags given to ADsOpenObject and the class its object must
    // report. The cases cover a plain DN, server and domain prefixes, three GUID spellings, a
    // child-domain user seen through both LDAP and GC, and a bare domain that names the domain
    // object.
    struct {
        std::u16string path;
        DWORD flags;
        char16_t const* cls;
    } const cases[] = {
        {u"LDAP://CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test", 1, u"user"},
        {u"LDAP://dc1.corp.example.test/OU=Staff,DC=corp,DC=example,DC=test", 513,
         u"organizationalUnit"},
        {u"LDAP://CORP.EXAMPLE.TEST/CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test", 1,
         u"group"},
        {u"LDAP://<GUID=" + guid + u">", 1, u"user"},
        {u"LDAP://corp.example.test/<GUID={" + guid + u"}>", 1, u"user"},
        {u"LDAP://<GUID=" + octet + u">", 1, u"user"},
        {u"LDAP://CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test", 1, u"user"},
        {u"GC://corp.example.test/CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test", 1,
         u"user"},
        {u"LDAP://corp.example.test", 1, u"domainDNS"},
    };
    for (auto const& c : cases) {
        // The path is narrowed one character at a time for the trace, which stays readable because
        // every path here is ASCII.
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        ComPtr<IADs> obj;
        ASSERT_EQ(ADsOpenObject(c.path.c_str(), nullptr, nullptr, c.flags, obj), S_OK);
        EXPECT_EQ(ClassOf(obj), c.cls);
    }
}

TEST_F(World, SidPathsInStringAndHexForm) {
    ComPtr<IADs> admins;
    ASSERT_EQ(ADsGetObject(u"LDAP://CN=Domain Admins,CN=Users,DC=corp,DC=example,DC=test", admins),
              S_OK);
    VARIANT sid;
    ASSERT_EQ(admins->Get(u"objectSid", sid), S_OK);
    // These are the SID bytes as stored in objectSid. They are written out below as lower-case hex
    // pairs to build the <SID=...> hex form.
    auto bytes = As<Variant::Bytes>(sid);
    ASSERT_FALSE(bytes.empty());
    std::string hex;
    for (BYTE b : bytes) {
        char buf[3];
        // buf holds two hex digits plus the terminator.
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    ComPtr<IADs> byHex, byString;
    ASSERT_EQ(ADsOpenObject(W("LDAP://<SID=" + hex + ">").c_str(), nullptr, nullptr, 1, byHex),
              S_OK);
    // The same group is bound again by its string SID, through a named server and flag 513. Both
    // binds must reach one object, which is checked by name.
    ASSERT_EQ(ADsOpenObject(u"LDAP://dc1.corp.example.test/"
                            u"<SID=S-1-5-21-1004336348-1177238915-682003330-512>",
                            nullptr, nullptr, 513, byString),
              S_OK);
    std::u16string a, b;
    byHex->get_Name(a);
    byString->get_Name(b);
    EXPECT_EQ(a, u"CN=Domain Admins");
    EXPECT_EQ(b, u"CN=Domain Admins");
}

TEST_F(World, RootDseReadsNamingContexts) {
    // RootDSE is matched in either letter case and with or without a domain or server prefix. Each
    // form must give the same naming contexts.
    for (char16_t const* path : {u"LDAP://RootDSE", u"LDAP://corp.example.test/rootDSE",
                                 u"LDAP://dc1.corp.example.test/RootDSE"}) {
        ComPtr<IADs> root;
        ASSERT_EQ(ADsOpenObject(path, nullptr, nullptr, 1, root), S_OK);
        VARIANT v;
        ASSERT_EQ(root->Get(u"defaultNamingContext", v), S_OK);
        EXPECT_EQ(As<std::u16string>(v), W(kCorp));
        ASSERT_EQ(root->Get(u"configurationNamingContext", v), S_OK);
        EXPECT_EQ(As<std::u16string>(v), u"CN=Configuration,DC=corp,DC=example,DC=test");
        ComPtr<IADsContainer> notOne;
        // RootDSE offers no container interface, so QueryInterface must refuse rather than hand
        // back an object.
        EXPECT_EQ(QueryInterface(std::static_pointer_cast<IUnknown>(root), notOne), E_NOINTERFACE);
    }
}

TEST_F(World, FailuresGiveTheProvidersCodesAndExtendedError) {
    ComPtr<IADs> obj;
    // A missing object gives 0x80072030 and leaves obj null. The extended error names the LDAP
    // Provider and carries non-empty text.
    EXPECT_EQ(
        static_cast<uint32_t>(ADsOpenObject(u"LDAP://CN=Nobody,OU=Staff,DC=corp,DC=example,DC=test",
                                            nullptr, nullptr, 1, obj)),
        0x80072030u);
    EXPECT_FALSE(obj);
    EXPECT_EQ(LastErrorProvider(), u"LDAP Provider");
    EXPECT_FALSE(LastErrorText().empty());

    // A wrong password gives 0x8007052E, and the extended error text carries the sub-code 52e. The
    // right password then binds the same path.
    EXPECT_EQ(static_cast<uint32_t>(ADsOpenObject(W(std::string("LDAP://") + kCorp).c_str(), kAdmin,
                                                  u"wrong", 1, obj)),
              0x8007052Eu);
    EXPECT_NE(LastErrorText().find(u"52e"), std::u16string::npos);
    EXPECT_EQ(
        ADsOpenObject(W(std::string("LDAP://") + kCorp).c_str(), kAdmin, kAdminPassword, 1, obj),
        S_OK);
    // A slash after the DN part makes the path unparseable. This is reported as
    // E_ADS_BAD_PATHNAME, not as a lookup failure.
    EXPECT_EQ(ADsOpenObject(u"LDAP://CN=x,DC=y/z", nullptr, nullptr, 1, obj), E_ADS_BAD_PATHNAME);
}

TEST_F(World, QueryInterfaceAnswersOnlyWhatTheObjectOffers) {
    // For each path and interface, the bind must return exactly the expected code, and out is set
    // only on S_OK. An OU is a container but neither a group nor a user. A group is not a user. A
    // user offers search but not the security-descriptor interface.
    struct {
        char16_t const* path;
        IID iid;
        HRESULT expected;
    } const cases[] = {
        {u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", IID_IADsGroup, E_NOINTERFACE},
        {u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", IID_IADsUser, E_NOINTERFACE},
        {u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", IID_IADsContainer, S_OK},
        {u"LDAP://CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test", IID_IADsGroup, S_OK},
        {u"LDAP://CN=Staff Global,OU=Staff,DC=corp,DC=example,DC=test", IID_IADsUser,
         E_NOINTERFACE},
        {u"LDAP://CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test", IID_IADsUser, S_OK},
        {u"LDAP://CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test", IID_IDirectorySearch, S_OK},
        {u"LDAP://CN=Bob Baker,OU=Staff,DC=corp,DC=example,DC=test", IID_IADsSecurityDescriptor,
         E_NOINTERFACE},
    };
    for (auto const& c : cases) {
        ComPtr<IUnknown> out;
        EXPECT_EQ(ADsOpenObject(c.path, nullptr, nullptr, 1, c.iid, out), c.expected);
        EXPECT_EQ(out != nullptr, c.expected == S_OK);
    }
}

TEST_F(World, ConnectionsAreKeptPerIdentityAndReopenedOnceWhenDropped) {
    // The wrapper counts connects and can drop connections. Installing it through SetDirectory
    // sends every later bind through it.
    auto faulty = std::make_shared<dirsvc::FaultyDirectory>(m_directory);
    ads::SetDirectory(faulty);
    char16_t const* path = u"LDAP://OU=Staff,DC=corp,DC=example,DC=test";
    ComPtr<IADs> a, b, c;
    ASSERT_EQ(ADsOpenObject(path, nullptr, nullptr, 1, a), S_OK);
    // Later counts are taken relative to this point, so the test does not depend on how many
    // connects the first bind needed.
    int afterFirst = faulty->connects();
    ASSERT_EQ(ADsOpenObject(path, nullptr, nullptr, 1, b), S_OK);
    EXPECT_EQ(faulty->connects(), afterFirst); // same identity: reused
    ASSERT_EQ(ADsOpenObject(path, kAdmin, kAdminPassword, 1, c), S_OK);
    EXPECT_EQ(faulty->connects(), afterFirst + 1); // another identity: its own

    faulty->dropNext(1); // dropped once: reopened, the read succeeds
    VARIANT v;
    EXPECT_EQ(a->Get(u"description", v), S_OK);
    // One extra connect shows that the dropped connection was reopened to serve the read.
    EXPECT_EQ(faulty->connects(), afterFirst + 2);

    faulty->dropNext(2); // dropped again after reopening: the error comes back
    // b reuses the same cached connection as a, so its GetInfo meets the second drop. After the
    // one reopen, 0x8007203A is returned.
    EXPECT_EQ(static_cast<uint32_t>(b->GetInfo()), 0x8007203Au);
}

TEST_F(World, ManyThreadsBindAndReadAtOnce) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    // Eight threads bind twenty times each and alternate between the anonymous and admin
    // identities by the parity of t + i, so both cached connections are in use at once. For
    // example, thread 3 binds anonymously at i = 0 because 3 is odd.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            // Each thread initializes COM for itself in the multithreaded model and uninitializes
            // it before it ends.
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int i = 0; i < 20; ++i) {
                ComPtr<IADs> obj;
                bool admin = (t + i) % 2 == 0;
                HRESULT hr = ADsOpenObject(
                    u"LDAP://CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test",
                    admin ? kAdmin : nullptr, admin ? kAdminPassword : nullptr, 1, obj);
                VARIANT v;
                // A failed bind short-circuits before obj is touched. Every failure is added to
                // the atomic counter, which is checked once after all threads are joined.
                if (hr != S_OK || obj->Get(u"sAMAccountName", v) != S_OK ||
                    As<std::u16string>(v) != u"alice")
                    ++failures;
            }
            CoUninitialize();
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(World, GlobalCatalogNamespaceHoldsOneSearchableChild) {
    ComPtr<IADsContainer> gc;
    // GC: is a container. Enumerating it with room for two items must stop with S_FALSE after one,
    // which shows it holds a single child.
    ASSERT_EQ(ADsGetObject(u"GC:", gc), S_OK);
    ComPtr<IEnumVARIANT> e;
    ASSERT_EQ(ADsBuildEnumerator(gc, e), S_OK);
    VARIANT items[2];
    ULONG fetched = 0;
    EXPECT_EQ(ADsEnumerateNext(e, 2, items, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    ComPtr<IDirectorySearch> search;
    // That child must answer for IDirectorySearch, the interface the catalog search below uses.
    ASSERT_EQ(QueryInterface(items[0].pdispVal(), search), S_OK);
    // The whole forest: a user of the child domain is found from the root's catalog.
    std::u16string attrs[] = {u"distinguishedName"};
    ADS_SEARCH_HANDLE h = 0;
    ASSERT_EQ(
        search->ExecuteSearch(u"(userPrincipalName=erik@emea.corp.example.test)", attrs, 1, &h),
        S_OK);
    ASSERT_EQ(search->GetFirstRow(h), S_OK);
    ADS_SEARCH_COLUMN col;
    ASSERT_EQ(search->GetColumn(h, u"distinguishedName", &col), S_OK);
    EXPECT_EQ(col.pADsValues.at(0).DNString,
              u"CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test");
    // There is exactly one row, so GetNextRow after the first must report no more rows.
    EXPECT_EQ(search->GetNextRow(h), S_ADS_NOMORE_ROWS);
    search->CloseSearchHandle(h);
}

TEST_F(World, OpenDsObjectBindsWithExplicitCredentials) {
    ComPtr<IADsOpenDSObject> ns;
    // The LDAP: namespace object exposes IADsOpenDSObject, which takes credentials on each call.
    ASSERT_EQ(ADsGetObject(u"LDAP:", ns), S_OK);
    ComPtr<IDispatch> obj;
    ASSERT_EQ(ns->OpenDSObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test", kAdmin,
                               kAdminPassword, ADS_SECURE_AUTHENTICATION, obj),
              S_OK);
    // A wrong password is refused with the same 0x8007052E that ADsOpenObject gives.
    EXPECT_EQ(
        static_cast<uint32_t>(ns->OpenDSObject(u"LDAP://OU=Staff,DC=corp,DC=example,DC=test",
                                               kAdmin, u"not-it", ADS_SECURE_AUTHENTICATION, obj)),
        0x8007052Eu);
    ComPtr<IADs> other;
    // NDS is not a provider known here, so the path is a syntax error (MK_E_SYNTAX) rather than a
    // missing object.
    EXPECT_EQ(ADsGetObject(u"NDS://CORP/alice", other), MK_E_SYNTAX);
}
