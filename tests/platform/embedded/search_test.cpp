/*
 * Exercises directory searches against the embedded server through the shared `Embedded` fixture,
 * which supplies connections, `add`, `find`, `values` and the `kCorp` domain DN. The checks cover
 * scopes, error codes for bad bases and filters, paging limits and cookies, server-side sorting,
 * ranged reads of large `member` values, GUID and SID bases, constructed attributes, the root DSE,
 * referrals versus global catalog reach, and the configuration partition. Tests that need custom
 * `EmbeddedOptions` call `open` with them before `admin()`. Other tests rely on the fixture's
 * default directory, which already holds the Tesk unit, its users and groups, and a child domain.
 */
#include "support/embedded_fixture.h"

#include <optional>
#include <set>

namespace embedded::test {

using dirsvc::Scope;

// Adds a raw search call and a bulk loader to the shared fixture. Both work on whatever connection
// the test passes in.
class Search : public Embedded {
protected:
    // Returns the result code and fills `out`, unlike `find`, so tests can inspect codes, cookies
    // and referrals directly.
    dirsvc::Result run(dirsvc::Connection& c, dirsvc::SearchRequest const& rq,
                       dirsvc::SearchResult& out) {
        return c.search(rq, out);
    }
    // A unit with `n` groups.
    void fill(dirsvc::Connection& c, std::string const& ou, int n) {
        // A failed ASSERT here only leaves `fill`; the calling test keeps running, and its own
        // counts then fail.
        ASSERT_TRUE(add(c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
        // Each group's cn and sAMAccountName are both `g<i>`, so `n` = 3 gives g0, g1 and g2 under
        // `ou`.
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(
                add(c, "CN=g" + std::to_string(i) + "," + ou,
                    {{"objectClass", {"group"}}, {"sAMAccountName", {"g" + std::to_string(i)}}})
                    .ok());
    }
};

TEST_F(Search, ScopesSelectBaseChildrenOrSubtree) {
    auto c = admin();
    std::string tesk = std::string("OU=Tesk,") + kCorp;
    // Base returns only the unit itself. One level returns its four children. Subtree returns 5 =
    // 1 + 4, which shows that none of those children has children of its own.
    EXPECT_EQ(find(*c, tesk, "(objectClass=*)", Scope::Base).size(), 1u);
    EXPECT_EQ(find(*c, tesk, "(objectClass=*)", Scope::OneLevel).size(),
              4u); // East, Alice, Bob, Staff
    EXPECT_EQ(find(*c, tesk, "(objectClass=*)", Scope::Subtree).size(), 5u);
    // DNs match case-insensitively and come back as created
    auto e = find(*c, "ou=TESK,dc=Corp,DC=example,dc=test", "(cn=alice)");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].dn, "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test");
}

TEST_F(Search, MissingBaseAnswersNoSuchObjectWithBestMatch) {
    auto c = admin();
    dirsvc::SearchRequest rq;
    // The parent unit exists, so the server reports it as the deepest existing ancestor in
    // `matchedDn`.
    rq.base = std::string("OU=Nowhere,OU=Tesk,") + kCorp;
    dirsvc::SearchResult out;
    auto r = run(*c, rq, out);
    EXPECT_EQ(r.code, dirsvc::LdapNoSuchObject);
    EXPECT_EQ(r.matchedDn, std::string("OU=Tesk,") + kCorp);
    EXPECT_NE(r.diagnostic.find("0000208D"), std::string::npos);
    // An empty RDN between the two commas makes the DN unparsable, which is a different code from
    // a well-formed DN that does not exist.
    rq.base = "OU=bad,,DC=x";
    EXPECT_EQ(run(*c, rq, out).code, dirsvc::LdapInvalidDnSyntax);
    rq.base = kCorp;
    // The filter has no closing parenthesis, so it fails to parse.
    rq.filter = "(cn=";
    EXPECT_EQ(run(*c, rq, out).code, dirsvc::LdapFilterError);
}

TEST_F(Search, PagesAtMostMaxPageSizeAndLimitsUnpagedSearches) {
    EmbeddedOptions o;
    // With 25 groups and a cap of 10, paging needs three pages: 10, 10 and 5.
    o.maxPageSize = 10; // AD's 1000, scaled down
    open("", o);
    auto c = admin();
    std::string ou = std::string("OU=Many,") + kCorp;
    fill(*c, ou, 25);
    dirsvc::SearchRequest rq;
    rq.base = ou;
    rq.filter = "(objectClass=group)";
    rq.attributes = {"cn"};
    dirsvc::SearchResult out;
    // A search with no page size and no size limit is cut off at the server's cap. It returns the
    // first 10 entries together with the size-limit code rather than success.
    EXPECT_EQ(run(*c, rq, out).code, dirsvc::LdapSizeLimitExceeded);
    EXPECT_EQ(out.entries.size(), 10u);
    // A client limit below the cap cuts earlier, still with the size-limit code.
    rq.sizeLimit = 3;
    EXPECT_EQ(run(*c, rq, out).code, dirsvc::LdapSizeLimitExceeded);
    EXPECT_EQ(out.entries.size(), 3u);
    rq.sizeLimit = 0;
    rq.pageSize = 100; // capped to the server's page size
    std::set<std::string> seen;
    int pages = 0;
    // Each page's cookie feeds the next request. An empty cookie ends the loop, so the third page
    // (5 entries) is the last.
    do {
        ASSERT_TRUE(run(*c, rq, out).ok());
        EXPECT_LE(out.entries.size(), 10u);
        for (auto const& e : out.entries)
            seen.insert(e.dn);
        rq.cookie = out.cookie;
        ++pages;
    } while (!out.cookie.empty());
    // Collecting DNs in a set shows that the three pages together cover all 25 groups.
    EXPECT_EQ(seen.size(), 25u);
    EXPECT_EQ(pages, 3);
    // A cookie the server did not issue must be rejected rather than treated as a fresh start.
    rq.cookie = "garbage";
    EXPECT_FALSE(run(*c, rq, out).ok());
}

// Entries deleted between pages, the last one returned among them, shift nothing: every
// entry live throughout comes back exactly once, in scans, indexed and sorted searches.
TEST_F(Search, PagesResumeAfterTheLastEntryReturnedWhenEntriesGoAway) {
    // Each case is one filter, with an optional sort key, under which paging must survive
    // deletions.
    struct Case {
        std::string filter;
        std::optional<dirsvc::SortKey> sort;
    };
    // Builds an OR of 25 equality terms on account names p1-0 … p1-24. These match only the second
    // case's unit, because units are numbered from 0 in case order.
    std::string indexed = "(|";
    for (int i = 0; i < 25; ++i)
        indexed += "(sAMAccountName=p1-" + std::to_string(i) + ")";
    indexed += ")";
    Case const cases[] = {
        {"(objectClass=group)", std::nullopt},
        {indexed, std::nullopt}, // the second unit's account names
        {"(objectClass=group)", dirsvc::SortKey{"cn", false}},
        {"(objectClass=group)", dirsvc::SortKey{"cn", true}},
        {"(objectClass=group)", dirsvc::SortKey{"groupType", false}}, // all equal: ties
    };
    EmbeddedOptions o;
    o.maxPageSize = 10;
    open("", o);
    auto c = admin();
    int unit = 0;
    // Each case gets its own unit `p<unit>-` with 25 fresh groups, so deletions in one case do not
    // affect the next.
    for (auto const& tc : cases) {
        // Labels any failure inside this iteration with the filter and sort attribute.
        SCOPED_TRACE(tc.filter + (tc.sort ? " sorted by " + tc.sort->attribute : ""));
        std::string prefix = "p" + std::to_string(unit++) + "-";
        std::string ou = "OU=" + prefix + "," + kCorp;
        ASSERT_TRUE(add(*c, ou, {{"objectClass", {"organizationalUnit"}}}).ok());
        for (int i = 0; i < 25; ++i)
            ASSERT_TRUE(
                add(*c, "CN=" + prefix + std::to_string(i) + "," + ou,
                    {{"objectClass", {"group"}}, {"sAMAccountName", {prefix + std::to_string(i)}}})
                    .ok());
        dirsvc::SearchRequest rq;
        rq.base = ou;
        rq.filter = tc.filter;
        rq.attributes = {"cn"};
        rq.sort = tc.sort;
        rq.pageSize = 10;
        dirsvc::SearchResult out;
        // A multiset keeps duplicates, so a repeated entry would push the size past 25.
        std::multiset<std::string> seen;
        std::set<std::string> gone;
        do {
            ASSERT_TRUE(run(*c, rq, out).ok());
            for (auto const& e : out.entries)
                seen.insert(e.dn);
            rq.cookie = out.cookie;
            // `continue` in a do-while jumps to the condition. Short pages and the final page
            // therefore delete nothing and still end or continue the loop normally.
            if (out.entries.size() < 3 || out.cookie.empty()) continue;
            // an entry returned earlier on the page, and the page's last one
            for (auto const* e : {&out.entries[1], &out.entries.back()}) {
                ASSERT_TRUE(c->remove({e->dn}).ok());
                gone.insert(e->dn);
            }
        } while (!out.cookie.empty());
        // Exactly 25 sightings of 25 distinct DNs means every group came back once and none twice.
        EXPECT_EQ(seen.size(), 25u);
        EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 25u);
        // Two deletions on each of the two full pages with a cookie; the last page deletes
        // nothing.
        EXPECT_EQ(gone.size(), 4u);
    }
}

