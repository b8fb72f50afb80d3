// Group membership through the library on every server: kinds in a listing, nesting, the
// primary group, removal of a non-member, members from the trusted forest, and a group past
// the server's per-read value limit.
#include "fixture.h"
#include "primary_group.h"

#include "platform/security/sid.h"
#include "runtime/thread_credentials.h"
#include "runtime/thread_slots.h"

#include <orvlib/OrvMan.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>

namespace behaviour {
namespace {

constexpr char kGlobal[] = "-2147483646";
constexpr char kDomainLocal[] = "-2147483644";
constexpr char kUniversal[] = "-2147483640";
constexpr char kDistribution[] = "2";

OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

std::string Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

std::string Lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

class Membership : public OnServer {
protected:
    void Contact(std::string const& suffix) {
        ASSERT_EQ(Create(m_unit, u"contact", "CN=" + m_tag + suffix), S_OK);
    }
    void Add(std::string const& group, std::string const& member) {
        OrvStatus status = OrvMan::addSGMember(O(group), O(member));
        ASSERT_TRUE(status.isOK()) << Text(status.index(0).getKeyString());
    }
    // DN (lower case) to kind code of a listing.
    std::map<std::string, int> List(std::string const& group, TESKAD_TYPE type) {
        OrvRecordA out;
        OrvStatus status = OrvMan::getSGMembers(O(group), type, out);
        EXPECT_TRUE(status.isOK());
        std::map<std::string, int> kinds;
        for (unsigned i = 0; i < out.entries(); ++i)
            kinds[Lower(Text(out.index(i).getValueString()))] = out.index(i).getCode();
        return kinds;
    }
    bool IsMember(std::string const& member, std::string const& group) {
        bool is = false;
        OrvStatus status = OrvMan::isSGMember(O(member), O(group), is);
        EXPECT_TRUE(status.isOK()) << Text(status.index(0).getKeyString());
        return is;
    }
};

TEST_P(Membership, KindsNestingRemovalAndCopy) {
    Group("top", kDomainLocal);
    Group("gg", kGlobal);
    Group("dl", kDomainLocal);
    Group("un", kUniversal);
    Group("dist", kDistribution);
    Group("copy", kDomainLocal);
    Contact("ct");
    std::string user = "CN=" + CreateUser("u", u"Member-Pass-1") + "," + m_unit;
    std::string nested = "CN=" + CreateUser("n", u"Member-Pass-1") + "," + m_unit;
    std::string viaDist = "CN=" + CreateUser("d", u"Member-Pass-1") + "," + m_unit;
    std::string outsider = "CN=" + CreateUser("o", u"Member-Pass-1") + "," + m_unit;
    for (char const* m : {"gg", "dl", "un", "dist", "ct"})
        Add(Dn("top"), Dn(m));
    Add(Dn("top"), user);
    Add(Dn("gg"), nested);
    Add(Dn("dist"), viaDist);

    std::string u = Lower(user), gg = Lower(Dn("gg")), dl = Lower(Dn("dl")), un = Lower(Dn("un")),
                ct = Lower(Dn("ct"));
    struct Case {
        TESKAD_TYPE type;
        std::map<std::string, int> expected;
    } const cases[] = {
        {TESKAD_TYPE_ANY, {{u, 130}, {gg, 2}, {dl, 4}, {un, 8}, {ct, 0}}},
        {TESKAD_TYPE_GROUP_ANY, {{gg, 2}, {dl, 4}, {un, 8}}},
        {TESKAD_TYPE_GROUP_GLOBAL, {{gg, 2}}},
        {TESKAD_TYPE_GROUP_DOMAINLOCAL, {{dl, 4}}},
        {TESKAD_TYPE_GROUP_UNIV, {{un, 8}}},
        {TESKAD_TYPE_USER, {{u, 130}}},
    };
    for (Case const& c : cases)
        EXPECT_EQ(List(Dn("top"), c.type), c.expected) << teskAdTypeName(c.type);

    OrvRecordA users;
    ASSERT_TRUE(OrvMan::getSGMembersUsers(O(Dn("top")), users).isOK());
    ASSERT_EQ(users.entries(), 1u);
    OrvRecord const& r = users.index(0);
    EXPECT_EQ(Text(r.getKeyString()), m_tag + "u");
    EXPECT_EQ(Lower(Text(r.getMsgString())), Lower(m_tag + "u@" + m_server.join.domainDns));
    EXPECT_EQ(Lower(Text(r.getADfolderstring())), Lower(m_server.join.domainDns));
    EXPECT_EQ(r.getGuidString().length(), 36u);
    OrvRecordA groups;
    ASSERT_TRUE(OrvMan::getSGMembersGroups(O(Dn("top")), groups).isOK());
    EXPECT_EQ(groups.entries(), 3u);

    // Nesting through security groups only; a contact in the way stops nothing.
    EXPECT_TRUE(IsMember(nested, Dn("top")));
    EXPECT_TRUE(IsMember(user, Dn("top")));
    EXPECT_TRUE(IsMember(Dn("gg"), Dn("top")));
    EXPECT_FALSE(IsMember(viaDist, Dn("top")));
    EXPECT_FALSE(IsMember(outsider, Dn("top")));

    // Removing one who is not a direct member is done; removing a member takes him out.
    EXPECT_TRUE(OrvMan::removeSGMember(O(Dn("top")), O(nested)).isOK());
    EXPECT_TRUE(OrvMan::removeSGMember(O(Dn("top")), O(outsider)).isOK());
    EXPECT_TRUE(OrvMan::removeSGMember(O(Dn("top")), O(user)).isOK());
    EXPECT_FALSE(IsMember(user, Dn("top")));

    ASSERT_TRUE(OrvMan::copySGMembers(O(Dn("top")), O(Dn("copy"))).isOK());
    EXPECT_EQ(List(Dn("copy"), TESKAD_TYPE_ANY), List(Dn("top"), TESKAD_TYPE_ANY));
    // Copying again finds them all there already.
    EXPECT_TRUE(OrvMan::copySGMembers(O(Dn("top")), O(Dn("copy"))).isOK());
}

TEST_P(Membership, AUserIsAMemberOfHisPrimaryGroup) {
    Group("pg", kGlobal);
    Group("outer", kDomainLocal);
    Group("other", kGlobal);
    std::string user = "CN=" + CreateUser("p", u"Member-Pass-1") + "," + m_unit;
    Add(Dn("pg"), user);
    Add(Dn("outer"), Dn("pg"));
    int token = OrvMan::getGroupPrimaryGroupToken(O(Dn("pg")));
    ASSERT_GT(token, 1000); // a RID of this domain, not a built-in one
    EXPECT_EQ(OrvMan::getGroupPrimaryGroupToken(O(Dn("pg")), O(Narrow(m_server.admin)),
                                                O(Narrow(m_server.password))),
              token);
    EXPECT_EQ(OrvMan::getGroupPrimaryGroupToken(O(Dn("nothing"))), 0);

    ASSERT_EQ(SetPrimaryGroup(user, token), S_OK);
    // The directory keeps the primary group out of the member list.
    EXPECT_EQ(List(Dn("pg"), TESKAD_TYPE_ANY).count(Lower(user)), 0u);
    EXPECT_FALSE(OrvMan::findMemberInGroup(O(user), O(Dn("pg"))));

    EXPECT_TRUE(IsMember(user, Dn("pg")));
    EXPECT_TRUE(IsMember(user, Dn("outer")));
    EXPECT_FALSE(IsMember(user, Dn("other")));

    // The directory will not take him out of it, answering as for a non-member: he is still
    // in, so the removal failed.
    OrvStatus removal = OrvMan::removeSGMember(O(Dn("pg")), O(user));
    EXPECT_TRUE(removal.isError());
    EXPECT_TRUE(IsMember(user, Dn("pg")));
}

// Paula's SID, read at the partner's controller as its administrator.
std::string PartnerSid(Server const& server, std::string const& base) {
    TrustedForest const& partner = *server.partner;
    dirsvc::Endpoint where;
    where.host = partner.dns;
    dirsvc::Credentials who;
    who.kind = dirsvc::Credentials::Kind::Simple;
    who.user = Narrow(partner.admin);
    who.password = Narrow(partner.password);
    std::shared_ptr<dirsvc::Connection> connection;
    if (!server.directory->connect(where, who, connection).ok()) return {};
    dirsvc::SearchRequest find;
    find.base = base;
    find.filter = "(sAMAccountName=" + partner.user + ")";
    find.attributes = {"objectSid"};
    dirsvc::SearchResult found;
    if (!connection->search(find, found).ok() || found.entries.size() != 1) return {};
    auto const* sid = found.entries[0].find("objectSid");
    if (!sid || sid->values.empty()) return {};
    std::string const& bytes = sid->values[0];
    auto parsed = sec::Sid::fromBytes(
        std::vector<BYTE>(reinterpret_cast<BYTE const*>(bytes.data()),
                          reinterpret_cast<BYTE const*>(bytes.data()) + bytes.size()));
    return parsed ? parsed->toString() : std::string();
}

TEST_P(Membership, AMemberFromTheTrustedForest) {
    if (!m_server.partner) GTEST_SKIP() << "no partner forest (test-dc TEST_DC_PARTNER_IP)";
    TrustedForest const& partner = *m_server.partner;
    std::string partnerBase = "DC=" + partner.dns;
    for (size_t dot; (dot = partnerBase.find('.')) != std::string::npos;)
        partnerBase.replace(dot, 1, ",DC=");
    std::string paula = "CN=Paula Park,CN=Users," + partnerBase;
    Group("fd", kDomainLocal);
    auto raw = Raw();
    ASSERT_TRUE(raw);
    // Samba refuses binds of another forest's accounts (AD passes them through the trust), so
    // there the process cannot read Paula's SID at the partner: she goes in by SID over the
    // raw connection, and the listing binds the partner as its administrator.
    bool const crossForestBinds = GetParam() != "samba";
    std::optional<OrvCredentialScope> localAdmin, partnerAdmin;
    if (crossForestBinds) {
        Add(Dn("fd"), paula);
    } else {
        std::string sid = PartnerSid(m_server, partnerBase);
        ASSERT_FALSE(sid.empty());
        dirsvc::ModifyRequest add;
        add.dn = Dn("fd");
        add.mods.push_back({dirsvc::ModOp::Add, "member", {"<SID=" + sid + ">"}});
        dirsvc::Result r = raw->modify(add);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
        // Binds in this forest take the group-change pair, the principal's the other.
        localAdmin.emplace(s_GroupChangesTlsIndex, O(Narrow(m_server.admin)),
                           O(Narrow(m_server.password)));
        partnerAdmin.emplace(s_AuthTlsIndex, O(Narrow(partner.admin)), O(Narrow(partner.password)));
    }

    OrvRecordA out;
    ASSERT_TRUE(OrvMan::getSGMembers(O(Dn("fd")), TESKAD_TYPE_ANY, out).isOK());
    ASSERT_EQ(out.entries(), 1u);
    EXPECT_EQ(Lower(Text(out.index(0).getValueString())), Lower(paula));
    EXPECT_EQ(out.index(0).getCode(), 130);
    EXPECT_EQ(Lower(Text(out.index(0).getADfolderstring())), Lower(partner.dns));
    EXPECT_TRUE(IsMember(paula, Dn("fd")));

    // The group's domain holds a foreign principal for her; the member value names it.
    dirsvc::SearchRequest read;
    read.base = Dn("fd");
    read.scope = dirsvc::Scope::Base;
    read.filter = "(objectClass=*)";
    read.attributes = {"member"};
    dirsvc::SearchResult got;
    ASSERT_TRUE(raw->search(read, got).ok());
    ASSERT_EQ(got.entries.size(), 1u);
    auto const* member = got.entries[0].find("member");
    ASSERT_TRUE(member);
    ASSERT_EQ(member->values.size(), 1u);
    std::string principal = member->values[0];
    EXPECT_NE(Lower(principal).find(",cn=foreignsecurityprincipals,"), std::string::npos);

    // A SID of no trusted domain is refused, as AD refuses it, and no principal is made for
    // it. Samba makes a principal for any SID, so only the embedded server is held to it.
    if (GetParam() == "embedded") {
        std::string stranger = "S-1-5-21-1111111111-2222222222-3333333333-1105";
        dirsvc::ModifyRequest add;
        add.dn = Dn("fd");
        add.mods.push_back({dirsvc::ModOp::Add, "member", {"<SID=" + stranger + ">"}});
        dirsvc::Result refused = raw->modify(add);
        EXPECT_EQ(refused.code, dirsvc::LdapNoSuchObject) << refused.diagnostic;
        dirsvc::SearchRequest fsp;
        fsp.base = "CN=ForeignSecurityPrincipals," + m_server.baseDn;
        fsp.scope = dirsvc::Scope::OneLevel;
        fsp.filter = "(cn=" + stranger + ")";
        fsp.attributes = {"cn"};
        dirsvc::SearchResult none;
        ASSERT_TRUE(raw->search(fsp, none).ok());
        EXPECT_TRUE(none.entries.empty());
    }

    // Out again: by her own DN where the process can read her, else by her principal's.
    EXPECT_TRUE(
        OrvMan::removeSGMember(O(Dn("fd")), O(crossForestBinds ? paula : principal)).isOK());
    EXPECT_TRUE(List(Dn("fd"), TESKAD_TYPE_ANY).empty());
    EXPECT_FALSE(IsMember(paula, Dn("fd")));
}

constexpr int kBig = 3001;

// A group past the 1500 values a server gives per read, built in bulk.
class BigGroup : public Membership {
protected:
    void SetUp() override {
        Membership::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        auto raw = Raw();
        ASSERT_TRUE(raw);
        dirsvc::ModifyRequest members;
        members.dn = Dn("big");
        members.mods.push_back({dirsvc::ModOp::Add, "member", {}});
        for (int i = 0; i < kBig; ++i) {
            std::string dn = Dn("m" + std::to_string(i));
            dirsvc::Result r = raw->add({dn, {{"objectClass", {"contact"}}}});
            ASSERT_TRUE(r.ok()) << r.diagnostic;
            members.mods[0].values.push_back(dn);
        }
        for (char const* g : {"big", "bigcopy"}) {
            dirsvc::Result r = raw->add({Dn(g),
                                         {{"objectClass", {"group"}},
                                          {"sAMAccountName", {m_tag + g}},
                                          {"groupType", {kDomainLocal}}}});
            ASSERT_TRUE(r.ok()) << r.diagnostic;
        }
        dirsvc::Result r = raw->modify(members);
        ASSERT_TRUE(r.ok()) << r.diagnostic;
    }
};

// One test: building the group on a real controller takes a while.
TEST_P(BigGroup, EveryMemberIsListedFoundAndCopied) {
    std::string last = Dn("m" + std::to_string(kBig - 1));
    std::string outsider = "CN=" + CreateUser("o", u"Member-Pass-1") + "," + m_unit;
    std::map<std::string, int> listed = List(Dn("big"), TESKAD_TYPE_ANY);
    EXPECT_EQ(listed.size(), size_t(kBig));
    EXPECT_EQ(listed.count(Lower(last)), 1u);
    EXPECT_TRUE(OrvMan::findMemberInGroup(O(last), O(Dn("big"))));
    EXPECT_TRUE(IsMember(last, Dn("big")));
    EXPECT_FALSE(IsMember(outsider, Dn("big")));

    ASSERT_TRUE(OrvMan::copySGMembers(O(Dn("big")), O(Dn("bigcopy"))).isOK());
    EXPECT_EQ(List(Dn("bigcopy"), TESKAD_TYPE_ANY), listed);
}

INSTANTIATE_TEST_SUITE_P(Servers, Membership, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });
INSTANTIATE_TEST_SUITE_P(Servers, BigGroup, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
