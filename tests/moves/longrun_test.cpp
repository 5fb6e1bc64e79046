// Long runs of Monte Carlo steps on the two examples: the store stays
// consistent, and the accepted energy changes add up to the change of the
// total energy computed afresh.
#include <gtest/gtest.h>

#include <cmath>

#include "moves/moves.hpp"
#include "support/invariants.hpp"
#include "support/workdir.hpp"

namespace {

void run_steps(const char* example, int steps, int check_every) {
    testsupport::Workdir wd(example);
    chan::StatePtr st = testsupport::example_after_input(wd);
    ASSERT_EQ(testsupport::check_store(*st), "");
    const double e0 = testsupport::total_energy(*st);
    for (int n = 1; n <= steps; ++n) {
        chan::tryeq(*st);
        if (n % check_every == 0) {
            ASSERT_EQ(testsupport::check_store(*st), "") << "after step " << n;
        }
    }
    const auto& a = st->adj;
    double accepted = 0.0;
    for (int s = 1; s <= st->spec.nspec; ++s)
        accepted += a.nmove(2, s) + a.njump(2, s) + a.njin(2, s) + a.njout(2, s);
    for (int k = 1; k <= 4; ++k) {
        for (int v = 1; v <= 3; ++v) accepted += a.nacres(k, v) + a.nadess(k, v);
        for (int s = 1; s <= st->spec.nspec; ++s) accepted += a.nacrei(k, s) + a.nadesi(k, s);
    }
    EXPECT_GT(accepted, steps / 10);  // the run really moved
    const double e1 = testsupport::total_energy(*st);
    EXPECT_NEAR(st->bufer.duacc, e1 - e0, 1e-7 * (1.0 + std::fabs(e1 - e0))) << "E0 " << e0 << " E1 " << e1;
}

TEST(LongRun, HomogeneousExample) { run_steps("channel", 30000, 1000); }

TEST(LongRun, DielectricExample) { run_steps("channel-polar", 3000, 500); }

}  // namespace
