// Building the product tree through the library against a real domain controller (the
// ORV_TEST_* environment of scripts/test-dc), next to the OpenLDAP tools making the same units,
// groups, memberships and DACL writes over one connection per batch: 10 facilities of 10
// instances each under the domain's root. The last benchmark reports library / raw. The same
// tree with its root is also built on the embedded server, whose time is absolute.
//
// A domain holds one root (its groups' account names are fixed), so on the controller both
// sides build under the one root there is, made untimed when there is none.
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/security/descriptor.h"
#include "platform/win/com.h"
#include "support/test_controller.h"

#include <orvlib/OrvMan.h>
#include <orvlib/OrvSysInfo.h>
#include <orvlib/OrvTesk.h>
#include <orvlib/lifecycle.h>

#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFacilities = 10;
constexpr int kInstances = 10;

using bench::Env;
using bench::Timed;
using bench::Tool;
using bench::ToolLines;

struct TreeSteps : OrvTesk {
    using OrvTesk::addTeskSGs;
};

struct Run {
    std::string tag = std::to_string(getpid() % 100000);
    std::string base = Env("ORV_TEST_BASE_DN");
    std::string root;

    // "F<tag>l3" for the library's facilities, "F<tag>r3" for the tools'.
    std::string facility(char side, int f) const { return "F" + tag + side + std::to_string(f); }
    std::string facilityDn(char side, int f) const {
        return "OU=" + facility(side, f) + "," + root;
    }
    static std::string instance(int i) { return "i" + std::to_string(i); }
};

Run& TheRun() {
    static Run run;
    return run;
}

std::string Text(OrvString const& s) {
    return static_cast<char const*>(s);
}

std::vector<BYTE> FromBase64(std::string const& text) {
    static std::string const digits =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<BYTE> out;
    unsigned value = 0;
    int bits = 0;
    for (char c : text) {
        size_t d = digits.find(c);
        if (d == std::string::npos) continue;
        value = (value << 6) | static_cast<unsigned>(d);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<BYTE>((value >> bits) & 0xFF));
        }
    }
    return out;
}

std::string ToBase64(std::vector<BYTE> const& bytes) {
    static char const digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int s = 18; s >= 0; s -= 6)
            out += digits[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        unsigned v = bytes[i] << 16;
        if (i + 1 < bytes.size()) v |= bytes[i + 1] << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The domain's root with its groups, made with the root's own steps when there is none.
bool EnsureRoot() {
    OrvRecordA roots;
    OrvTesk::queryTeskOU(OrvString(TheRun().base.c_str()), roots);
    for (unsigned i = 0; i < roots.entries(); ++i) {
        std::string dn = Text(roots.index(i).getValueString());
        OrvString setup;
        OrvTesk::formSecurityGroupDN(OrvString(dn.c_str()), SG_SETUP, setup);
        TESKAD_TYPE type = TESKAD_TYPE_NONE;
        OrvMan::objectType(setup, type);
        if (type == TESKAD_TYPE_GROUP_DOMAINLOCAL) {
            TheRun().root = dn;
            return true;
        }
    }
    std::string unit = "OU=tb" + TheRun().tag + "," + TheRun().base;
    if (!Tool("ldapmodify", "dn: " + unit + "\nobjectClass: organizationalUnit\n\n", "-a"))
        return false;
    TheRun().root = "OU=Velcor_Tesk," + unit;
    OrvStatus made = OrvMan::addOU(OrvString(unit.c_str()), "Velcor_Tesk", "Velcor TESK Root");
    if (made.isOK()) made = TreeSteps::addTeskSGs(OrvString(TheRun().root.c_str()));
    return made.isOK();
}

bool Ready(benchmark::State& state) {
    static std::string const failure = [] {
        std::string why = bench::OpenTestController(Env("ORV_TEST_NETBIOS_DOMAIN") + "\\" +
                                                    Env("ORV_TEST_ADMIN_USER"));
        if (!why.empty()) return why;
        OrvSysInfo::reloadInfo();
        return EnsureRoot() ? std::string()
                            : std::string("could not find or make a root on the test controller");
    }();
    if (!failure.empty()) state.SkipWithError(failure.c_str());
    return failure.empty();
}

// 10 facilities of 10 instances under `root` through the library.
bool BuildThroughLibrary(std::string const& root, char side) {
    for (int f = 0; f < kFacilities; ++f) {
        std::string facility = "F" + TheRun().tag + side + std::to_string(f);
        if (OrvTesk::addTeskOU(root.c_str(), facility.c_str()).isError()) return false;
        std::string facilityDn = "OU=" + facility + "," + root;
        for (int i = 0; i < kInstances; ++i)
            if (OrvTesk::addTeskOU(facilityDn.c_str(), Run::instance(i).c_str()).isError())
                return false;
    }
    return true;
}

void LibraryBuild(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "library/build", [] { return BuildThroughLibrary(TheRun().root, 'l'); });
}

