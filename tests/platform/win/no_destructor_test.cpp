/*
 * Checks that NoDestructor<T> builds its T in place from forwarded arguments, gives access through
 * ->, * and get(), and never runs T's destructor. Probe counts destructor runs, and a holder that
 * leaves its scope must leave that count at zero.
 */
#include "platform/win/no_destructor.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

struct Probe {
    static inline int destroyed = 0;
    Probe(std::string a, int b) : text(std::move(a)), number(b) {}
    ~Probe() { ++destroyed; }
    std::string text;
    int number;
};

// Nothing is registered to run at exit: the holder itself has nothing to destroy.
static_assert(std::is_trivially_destructible_v<NoDestructor<Probe>>);

TEST(NoDestructor, BuildsInPlaceAndNeverDestroys) {
    {
        NoDestructor<Probe> holder("built", 7);
        EXPECT_EQ(holder->text, "built");
        EXPECT_EQ((*holder).number, 7);
        holder->number = 8;
        NoDestructor<Probe> const& same = holder;
        EXPECT_EQ(same->number, 8);
        // The const and non-const views must reach the same object, not a copy.
        EXPECT_EQ(same.get(), holder.get());
    }
    EXPECT_EQ(Probe::destroyed, 0);
}

} // namespace
