#include "model/ranff.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using chan::ranff;

TEST(Ranff, EdgeStates) {
    std::int32_t x = 1;
    double u = ranff(x);
    EXPECT_EQ(x, 16807);
    EXPECT_EQ(u, 16807 * 4.656612875245797e-10);
    x = 2147483646;
    ranff(x);
    EXPECT_EQ(x, 2147483647 - 16807);
}

TEST(Ranff, AgreesWith64BitArithmetic) {
    // A spread of states, including ones where the split needs no correction.
    std::int64_t s = 1;
    for (int n = 0; n < 200000; ++n) {
        s = (s * 48271) % 2147483647;  // a different walk through the states
        std::int32_t x = static_cast<std::int32_t>(s);
        std::int64_t expect = (static_cast<std::int64_t>(x) * 16807) % 2147483647;
        double u = ranff(x);
        ASSERT_EQ(x, expect);
        ASSERT_GT(u, 0.0);
        ASSERT_LT(u, 1.0);
        ASSERT_EQ(u, static_cast<double>(expect) * 4.656612875245797e-10);
    }
    for (std::int32_t x0 : {2, 127773, 127774, 2147483645, 1073741823, 1073741824}) {
        std::int32_t x = x0;
        ranff(x);
        EXPECT_EQ(x, (static_cast<std::int64_t>(x0) * 16807) % 2147483647) << x0;
    }
}

TEST(Ranff, FirstDrawsOfRun19) {
    std::int32_t x = 19 + 12584210;
    std::int64_t s = x;
    for (int n = 0; n < 5; ++n) {
        s = s * 16807 % 2147483647;
        ranff(x);
        EXPECT_EQ(x, s);
    }
    // The first state after the seed of run 19.
    std::int32_t y = 19 + 12584210;
    ranff(y);
    EXPECT_EQ(y, static_cast<std::int32_t>((12584229LL * 16807) % 2147483647));
}

TEST(Ranff, WhetherANumberFallsBetweenTwoValues) {
    const double c = 4.656612875245797e-10;
    const double last = 2147483646.0 * c;  // the largest number
    const struct {
        double lo, hi;
        bool some;
    } cases[] = {
        {0.3, 0.6, true},
        {-1.0, 2.0, true},
        {0.0, c, false},                      // c itself is not below c
        {0.0, std::nextafter(c, 1.0), true},  // ... but below the next double
        {100 * c, 101 * c, false},            // two neighbouring numbers
        {100 * c, std::nextafter(101 * c, 1.0), true},
        {std::nextafter(last, 0.0), 1.5, true},
        {last, 1.5, false},
        {1.0, 1.3, false},  // salt steps take every draw: no single-ion step
        {0.5, 0.5, false},
        {0.6, 0.3, false},
    };
    for (const auto& k : cases) EXPECT_EQ(chan::draw_between(k.lo, k.hi), k.some) << k.lo << " " << k.hi;
}