// One unit's objects and memberships as the library makes them, in LDIF.
std::string UnitLdif(std::string const& parentDn, std::string const& name, int level) {
    std::string dn = "OU=" + name + "," + parentDn;
    std::string base = level == 2 ? name : parentDn.substr(3, parentDn.find(',') - 3) + "_" + name;
    std::string parentBase =
        level == 2 ? "Velcor_Tesk" : parentDn.substr(3, parentDn.find(',') - 3);
    std::string const& parentGroups = parentDn;
    auto group = [&](std::string const& kind) { return "CN=" + base + "_" + kind + "," + dn; };
    auto parentGroup = [&](std::string const& kind) {
        return "CN=" + parentBase + "_" + kind + "," + parentGroups;
    };
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    auto addGroup = [&](std::string const& kind, char const* description) {
        return "dn: " + group(kind) + "\nchangetype: add\nobjectClass: group\nsAMAccountName: " +
               upper(base + "_" + kind) + "\ndescription: " + description +
               "\ngroupType: -2147483644\n\n";
    };
    auto addMember = [](std::string const& g, std::string const& m) {
        return "dn: " + g + "\nchangetype: modify\nadd: member\nmember: " + m + "\n\n";
    };
    std::string ldif = "dn: " + dn + "\nchangetype: add\nobjectClass: organizationalUnit\n" +
                       "description: Velcor TESK " + (level == 2 ? "Facility" : "Instance") +
                       "\n\n";
    ldif += addGroup("Config", "TESK Configuration Users");
    ldif += addMember(group("Config"), parentGroup("Config"));
    if (level == 3) ldif += addGroup("Service", "TESK Service Accounts");
    ldif += addGroup("Setup", "TESK Setup Users");
    ldif += addMember(group("Setup"), parentGroup("Setup"));
    ldif += addMember(group("Config"), group("Setup"));
    return ldif;
}

// The seven entries of a unit's Setup group, added to the unit's explicit DACL.
std::string DaclLdif(std::string const& unitDn, std::vector<BYTE> const& sdBytes,
                     sec::Sid const& setup) {
    auto sd = sec::SecurityDescriptor::parse(sdBytes);
    if (!sd || !sd->dacl) return "";
    auto guid = [](char const* text) { return sec::Guid::fromString(std::string_view(text)); };
    auto const group = guid("{bf967a9c-0de6-11d0-a285-00aa003049e2}");
    auto const unit = guid("{bf967aa5-0de6-11d0-a285-00aa003049e2}");
    auto const user = guid("{bf967aba-0de6-11d0-a285-00aa003049e2}");
    auto const member = guid("{bf9679c0-0de6-11d0-a285-00aa003049e2}");
    sec::Acl acl;
    for (auto const& a : sd->dacl->aces)
        if (!(a.aceFlags & INHERITED_ACE)) acl.aces.push_back(a);
    using A = sec::Ace;
    acl.aces.push_back(A::allowObject(setup, 0x40, 0xA, std::nullopt));
    acl.aces.push_back(A::allowObject(setup, 0x40000, 0xA, std::nullopt));
    acl.aces.push_back(A::allowObject(setup, 0x3, 0x2, unit));
    acl.aces.push_back(A::allowObject(setup, 0x1, 0xA, group));
    acl.aces.push_back(A::allowObject(setup, 0x30, 0xA, member, group));
    acl.aces.push_back(A::allowObject(setup, 0xF01FF, 0x2, user));
    acl.aces.push_back(A::allowObject(setup, 0x3, 0x2, user));
    // The tools cannot send the SD-flags control: the whole descriptor goes back with the
    // new DACL (the administrator may write every part).
    sec::SecurityDescriptor out = *sd;
    out.setDacl(sec::CanonicalizeAcl(acl));
    return "dn: " + unitDn + "\nchangetype: modify\nreplace: nTSecurityDescriptor\n" +
           "nTSecurityDescriptor:: " + ToBase64(out.serialize()) + "\n\n";
}