TEST_F(Search, SortsOnTheServer) {
    auto c = admin();
    dirsvc::SearchRequest rq;
    rq.base = std::string("OU=Tesk,") + kCorp;
    rq.filter = "(objectCategory=person)";
    rq.attributes = {"sAMAccountName"};
    // With the flag set to true, the expected order puts bob ahead of alice among the two Tesk
    // users.
    rq.sort = dirsvc::SortKey{"sAMAccountName", true};
    dirsvc::SearchResult out;
    ASSERT_TRUE(run(*c, rq, out).ok());
    ASSERT_EQ(out.entries.size(), 2u);
    EXPECT_EQ(out.entries[0].find("sAMAccountName")->values[0], "bob");
}

TEST_F(Search, ReadsLargeMembershipsInRanges) {
    EmbeddedOptions o;
    // With a range size of 10, the 25 values of `member` are served in chunks of at most 10.
    o.maxValRange = 10; // AD's 1500, scaled down
    open("", o);
    auto c = admin();
    std::string ou = std::string("OU=Big,") + kCorp;
    fill(*c, ou, 25);
    std::string big = "CN=big," + ou;
    std::vector<std::string> members;
    for (int i = 0; i < 25; ++i)
        members.push_back("CN=g" + std::to_string(i) + "," + ou);
    ASSERT_TRUE(add(*c, big, {{"objectClass", {"group"}}, {"member", members}}).ok());
    struct Case {
        std::string asked, answered;
        size_t count;
    };
    // Each case pairs a requested name with the name the server answers with. Worked example:
    // asking `member;range=20-100` yields values 20 to 24, 5 in all. Because that reaches the last
    // value, the answer is named `20-*`. A plain `member` or `0-*` request is cut to the first
    // chunk, `0-9`.
    for (Case const& k : std::vector<Case>{{"member", "member;range=0-9", 10},
                                           {"member;range=0-*", "member;range=0-9", 10},
                                           {"member;range=10-19", "member;range=10-19", 10},
                                           {"member;range=20-*", "member;range=20-*", 5},
                                           {"member;range=20-100", "member;range=20-*", 5},
                                           {"member;range=5-6", "member;range=5-6", 2},
                                           {"member;range=25-*", "", 0}}) {
        auto e = find(*c, big, "(objectClass=*)", Scope::Base, {k.asked});
        ASSERT_EQ(e.size(), 1u);
        // A range that starts past the last value (25 of 0–24) returns the entry with no
        // attributes at all.
        if (k.answered.empty()) {
            EXPECT_TRUE(e[0].attributes.empty()) << k.asked;
            continue;
        }
        ASSERT_EQ(e[0].attributes.size(), 1u) << k.asked;
        EXPECT_EQ(e[0].attributes[0].name, k.answered);
        EXPECT_EQ(e[0].attributes[0].values.size(), k.count) << k.asked;
    }
}

