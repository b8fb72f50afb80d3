// One connection used by several threads at once, as the library's worker pool does.
#include "fixture.h"

#include <thread>

namespace behaviour {
namespace {

// Each thread counts its own successes in its own slot of `ok`, so no two threads write the same
// int; the counts are read only after every thread has been joined.
TEST_P(OnServer, SharesOneConnectionAcrossThreads) {
    auto raw = Raw();
    ASSERT_TRUE(raw);
    constexpr int kThreads = 4, kEach = 10;
    std::vector<int> ok(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                // The name joins the test's tag, the thread index and the pass, so no two contacts
                // share a cn and each search must find exactly one entry; thread 2's fourth pass,
                // for example, uses m_tag + "t2x3".
                std::string cn = m_tag + "t" + std::to_string(t) + "x" + std::to_string(i);
                dirsvc::Result added =
                    raw->add({"CN=" + cn + "," + m_unit, {{"objectClass", {"contact"}}}});
                dirsvc::SearchRequest find;
                find.base = m_unit;
                find.filter = "(cn=" + cn + ")";
                find.attributes = {"cn"};
                dirsvc::SearchResult out;
                dirsvc::Result found = raw->search(find, out);
                if (added.ok() && found.ok() && out.entries.size() == 1) ++ok[t];
            }
        });
    for (auto& th : threads)
        th.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(ok[t], kEach) << "thread " << t;
}

} // namespace
} // namespace behaviour
