// The excess chemical potentials in the examples' input files are those that
// msa (model/aux.hpp) gives for their bath: the concentrations, diameters
// and valences of the free species, the temperature and epsw as read.
// docs/input.md quotes these values and shows how to compute them for
// another bath; a change of the bath, of msa or of one of the files without
// the others shows here.
#include <gtest/gtest.h>

#include <iomanip>
#include <string>

#include "example_input.hpp"
#include "model/aux.hpp"

namespace {

// Reads the example (with chexi and chexs from in/in-chempots.dat when
// lchem) and compares them with msa at its bath.
void expect_msa_values(const std::string& example, bool lchem) {
    inputtest::ExampleDir dir(example);
    if (lchem) dir.edit({"in-simulation.dat", "   F              lchem", "   T              lchem"});
    auto st = chan::make_state();
    chan::InputLocals loc;
    const auto o = dir.run(*st, loc);
    ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_file;
    ASSERT_EQ(loc.lchem, lchem);
    const auto& sp = st->spec;
    const auto& gc = st->gc;

    const int ian = sp.nstr + 1;
    const int n = sp.nspec - sp.nstr;
    ASSERT_EQ(n, 3);
    double c[3], d[3], z[3], mu[3], kappa, gamma;
    for (int j = 0; j < n; ++j) {
        c[j] = gc.ctarg(ian + j);
        d[j] = sp.d(ian + j);
        z[j] = sp.q(ian + j);
    }
    chan::msa(c, kappa, gamma, mu, n, d, z, loc.T, st->geom.epsw);
    for (int j = 0; j < n; ++j)
        EXPECT_EQ(gc.chexi(ian + j), mu[j]) << std::setprecision(17) << example << ", species " << ian + j
                                            << ": chexi " << gc.chexi(ian + j) << ", msa " << mu[j];
    for (int v = 1; v <= gc.nsalt; ++v) {
        const double sum = gc.nzs(v) * mu[0] + mu[gc.isalt(v) - ian];
        EXPECT_EQ(gc.chexs(v), sum) << std::setprecision(17) << example << ", salt " << v << ": chexs "
                                    << gc.chexs(v) << ", from msa " << sum;
    }
}

}  // namespace

TEST(ExampleBath, SpeciesFileHoldsTheMsaValues) {
    expect_msa_values("channel", false);
    expect_msa_values("channel-polar", false);
}

TEST(ExampleBath, ChemicalPotentialFileHoldsTheMsaValues) {
    expect_msa_values("channel", true);
    expect_msa_values("channel-polar", true);
}
