/*
 * Tests that chan::wrcf writes the configuration file conf/c.<crun> relative to the working
 * directory, with a fixed layout. The header holds the species count and the second argument, then
 * the geometry lengths. Each species has its count and diameter, its grid sizes, a blank line, its
 * ions in list order and another blank line, and the permittivity lines follow. Both tests build
 * their State with small_configuration and call wrcf inside a fresh temporary working directory,
 * then read the file back.
 */
#include "control/wrcf.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/example_state.hpp"
#include "support/tmpdir.hpp"

namespace {

// Two species: the first with two ions listed from slots 2 and 1, the second
// empty.
chan::StatePtr small_configuration() {
    // The values are chosen so that each one can be found in the written text. Ion 2 carries an
    // exact zero for z, which prints in exponent form.
    chan::StatePtr p = chan::make_state();
    chan::State& st = *p;
    testsupport::set_text(st.names.crun, "019");
    auto& g = st.geom;
    // The expected header shows where each length goes: zl(1..3) on one line, rl(1..3) on the
    // next, rl(4) alone, then rl(5) with zl(4), then rvest with rcurv.
    g.zl(1) = 5.0;
    g.zl(2) = 10.0;
    g.zl(3) = 7.0;
    g.zl(4) = 111.5;
    g.rl(1) = 3.5;
    g.rl(2) = 8.5;
    g.rl(3) = 17.0;
    g.rl(4) = 20.0;
    g.rl(5) = 40.0;
    g.rvest = 5.0;
    g.rcurv = 3.0;
    st.spec.nspec = 2;
    st.spec.d(1) = 2.78;
    st.spec.d(2) = 3.62;
    st.profl.nzgtot(1) = 75;
    st.profl.nzgtot(2) = 80;
    st.profl.nrgz = 82;
    st.profl.nrgr = 61;
    auto& c = st.conf;
    c.N(1) = 2;
    // The list names slot 2 before slot 1, so the first ion line written is ion 2 (1.5, -2.25, 0).
    // This shows that wrcf follows islot and not the slot numbers.
    c.islot(1, 1) = 2;
    c.islot(1, 2) = 1;
    c.x(2) = 1.5;
    c.y(2) = -2.25;
    c.z(2) = 0.0;
    c.x(1) = -0.125;
    c.y(1) = 3.0;
    c.z(1) = -100.5;
    st.spec.epsi(2) = 80.0;
    st.spec.epsi(1) = 12.5;
    return p;
}

TEST(Wrcf, LayoutOfASmallConfiguration) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::StatePtr p = small_configuration();
    testsupport::in_dir(dir.path(), [&] { chan::wrcf(*p, 7); });
    const std::string expect =
        "           2           7\n"
        "   5.00000000000000        10.0000000000000        7.00000000000000     \n"
        "   3.50000000000000        8.50000000000000        17.0000000000000     \n"
        "   20.0000000000000     \n"
        "   40.0000000000000        111.500000000000     \n"
        "   5.00000000000000        3.00000000000000     \n"
        " \n"
        // species 1: count and diameter, grid sizes, blank, ions in list order
        "           2   2.78000000000000     \n"
        "          75          82          61\n"
        " \n"
        "   1.50000000000000       -2.25000000000000       0.000000000000000E+000\n"
        " -0.125000000000000        3.00000000000000       -100.500000000000     \n"
        " \n"
        // species 2 has no ions: its count lines and both blank lines
        "           0   3.62000000000000     \n"
        "          80          82          61\n"
        " \n"
        " \n"
        // permittivities, in the same order
        "   80.0000000000000     \n"
        "   12.5000000000000     \n"
        " \n"
        " \n";
    EXPECT_EQ(testsupport::read_text(dir.path() + "/conf/c.019"), expect);
}

// The second call drops every ion of species 1 and passes 12. The header's second value must then
// be 12 and no ion lines may remain, which would fail if the second write were added to the end of
// the first.
TEST(Wrcf, RewritesTheFileWhole) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::StatePtr p = small_configuration();
    testsupport::in_dir(dir.path(), [&] {
        chan::wrcf(*p, 0);
        p->conf.N(1) = 0;
        chan::wrcf(*p, 12);
    });
    std::string text = testsupport::read_text(dir.path() + "/conf/c.019");
    // 7 header lines, 4 per species and no ion lines, 1 per species after
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7 + 4 * 2 + 2);
    EXPECT_EQ(text.substr(0, 25), "           2          12\n");
}

}  // namespace