TEST_F(Search, ResolvesExtendedDnBases) {
    auto c = admin();
    auto e = find(*c, kCorp, "(sAMAccountName=alice)", Scope::Subtree, {"objectGUID", "objectSid"});
    ASSERT_EQ(e.size(), 1u);
    std::string guid = e[0].find("objectGUID")->values[0];
    std::string sid = e[0].find("objectSid")->values[0];
    std::string hexGuid, hexSid;
    // Three bytes hold two hex digits and the terminating NUL that snprintf writes.
    char buf[3];
    for (unsigned char b : guid)
        std::snprintf(buf, sizeof buf, "%02x", b), hexGuid += buf;
    for (unsigned char b : sid)
        std::snprintf(buf, sizeof buf, "%02x", b), hexSid += buf;
    // the 36-character form is the GUID's text, which is not the byte order
    std::string text = hexGuid.substr(6, 2) + hexGuid.substr(4, 2) + hexGuid.substr(2, 2) +
                       hexGuid.substr(0, 2) + "-" + hexGuid.substr(10, 2) + hexGuid.substr(8, 2) +
                       "-" + hexGuid.substr(14, 2) + hexGuid.substr(12, 2) + "-" +
                       hexGuid.substr(16, 4) + "-" + hexGuid.substr(20);
    // Each base names Alice by GUID in text form, with or without braces, or as raw hex, or names
    // her by SID in hex or string form. Every one must resolve to her DN.
    for (std::string base : {"<GUID=" + text + ">", "<GUID={" + text + "}>",
                             "<GUID=" + hexGuid + ">", "<SID=" + hexSid + ">",
                             "<SID=S-1-5-21-100-200-300-" +
                                 std::to_string(uint8_t(sid[24]) | uint8_t(sid[25]) << 8) + ">"}) {
        auto hit = find(*c, base, "(objectClass=*)", Scope::Base);
        ASSERT_EQ(hit.size(), 1u) << base;
        EXPECT_EQ(hit[0].dn, "CN=Alice,OU=Tesk,DC=corp,DC=example,DC=test");
    }
    dirsvc::SearchRequest rq;
    // A well-formed GUID that no object carries gives "no such object", not a syntax error.
    rq.base = "<GUID=00000000-0000-0000-0000-000000000001>";
    dirsvc::SearchResult out;
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapNoSuchObject);
    rq.base = std::string("CN=Alice,OU=Tesk,") + kCorp;
    rq.scope = Scope::Base;
    rq.extendedDn = true;
    rq.attributes = {"memberOf"};
    ASSERT_TRUE(c->search(rq, out).ok());
    // With extended DNs on, the entry DN is prefixed by `<GUID=…>;<SID=…>;`. Linked values such as
    // memberOf carry the same prefix before the plain DN.
    EXPECT_EQ(out.entries[0].dn.rfind("<GUID=" + text + ">;<SID=S-1-5-21-100-200-300-", 0), 0u);
    EXPECT_NE(out.entries[0].find("memberOf")->values[0].find(">;CN=Staff,OU=Tesk"),
              std::string::npos);
}

