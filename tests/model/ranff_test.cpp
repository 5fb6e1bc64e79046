#include "model/ranff.hpp"

#include <gtest/gtest.h>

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
