// Domains, trusts and name conversion through OrvMan, on every server. The demo world has a
// child domain (EMEA) and an external trust (PARTNER); the test controller has no child, and
// trusts the partner forest when scripts/test-dc started one (a forest trust).
#include "fixture.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvTeskInstance.h>
#include <orvlib/OrvTrust.h>
#include <orvlib/orvUserAuthentication.h>

#include "runtime/thread_slots.h"

#include <cstdlib>
#include <set>

namespace behaviour {
namespace {

std::string S(OrvString const& s) {
    return static_cast<char const*>(s);
}
OrvString O(std::string const& s) {
    return OrvString(s.c_str());
}

class Domains : public OnServer {
protected:
    bool embedded() const { return GetParam() == "embedded"; }
    bool partner() const { return m_server.partner.has_value(); }
    std::string domainSid() const {
        char const* env = std::getenv("ORV_TEST_DOMAIN_SID");
        return embedded() ? "S-1-5-21-1004336348-1177238915-682003330" : (env ? env : "");
    }
    static std::set<std::string> Keys(OrvRecordA const& list) {
        std::set<std::string> keys;
        for (unsigned i = 0; i < list.entries(); ++i)
            keys.insert(S(list.index(i).getKeyString()));
        return keys;
    }
};

constexpr char kCorpDn[] = "DC=corp,DC=example,DC=test";

TEST_P(Domains, CurrentDomainAndMachine) {
    OrvRecord current;
    ASSERT_TRUE(OrvMan::findCurrentDomain(current).isOK());
    EXPECT_EQ(S(current.getKeyString()), "CORP.EXAMPLE.TEST");
    EXPECT_EQ(S(current.getValueString()), "DC=CORP,DC=EXAMPLE,DC=TEST");

    OrvRecord user;
    ASSERT_TRUE(OrvMan::findCurrentUserDomain(user).isOK());
    EXPECT_EQ(S(user.getValueString()), "DC=CORP,DC=EXAMPLE,DC=TEST");
    EXPECT_EQ(S(user.getKeyString()), "CORP.EXAMPLE.TEST");

    OrvString name, dn;
    ASSERT_TRUE(OrvMan::findCurrentMachine(name, dn).isOK());
    EXPECT_EQ(S(name), "ORVHOST");
    EXPECT_TRUE(O(kCorpDn).icompare(dn.convertDnDns().convertDnsDn())) << S(dn);

    OrvString domain;
    ASSERT_TRUE(OrvMan::getMachineDomain(OrvString(), domain).isOK());
    EXPECT_TRUE(domain.icompare(O("corp.example.test"))) << S(domain);
}

TEST_P(Domains, ForestDomainsAndExternalTrusts) {
    OrvRecordA forest;
    ASSERT_TRUE(OrvMan::findForestDomains(OrvString(), forest).isOK());
    std::set<std::string> expected{"CORP.EXAMPLE.TEST"};
    if (embedded()) expected.insert("EMEA.CORP.EXAMPLE.TEST");
    EXPECT_EQ(Keys(forest), expected);
    for (unsigned i = 0; i < forest.entries(); ++i) {
        OrvRecord const& r = forest.index(i);
        EXPECT_TRUE(r.getValueString().icompare(r.getKeyString().convertDnsDn()));
        EXPECT_EQ(r.getCode(), 1) << "native mode: " << S(r.getKeyString());
    }

    // Forest members and the local domain are not external trusts.
    OrvRecordA trusts;
    ASSERT_TRUE(OrvMan::findExternalTrustedDomains(OrvString(), trusts).isOK());
    EXPECT_EQ(Keys(trusts),
              partner() ? std::set<std::string>{"PARTNER.EXAMPLE.TEST"} : std::set<std::string>{});
    if (partner()) {
        EXPECT_EQ(S(trusts.index(0).getValueString()), "DC=partner,DC=example,DC=test");
    }

    OrvString dn;
    ASSERT_TRUE(OrvMan::findDomain(O("corp"), dn).isOK());
    EXPECT_TRUE(dn.icompare(O(kCorpDn)));
    // A name that is no domain of the forest is an error, not an empty success.
    OrvStatus none = OrvMan::findDomain(O("nowhere"), dn);
    ASSERT_TRUE(none.isError());
    EXPECT_EQ(none.index(0).getCode(), int(HRESULT_FROM_WIN32(1355)));
    EXPECT_EQ(dn.length(), 0u);

    ASSERT_TRUE(OrvMan::verifyDomain(O("corp.example.test"), dn).isOK());
    EXPECT_TRUE(dn.icompare(O(kCorpDn)));
    if (partner()) {
        // A trusted forest's domain is verified at one of its own controllers.
        ASSERT_TRUE(OrvMan::verifyDomain(O("DC=PARTNER,DC=example,DC=test"), dn).isOK());
        EXPECT_TRUE(dn.icompare(O("DC=partner,DC=example,DC=test")));
    }
    OrvStatus st = OrvMan::verifyDomain(O("DC=nowhere,DC=test"), dn);
    ASSERT_TRUE(st.isError());
    EXPECT_EQ(S(st.index(0).getKeyString()), "No domain found");
}

TEST_P(Domains, DomainSidAdminsControllerAndMode) {
    OrvString sid;
    ASSERT_TRUE(OrvMan::getDomainSid(O("dc=corp,dc=example,dc=test"), sid).isOK());
    EXPECT_EQ(S(sid), domainSid());
    EXPECT_TRUE(OrvMan::getDomainSid(O("DC=nowhere,DC=test"), sid).isError());

    OrvString admins;
    ASSERT_TRUE(OrvMan::getDomainAdminsDN(O(kCorpDn), admins).isOK());
    EXPECT_TRUE(admins.icompare(O(std::string("CN=Domain Admins,CN=Users,") + kCorpDn)))
        << S(admins);

    OrvString path, host;
    ASSERT_TRUE(OrvMan::getDomainLDAP(O(kCorpDn), path).isOK());
    EXPECT_TRUE(path.icompare(O("LDAP://dc1.corp.example.test/"))) << S(path);
    ASSERT_TRUE(OrvMan::getDomainLDAP(O("corp.example.test"), path).isOK());
    EXPECT_TRUE(path.icompare(O("LDAP://dc1.corp.example.test/"))) << S(path);
    EXPECT_TRUE(OrvMan::getDomainLDAP(O("nowhere.test"), path).isError());
    ASSERT_TRUE(OrvMan::getDomainController(O("corp.example.test"), host).isOK());
    EXPECT_TRUE(host.icompare(O("dc1.corp.example.test"))) << S(host);
    if (partner()) {
        // A controller of the trusted forest: from DNS on a real controller.
        ASSERT_TRUE(OrvMan::getDomainLDAP(O("DC=partner,DC=example,DC=test"), path).isOK());
        EXPECT_TRUE(path.icompare(O("LDAP://dc1.partner.example.test/"))) << S(path);
    }
    if (partner() && embedded()) {
        // Read from the partner's root as the process: Samba refuses binds of another
        // forest's accounts (AD passes them through the trust).
        ASSERT_TRUE(OrvMan::getDomainController(O("partner.example.test"), host).isOK());
        EXPECT_TRUE(host.icompare(O("dc1.partner.example.test"))) << S(host);
    }

    bool mixed = true;
    ASSERT_TRUE(OrvMan::getDomainMode(O("corp.example.test"), mixed, nullptr).isOK());
    EXPECT_FALSE(mixed);
    // The instance's credentials are the ones the domain is read with.
    OrvTeskInstance instance(O(m_unit));
    instance.setCredentials(OrvString(m_server.admin), OrvString(m_server.password));
    mixed = true;
    ASSERT_TRUE(OrvMan::getDomainMode(O("corp.example.test"), mixed, &instance).isOK());
    EXPECT_FALSE(mixed);
    instance.setCredentials(OrvString(m_server.admin), O("wrong-password"));
    EXPECT_TRUE(OrvMan::getDomainMode(O("corp.example.test"), mixed, &instance).isError());
}

TEST_P(Domains, NetBiosNamesBothWays) {
    enum class Needs { Nothing, Child, Partner };
    struct {
        char const* netBios;
        char const* dn;
        Needs needs;
    } const cases[] = {
        {"corp", kCorpDn, Needs::Nothing},
        {"EMEA", "DC=emea,DC=corp,DC=example,DC=test", Needs::Child},
        {"Partner", "DC=partner,DC=example,DC=test", Needs::Partner},
    };
    for (auto const& c : cases) {
        if ((c.needs == Needs::Child && !embedded()) || (c.needs == Needs::Partner && !partner()))
            continue;
        EXPECT_TRUE(OrvMan::convertNetBiosDN(O(c.netBios)).icompare(O(c.dn))) << c.netBios;
        OrvString upper(c.netBios);
        upper.toUpper();
        EXPECT_EQ(S(OrvMan::convertDnNetBios(O(std::string("CN=x,") + c.dn))), S(upper));
    }
    EXPECT_EQ(OrvMan::convertNetBiosDN(O("NOWHERE")).length(), 0u);
    // Unknown domains answer with their first label.
    EXPECT_EQ(S(OrvMan::convertDnNetBios(O("CN=x,DC=nowhere,DC=test"))), "NOWHERE");
}

TEST_P(Domains, GuidsDnsAndAccountNames) {
    std::string sam = m_tag + "u";
    std::string userDn = "CN=" + sam + "," + m_unit;
    ASSERT_EQ(Create(m_unit, u"user", "CN=" + sam, {{u"sAMAccountName", Wide(sam)}}), S_OK);

    OrvString userGuid, unitGuid, dn;
    ASSERT_TRUE(OrvMan::getGuid(O(userDn), userGuid).isOK());
    // A unit's GUID is its own, not that of a user below it.
    ASSERT_TRUE(OrvMan::getGuid(O(m_unit), unitGuid).isOK());
    EXPECT_NE(S(userGuid), S(unitGuid));
    ASSERT_TRUE(OrvMan::getDN(userGuid, dn).isOK());
    EXPECT_TRUE(dn.icompare(O(userDn))) << S(dn);
    ASSERT_TRUE(OrvMan::getDN(unitGuid, dn).isOK());
    EXPECT_TRUE(dn.icompare(O(m_unit))) << S(dn);

    // The credentials given are the ones used: good ones work, bad ones are refused. The
    // library's load allocates the slot they travel in; this program links it statically.
    if (s_GroupChangesTlsIndex == TLS_OUT_OF_INDEXES) s_GroupChangesTlsIndex = TlsAlloc();
    OrvString guid;
    ASSERT_TRUE(
        OrvMan::getGuid(O(userDn), guid, OrvString(m_server.admin), OrvString(m_server.password))
            .isOK());
    EXPECT_EQ(S(guid), S(userGuid));
    EXPECT_TRUE(
        OrvMan::getGuid(O(userDn), guid, OrvString(m_server.admin), O("wrong-password")).isError());

    OrvStatus st = OrvMan::getGuid(OrvString(), guid);
    ASSERT_TRUE(st.isError());
    EXPECT_EQ(st.index(0).getCode(), 160);
    EXPECT_TRUE(OrvMan::getGuid(O("CN=nobody," + m_unit), guid).isError());
    EXPECT_TRUE(OrvMan::getDN(OrvString(), dn).isError());
    EXPECT_TRUE(OrvMan::getDN(O("00000000-0000-0000-0000-000000000001"), dn).isError());

    OrvString account;
    ASSERT_TRUE(OrvMan::getSam(O(userDn), account).isOK());
    EXPECT_EQ(S(account), sam);
    EXPECT_TRUE(OrvMan::getSam(O("CN=nobody," + m_unit), account).isError());

    for (char const* domain : {"", "corp.example.test", kCorpDn}) {
        ASSERT_TRUE(OrvMan::getDN(O(sam), O(domain), dn).isOK()) << domain;
        EXPECT_TRUE(dn.icompare(O(userDn))) << domain;
    }
    // Filter syntax in an account name is a value, not a filter.
    EXPECT_TRUE(OrvMan::getDN(O(sam.substr(0, 3) + "*"), OrvString(), dn).isError());
    EXPECT_TRUE(OrvMan::getDN(O(sam + ")(sAMAccountName=*"), OrvString(), dn).isError());
    EXPECT_EQ(OrvMan::getDN(OrvString(), OrvString(), dn).index(0).getCode(), 133);
    EXPECT_EQ(OrvMan::getDN(O(sam), O("nowhere.test"), dn).index(0).getCode(), 134);
}

// The demo world has an "erik" in CORP and another, created first, in its child EMEA: a
// forest-wide search from CORP finds both, and only CORP's row is CORP's answer.
TEST_P(Domains, ANamesakeInTheChildDomainIsNotTheParentsAccount) {
    if (!embedded()) GTEST_SKIP() << "the test controller has no child domain";
    std::string const corpErik = "CN=Erik Ek,CN=Users,DC=corp,DC=example,DC=test";
    std::string const emeaErik = "CN=Erik Eriksson,CN=Users,DC=emea,DC=corp,DC=example,DC=test";
    OrvString dn;
    ASSERT_TRUE(OrvMan::getDN(O("erik"), O("corp.example.test"), dn).isOK());
    EXPECT_EQ(S(dn), corpErik);
    ASSERT_TRUE(OrvMan::getDN(O("erik"), O("emea.corp.example.test"), dn).isOK());
    EXPECT_EQ(S(dn), emeaErik);

    OrvSearch request;
    request.attributes.insert(O("cn"));
    request.filter = O("(sAMAccountName=erik)");
    OrvRecordB row;
    ASSERT_TRUE(OrvMan::searchB(O(kCorpDn), request, row).isOK());
    EXPECT_EQ(S(row.getValueString()), corpErik);
    // Only a child domain has it: not found in the parent, rather than the child's row.
    request.filter = O("(sAMAccountName=EmeaStaff)");
    OrvRecordB none;
    OrvStatus missing = OrvMan::searchB(O(kCorpDn), request, none);
    ASSERT_TRUE(missing.isError());
    EXPECT_EQ(missing.index(0).getCode(), 155);

    orvUserAuthentication auth;
    EXPECT_TRUE(auth.AuthenticateUser("corp.example.test", "erik", "Behaviour-Test-1"));
    EXPECT_TRUE(auth.AuthenticateUser("CORP", "erik", "Behaviour-Test-1"));
    EXPECT_TRUE(auth.AuthenticateUser("emea.corp.example.test", "erik", "Behaviour-Test-1"));
}

TEST_P(Domains, ForeignPrincipals) {
    bool foreign = true;
    ASSERT_TRUE(OrvMan::isForeignDN(O("CN=x,DC=corp,DC=example,DC=test"), foreign).isOK());
    EXPECT_FALSE(foreign);
    ASSERT_TRUE(OrvMan::isForeignDN(O("CN=x,DC=partner,DC=example,DC=test"), foreign).isOK());
    EXPECT_TRUE(foreign);
    // Without a domain part there is no answer.
    for (char const* bad : {"", "CN=x", "garbage"})
        EXPECT_TRUE(OrvMan::isForeignDN(O(bad), foreign).isError()) << bad;
    if (!partner()) return; // this test controller trusts no other forest

    // Partner Access has a member from the partner forest, kept as a foreign principal.
    ComPtr<IADs> group;
    ASSERT_EQ(ADsOpenObject(Path("CN=Partner Access,OU=Staff,DC=corp,DC=example,DC=test").c_str(),
                            nullptr, nullptr, ADS_SECURE_AUTHENTICATION, group),
              S_OK);
    VARIANT members;
    ASSERT_EQ(group->GetEx(u"member", members), S_OK);
    auto const* list = members.array();
    ASSERT_NE(list, nullptr);
    std::string fspDn;
    for (auto const& m : *list)
        if (m.bstr() && Narrow(*m.bstr()).find("ForeignSecurityPrincipals") != std::string::npos)
            fspDn = Narrow(*m.bstr());
    ASSERT_FALSE(fspDn.empty());
    std::string paulaSid = fspDn.substr(3, fspDn.find(',') - 3);

    OrvString sid;
    ASSERT_TRUE(OrvMan::convertForeignDnSid(O(fspDn), sid).isOK());
    EXPECT_EQ(S(sid).rfind("<SID=0105", 0), 0u) << S(sid);
    OrvStatus st = OrvMan::convertForeignDnSid(O("OU=Staff," + std::string(kCorpDn)), sid);
    ASSERT_TRUE(st.isError()); // a unit has no SID
    EXPECT_EQ(S(st.index(st.entries() - 1).getKeyString()),
              "Failed to convert the distinguished name of a foregin security principal to the "
              "SID.  Failed to get the objectSid attribute.");
    // The principal is read at a controller of its own forest, found through the trust (and
    // DNS on a real controller), with the credentials given. Samba accepts no simple bind of
    // another forest's account, so the process's own identity reaches the partner only on the
    // embedded world.
    OrvTeskInstance asPartner(O(m_unit));
    asPartner.setCredentials(OrvString(m_server.partner->admin),
                             OrvString(m_server.partner->password));
    std::vector<OrvInstanceCredentials*> callers = {&asPartner};
    if (embedded()) callers.push_back(nullptr);
    for (OrvInstanceCredentials* caller : callers) {
        ComPtr<IUnknown> bound;
        ASSERT_EQ(OrvMan::bindForeignSecurityPrincipalEx(O(paulaSid), IID_IADs, bound, caller),
                  S_OK);
        ComPtr<IADs> paula;
        ASSERT_EQ(QueryInterface(bound, paula), S_OK);
        VARIANT v;
        ASSERT_EQ(paula->Get(u"distinguishedName", v), S_OK);
        EXPECT_EQ(Narrow(*v.bstr()), "CN=Paula Park,CN=Users,DC=partner,DC=example,DC=test");
    }
    ComPtr<IUnknown> bound;
    EXPECT_EQ(OrvMan::bindForeignSecurityPrincipalEx(O("not a sid"), IID_IADs, bound, nullptr),
              E_INVALIDARG);

    bool trusted = false;
    ASSERT_TRUE(OrvTrust::isForeignSidInTrustedDomains(O(paulaSid), trusted, nullptr).isOK());
    EXPECT_TRUE(trusted);
}

INSTANTIATE_TEST_SUITE_P(Servers, Domains, ::testing::Values("embedded", "samba"),
                         [](auto const& param) { return param.param; });

} // namespace
} // namespace behaviour