TEST_F(Search, ConstructsCanonicalNameTokenGroupsAndPrimaryGroupToken) {
    auto c = admin();
    std::string alice = std::string("CN=Alice,OU=Tesk,") + kCorp;
    EXPECT_EQ(values(*c, alice, "canonicalName"),
              std::vector<std::string>{"corp.example.test/Tesk/Alice"});
    // canonicalName is built on request only. A `*` request does not include it, though naming it
    // does.
    EXPECT_TRUE(find(*c, alice, "(objectClass=*)", Scope::Base, {"*"})[0].find("canonicalName") ==
                nullptr);
    EXPECT_EQ(values(*c, std::string("CN=Domain Users,CN=Users,") + kCorp, "primaryGroupToken"),
              std::vector<std::string>{"513"});
    auto tokens = values(*c, alice, "tokenGroups");
    std::set<std::string> sids;
    for (auto const& t : tokens)
        sids.insert(t);
    // Three distinct SIDs: Staff, the primary group and the group reached through it. Duplicates
    // would not raise the count.
    EXPECT_EQ(sids.size(), 3u); // Staff, Domain Users (primary), BUILTIN\Users through it
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    rq.filter = "(sAMAccountName=alice)";
    rq.attributes = {"tokenGroups"};
    dirsvc::SearchResult out;
    // The same attribute, requested through a search that leaves scope unset and uses the domain
    // as base, is refused.
    EXPECT_EQ(c->search(rq, out).code, dirsvc::LdapOperationsError);
    // the primary group is never in member
    auto du = values(*c, std::string("CN=Domain Users,CN=Users,") + kCorp, "member");
    EXPECT_TRUE(du.empty());
}

