// An expansion whose nested group cannot be allocated fails, instead of leaving that group's
// users out with a good status. A program of its own: it replaces the global operator new so
// the test can refuse the allocations of one size.
#include "support/world_directory.h"

#include "directory/OrvGroup.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::size_t> g_refusedSize{0};
std::atomic<int> g_refusals{0};

void* Allocate(std::size_t size) {
    if (size == g_refusedSize.load() && g_refusals.fetch_sub(1) > 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
// The nothrow forms too: what they give is freed by the delete below.
void* operator new(std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, std::nothrow_t const&) noexcept {
    return std::malloc(size ? size : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

constexpr char kStaff[] = "CN=Staff,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kInner[] = "CN=Inner,OU=Tesk,DC=corp,DC=example,DC=test";
constexpr char kBob[] = "CN=Bob,OU=Tesk,DC=corp,DC=example,DC=test";

class ExpansionFaults : public WorldDirectoryTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(Load(nullptr));
        char const* dir = std::getenv("ORVLIB_TEST_WORLDS");
        ASSERT_NE(dir, nullptr);
        OpenWorld(std::string(dir) + "/small.world");
    }
};

TEST_F(ExpansionFaults, ANestedGroupThatCannotBeAllocatedFailsTheExpansion) {
    dirsvc::Credentials admin;
    admin.kind = dirsvc::Credentials::Kind::Simple;
    admin.user = "CORP\\Administrator";
    admin.password = "Corp-Admin-1";
    std::shared_ptr<dirsvc::Connection> raw;
    ASSERT_TRUE(m_faulty->connect({}, admin, raw).ok());
    dirsvc::Result r = raw->add({kInner,
                                 {{"objectClass", {"group"}},
                                  {"sAMAccountName", {"Inner"}},
                                  {"groupType", {"-2147483646"}},
                                  {"member", {kBob}}}});
    ASSERT_TRUE(r.ok()) << r.diagnostic;
    dirsvc::ModifyRequest nest;
    nest.dn = kStaff;
    nest.mods.push_back({dirsvc::ModOp::Add, "member", {kInner}});
    r = raw->modify(nest);
    ASSERT_TRUE(r.ok()) << r.diagnostic;

    auto expansion = OrvGroup::NewExpansion(OrvString(kStaff), 1, "CONFIG_INST", nullptr);
    // Every try at the child group fails.
    g_refusals = 5;
    g_refusedSize = sizeof(OrvGroup);
    ASSERT_TRUE(expansion->Start());
    ASSERT_EQ(OrvGroup::WaitForChildThreads({expansion}, INFINITE), WAIT_OBJECT_0);
    g_refusedSize = 0;
    OrvStatus status = expansion->Status();
    ASSERT_TRUE(status.isError());
    EXPECT_STREQ(static_cast<char const*>(status.index(0).getKeyString()),
                 "Cannot expand a nested group");
}

} // namespace