// The same objects, memberships and DACL writes with the tools: one batch of adds and
// member modifies, one search for the units' descriptors and the Setup groups' SIDs, one
// batch of descriptor writes, each over one connection.
void RawBuild(benchmark::State& state) {
    if (!Ready(state)) return;
    Timed(state, "raw/build", [] {
        Run const& run = TheRun();
        std::string ldif;
        for (int f = 0; f < kFacilities; ++f) {
            ldif += UnitLdif(run.root, run.facility('r', f), 2);
            for (int i = 0; i < kInstances; ++i)
                ldif += UnitLdif(run.facilityDn('r', f), Run::instance(i), 3);
        }
        if (!Tool("ldapmodify", ldif)) return false;

        std::string prefix = "F" + run.tag + "r";
        std::vector<std::string> lines;
        if (!ToolLines("ldapsearch", "",
                       "-LLL -b '" + run.root + "' '(|(ou=" + prefix + "*)(cn=" + prefix +
                           "*_Setup)(&(objectClass=organizationalUnit)(ou=i*)))' "
                           "nTSecurityDescriptor objectSid",
                       lines))
            return false;
        std::map<std::string, std::vector<BYTE>> descriptors; // unit DN -> SD
        std::map<std::string, sec::Sid> setups;               // unit DN -> Setup group SID
        std::string dn;
        for (auto const& line : lines) {
            if (line.rfind("dn: ", 0) == 0) dn = line.substr(4);
            if (dn.find("OU=" + prefix) == std::string::npos) continue;
            if (line.rfind("nTSecurityDescriptor:: ", 0) == 0 && dn.rfind("OU=", 0) == 0)
                descriptors[dn] = FromBase64(line.substr(23));
            if (line.rfind("objectSid:: ", 0) == 0 && dn.rfind("CN=", 0) == 0)
                if (auto sid = sec::Sid::fromBytes(FromBase64(line.substr(12))))
                    setups.emplace(dn.substr(dn.find(',') + 1), *sid);
        }
        std::string writes;
        for (auto const& [unit, sd] : descriptors) {
            auto setup = setups.find(unit);
            if (setup == setups.end()) return false;
            writes += DaclLdif(unit, sd, setup->second);
        }
        if (descriptors.size() != size_t(kFacilities * (kInstances + 1))) return false;
        return Tool("ldapmodify", writes);
    });
}

void Ratio(benchmark::State& state) {
    bench::ReportRatios(state, {"build"});
}

// The whole tree with its root on an embedded directory in memory, as the demo world joins it.
void EmbeddedBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        embedded::EmbeddedOptions options;
        options.demoPassword = "Bench-Demo-1";
        std::string error;
        auto directory = embedded::OpenEmbeddedDirectory("", options, &error);
        if (!directory) {
            state.SkipWithError(error.c_str());
            return;
        }
        ads::SetDirectory(directory);
        ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
                                           "S-1-5-21-3000000001-3000000002-3000000003"});
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ClearAdObjectCache();
        OrvSysInfo::reloadInfo();
        state.ResumeTiming();
        std::string const domain = "DC=corp,DC=example,DC=test";
        if (OrvTesk::addTeskOU(domain.c_str(), "").isError() ||
            !BuildThroughLibrary("OU=Velcor_Tesk," + domain, 'e')) {
            state.SkipWithError("the build failed");
            return;
        }
        state.PauseTiming();
        ClearAdObjectCache();
        ads::SetDirectory(nullptr);
        state.ResumeTiming();
    }
    state.counters["units"] = 1 + kFacilities * (kInstances + 1);
    state.counters["per unit"] = benchmark::Counter(1 + kFacilities * (kInstances + 1),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

} // namespace

BENCHMARK(LibraryBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RawBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Ratio)->Iterations(1);
BENCHMARK(EmbeddedBuild)->Iterations(1)->Unit(benchmark::kMillisecond);
