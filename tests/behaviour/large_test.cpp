// Big answers: a group of 3001 members read in ranges, and paged searches over its members.
#include "fixture.h"

#include <set>

namespace behaviour {
namespace {

constexpr int kMembers = 3001;

class LargeGroup : public OnServer {
protected:
    void SetUp() override {
        OnServer::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto raw = Raw();
        ASSERT_TRUE(raw);
        dirsvc::ModifyRequest members;
        members.dn = groupDn();
        members.mods.push_back({dirsvc::ModOp::Add, "member", {}});
        for (int i = 0; i < kMembers; ++i) {
            // Contacts: the cheapest members to create on a real controller (no account).
            std::string dn = "CN=" + m_tag + "m" + std::to_string(i) + "," + m_unit;
            dirsvc::AddRequest add{dn, {{"objectClass", {"contact"}}}};
            dirsvc::Result r = raw->add(add);
            ASSERT_TRUE(r.ok()) << r.diagnostic;
            members.mods[0].values.push_back(dn);
        }
        dirsvc::Result r = raw->add(
            {groupDn(), {{"objectClass", {"group"}}, {"sAMAccountName", {m_tag + "big"}}}});
        ASSERT_TRUE(r.ok()) << r.diagnostic;
        r = raw->modify(members);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
    std::string groupDn() const { return "CN=" + m_tag + "big," + m_unit; }
};

// One test, as building the group on a real controller takes a while.
TEST_P(LargeGroup, ReadsRangesAndPagesThroughEveryMember) {
    { // every member, through ranges where the server caps values per read
        ComPtr<IADs> group;
        ASSERT_EQ(ADsOpenObject(Path(groupDn()).c_str(), nullptr, nullptr,
                                ADS_SECURE_AUTHENTICATION, group),
                  S_OK);
        VARIANT v;
        ASSERT_EQ(group->GetEx(u"member", v), S_OK);
        ASSERT_TRUE(v.array());
        EXPECT_EQ(v.array()->size(), size_t(kMembers));

        // Asked for a range, both servers answer with one (AD also does unasked, past 1500).
        ComPtr<IDirectoryObject> object;
        ASSERT_EQ(QueryInterface(group, object), S_OK);
        std::vector<ADS_ATTR_INFO> attrs;
        ASSERT_EQ(object->GetObjectAttributes({u"member;range=1000-2999"}, attrs), S_OK);
        ASSERT_EQ(attrs.size(), 1u);
        EXPECT_EQ(attrs[0].dwNumValues, 2000u);
    }
    { // a paged search over the members themselves
        ComPtr<IDirectorySearch> search;
        ASSERT_EQ(ADsOpenObject(Path(m_unit).c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION,
                                search),
                  S_OK);
        ADS_SEARCHPREF_INFO prefs[2];
        prefs[0].dwSearchPref = ADS_SEARCHPREF_PAGESIZE;
        prefs[0].vValue.Integer = 500;
        prefs[1].dwSearchPref = ADS_SEARCHPREF_SEARCH_SCOPE;
        prefs[1].vValue.Integer = ADS_SCOPE_ONELEVEL;
        ASSERT_EQ(search->SetSearchPreference(prefs, 2), S_OK);
        std::u16string attrs[] = {u"cn"};
        ADS_SEARCH_HANDLE handle = 0;
        std::u16string filter = u"(&(objectClass=contact)(cn=" + Wide(m_tag) + u"m*))";
        ASSERT_EQ(search->ExecuteSearch(filter, attrs, 1, &handle), S_OK);
        std::set<std::u16string> names;
        size_t rows = 0;
        for (HRESULT hr = search->GetFirstRow(handle); hr == S_OK;
             hr = search->GetNextRow(handle)) {
            ADS_SEARCH_COLUMN column;
            ASSERT_EQ(search->GetColumn(handle, u"cn", &column), S_OK);
            names.insert(column.pADsValues.at(0).CaseIgnoreString);
            search->FreeColumn(&column);
            ++rows;
        }
        search->CloseSearchHandle(handle);
        EXPECT_EQ(rows, size_t(kMembers));
        EXPECT_EQ(names.size(), size_t(kMembers));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, LargeGroup, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
