/*
 * Checks AttrMap against a std::map keyed case-insensitively, which serves as the reference model.
 * expectSame compares iteration order, get() and first() with that model. The test then applies
 * random set, append and erase steps and compares after each one.
 */
#include "platform/embedded/attributes.h"
#include "platform/win/ascii.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace embedded::test {

using Reference = std::map<std::string, std::vector<std::string>, AsciiILess>;

void expectSame(AttrMap const& m, Reference const& want) {
    // ASSERT, not EXPECT: a size mismatch stops here, so the lockstep walk below cannot run past
    // the end of want.
    ASSERT_EQ(m.size(), want.size());
    auto w = want.begin();
    // AttrMap must iterate in the same case-insensitive name order as the reference, so the two
    // are walked side by side.
    for (auto const& [name, values] : m) {
        EXPECT_TRUE(AsciiIEquals(name, w->first)) << name << " vs " << w->first;
        EXPECT_EQ(std::vector<std::string>(values.begin(), values.end()), w->second) << name;
        ++w;
    }
    for (auto const& [name, values] : want) {
        auto got = m.get(name);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), values) << name;
        // Looking up by the upper-cased name checks that first() ignores case. A missing value
        // reads as "", which never equals values.front(), because reference values are never
        // empty.
        EXPECT_EQ(m.first(AsciiUpperCopy(name)) ? *m.first(AsciiUpperCopy(name)) : "",
                  values.front());
    }
}

// Every value of an object lives in one array that set() splices, and the lists that follow
// from the class are shared: random edits in every position, checked against a plain map
// after each step.
TEST(AttrMap, SplicedValuesStayWithTheirNames) {
    std::vector<std::string> names = {"cn",   "description", "member",        "objectClass",
                                      "sn",   "givenName",   "mail",          "userPrincipalName",
                                      "zeta", "Alpha",       "objectCategory"};
    // A fixed seed makes every run take the same steps, so a reported step number can be replayed.
    std::mt19937 rng(7);
    AttrMap m;
    Reference want;
    for (int step = 0; step < 2000; ++step) {
        std::string const& name = names[rng() % names.size()];
        std::vector<std::string> values;
        // Each step makes zero to three values. About half get 20 'x' of padding, so values differ
        // in length and a splice shifts the values after it by different amounts.
        for (size_t n = rng() % 4; n > 0; --n)
            values.push_back(name + "-" + std::to_string(rng() % 1000) +
                             std::string(rng() % 2 ? 20 : 0, 'x'));
        switch (rng() % 3) {
        case 0:
            m.set(name, values);
            // set() with an empty list must drop the name, so the reference erases it too.
            if (values.empty())
                want.erase(name);
            else
                want[name] = values;
            break;
        case 1: { // one more value, as a load adds them
            if (values.empty()) break;
            auto have = m.get(name);
            std::vector<std::string> more(have.begin(), have.end());
            more.push_back(values[0]);
            m.set(name, more);
            want[name].push_back(values[0]);
            break;
        }
        default:
            // Erasing by the upper-cased name checks that erase() ignores case.
            m.erase(AsciiUpperCopy(name));
            want.erase(name);
        }
        expectSame(m, want);
        // Stop at the first divergence and name its step, rather than piling up failures on later
        // steps.
        if (HasFailure()) FAIL() << "after step " << step;
    }
}

} // namespace embedded::test