TEST_F(Search, RootDseNamesTheNamingContexts) {
    open();
    // The third connection argument is left out, and an empty name and password give an
    // unauthenticated session against a child-domain controller.
    auto anon = connect("dc1.emea.corp.example.test", as("", ""));
    auto e = find(*anon, "", "(objectClass=*)", Scope::Base,
                  {"defaultNamingContext", "configurationNamingContext", "dnsHostName"});
    ASSERT_EQ(e.size(), 1u);
    // The default context is the controller's own domain, while the configuration context lives at
    // the forest root.
    EXPECT_EQ(e[0].find("defaultNamingContext")->values[0], "DC=emea,DC=corp,DC=example,DC=test");
    EXPECT_EQ(e[0].find("configurationNamingContext")->values[0],
              "CN=Configuration,DC=corp,DC=example,DC=test");
    EXPECT_EQ(e[0].find("dnsHostName")->values[0], "dc1.emea.corp.example.test");
    // nothing else without a bind
    dirsvc::SearchRequest rq;
    rq.base = kCorp;
    dirsvc::SearchResult out;
    // Without a bind, only the root DSE can be read; any other base is refused.
    EXPECT_EQ(anon->search(rq, out).code, dirsvc::LdapOperationsError);
}

TEST_F(Search, ControllerRefersOtherDomainsAndCatalogSeesTheForest) {
    open();
    auto who = as("CORP\\Administrator", kAdminPassword);
    auto dc = connect("dc1.corp.example.test", who);
    std::string emea = "DC=emea,DC=corp,DC=example,DC=test";
    dirsvc::SearchRequest rq;
    rq.base = emea;
    rq.filter = "(sAMAccountName=erik)";
    dirsvc::SearchResult out;
    // A base in another domain, asked of this domain's controller, yields a referral instead of
    // results.
    EXPECT_EQ(dc->search(rq, out).code, dirsvc::LdapReferral);
    // a subtree search of the domain stays in it and lists the child as a continuation
    rq.base = kCorp;
    // The filter still names a user in the child domain. The subtree search succeeds empty and
    // reports the child domain only as a continuation reference.
    ASSERT_TRUE(dc->search(rq, out).ok());
    EXPECT_TRUE(out.entries.empty());
    EXPECT_FALSE(out.referrals.empty());

    // The third argument opens the global catalog view, which searches from an empty base across
    // every domain in the forest.
    auto gc = connect("dc1.corp.example.test", who, true);
    rq.base = "";
    rq.attributes = {"sAMAccountName", "pwdLastSet", "description"};
    ASSERT_TRUE(gc->search(rq, out).ok());
    ASSERT_EQ(out.entries.size(), 1u);
    EXPECT_EQ(out.entries[0].dn, std::string("CN=Erik,CN=Users,") + emea);
    // The catalog holds only a partial set of attributes, so pwdLastSet is absent even though it
    // was requested.
    EXPECT_TRUE(out.entries[0].find("pwdLastSet") == nullptr); // not in the partial set
    rq.filter = "(sAMAccountName=paula)";                      // another forest
    ASSERT_TRUE(gc->search(rq, out).ok());
    // A name from a trusted partner outside this forest is not visible in the catalog.
    EXPECT_TRUE(out.entries.empty());
    // The catalog view refuses writes.
    EXPECT_EQ(
        gc->add({std::string("OU=X,") + kCorp, {{"objectClass", {"organizationalUnit"}}}}).code,
        dirsvc::LdapUnwillingToPerform);
}

TEST_F(Search, ConfigurationHoldsPartitionsAndUpnSuffixes) {
    auto c = admin();
    std::string parts = std::string("CN=Partitions,CN=Configuration,") + kCorp;
    // One level below Partitions, every cross-reference that has a NetBIOS name is returned, one
    // per domain.
    auto refs =
        find(*c, parts, "(NETBIOSName=*)", Scope::OneLevel, {"nETBIOSName", "dnsRoot", "nCName"});
    EXPECT_EQ(refs.size(), 2u); // CORP and EMEA
    EXPECT_EQ(values(*c, parts, "uPNSuffixes"), std::vector<std::string>{"example.test"});
    // The trust object for the partner domain sits in the System container. Its attributes are
    // compared as stored text.
    auto trust = find(*c, std::string("CN=System,") + kCorp, "(objectClass=trustedDomain)",
                      Scope::OneLevel, {"trustDirection", "flatName"});
    ASSERT_EQ(trust.size(), 1u);
    EXPECT_EQ(trust[0].find("flatName")->values[0], "PARTNER");
    EXPECT_EQ(trust[0].find("trustDirection")->values[0], "3");
}

} // namespace embedded::test
