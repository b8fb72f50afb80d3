// The binding routine on the embedded demo world: a bind through the controller map against
// the plain serverless bind it improves on, and against a cold map (controller lookup and
// kept connection every time). Ratios are per bind, measured in the same run.
#include "directory/OrvGroup.h"
#include "directory/domain_controller.h"
#include "platform/ads/environment.h"
#include "platform/embedded/embedded.h"
#include "platform/win/com.h"

#include <benchmark/benchmark.h>

namespace {

constexpr char16_t kAlice[] = u"CN=Alice Archer,OU=Staff,DC=corp,DC=example,DC=test";

struct Demo {
    Demo() {
        ads::SetDirectory(embedded::OpenEmbeddedDirectory(""));
        ads::SetJoinRecord(ads::JoinRecord{"ORVHOST", "corp.example.test", "CORP", "CORP\\orvsvc",
                                           "S-1-5-21-3000000001-3000000002-3000000003"});
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    }
};

void Setup() {
    static Demo demo;
}

void BM_PlainServerlessBind(benchmark::State& state) {
    Setup();
    std::u16string path = std::u16string(u"LDAP://CORP.EXAMPLE.TEST/") + kAlice;
    for (auto _ : state) {
        ComPtr<IADs> object;
        if (ADsOpenObject(path.c_str(), nullptr, nullptr, ADS_SECURE_AUTHENTICATION, object) < 0)
            state.SkipWithError("bind failed");
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_PlainServerlessBind);

void BM_GetAdObjectWarmMap(benchmark::State& state) {
    Setup();
    OrvString dn(kAlice);
    ComPtr<IADs> warm;
    OrvGroup::getAdObject(nullptr, warm, dn);
    for (auto _ : state) {
        ComPtr<IADs> object;
        if (OrvGroup::getAdObject(nullptr, object, dn) < 0) state.SkipWithError("bind failed");
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_GetAdObjectWarmMap);

void BM_GetAdObjectColdMap(benchmark::State& state) {
    Setup();
    OrvString dn(kAlice);
    for (auto _ : state) {
        OrvDomainController::ClearMap();
        ComPtr<IADs> object;
        if (OrvGroup::getAdObject(nullptr, object, dn) < 0) state.SkipWithError("bind failed");
        benchmark::DoNotOptimize(object);
    }
}
BENCHMARK(BM_GetAdObjectColdMap);

} // namespace
