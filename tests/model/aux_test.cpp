// Bulk chemical potentials of the primitive model, per-bin sums and the
// bilinear table lookup.
#include "model/aux.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "support/stop.hpp"
#include "textio/io.hpp"

namespace {

using testsupport::stop_message;

constexpr double kPi = 3.141592653589793;

// Bjerrum length e^2/(4 pi eps0 epsr kT) in metres with the constants the
// routine uses.
double bjerrum(double T, double epsr) { return 2.56701824354889e-38 / (1.2224108519999998e-34 * T * epsr) / (4.0 * kPi); }

}  // namespace

TEST(Msa, UnchargedSpeciesIsAHardSphereFluid) {
    // One component: the scaled-particle chemical potential
    // -ln(1-e) + (14e - 13e^2 + 5e^3) / (2 (1-e)^3), e the packing fraction.
    double c[1] = {2.0}, sigma[1] = {3.0}, z[1] = {0.0}, mu[1] = {0.0};
    double kappa = -1.0, gamma = -1.0;
    chan::msa(c, kappa, gamma, mu, 1, sigma, z, 298.15, 78.5);
    EXPECT_EQ(kappa, 0.0);
    EXPECT_EQ(gamma, 0.0);
    const double e = kPi / 6.0 * 2.0 * 6.02214e26 * 27e-30;
    const double want = -std::log(1.0 - e) + (14.0 * e - 13.0 * e * e + 5.0 * e * e * e) / (2.0 * std::pow(1.0 - e, 3));
    EXPECT_NEAR(mu[0], want, 1e-12 * want);
    EXPECT_NEAR(sigma[0], 3.0, 1e-15);
}

TEST(Msa, RestrictedPrimitiveModelAtTenthMolar) {
    // NaCl as equal spheres of 4.25 A in water at 25 C.
    double c[2] = {0.1, 0.1}, sigma[2] = {4.25, 4.25}, z[2] = {1.0, -1.0}, mu[2];
    double kappa, gamma;
    chan::msa(c, kappa, gamma, mu, 2, sigma, z, 298.15, 78.5);
    // Debye length 0.304 nm / sqrt(I) for water at 25 C: 9.61 A at I = 0.1 M.
    EXPECT_NEAR(1e10 / kappa, 9.61, 0.05);
    // Equal sizes: the closed form 2 Gamma sigma = sqrt(1 + 2 kappa sigma) - 1.
    const double s = 4.25e-10;
    const double g = (std::sqrt(1.0 + 2.0 * kappa * s) - 1.0) / (2.0 * s);
    EXPECT_NEAR(gamma, g, 1e-9 * g);
    EXPECT_EQ(mu[0], mu[1]);
    // Electrostatic part -lB Gamma / (1 + Gamma sigma), plus the hard spheres
    // of the packing fraction of both species.
    const double e = kPi / 6.0 * 0.2 * 6.02214e26 * s * s * s;
    const double hs = -std::log(1.0 - e) + (14.0 * e - 13.0 * e * e + 5.0 * e * e * e) / (2.0 * std::pow(1.0 - e, 3));
    const double el = -bjerrum(298.15, 78.5) * g / (1.0 + g * s);
    EXPECT_NEAR(mu[0], el + hs, 1e-9);
    // Measured mean activity coefficient of NaCl at 0.1 mol/kg: 0.778
    // (standard electrolyte tables); the model gives about 0.80.
    EXPECT_NEAR(std::exp(0.5 * (mu[0] + mu[1])), 0.778, 0.03);
    EXPECT_NEAR(sigma[0], 4.25, 1e-14);
    EXPECT_NEAR(sigma[1], 4.25, 1e-14);
}

TEST(Msa, DiluteAsymmetricSaltFollowsTheLimitingLaw) {
    // CaCl2 with unequal diameters at 1e-5 M: ln gamma_i -> -z_i^2 lB kappa / 2.
    double c[2] = {1e-5, 2e-5}, sigma[2] = {2.0, 3.62}, z[2] = {2.0, -1.0}, mu[2];
    double kappa, gamma;
    chan::msa(c, kappa, gamma, mu, 2, sigma, z, 300.0, 80.0);
    const double lb = bjerrum(300.0, 80.0);
    for (int j = 0; j < 2; ++j) {
        const double dh = -z[j] * z[j] * lb * kappa / 2.0;
        EXPECT_NEAR(mu[j], dh, 0.015 * std::fabs(dh)) << j;
    }
    EXPECT_NEAR(gamma, kappa / 2.0, 0.01 * kappa);
}

TEST(Msa, MoreThanTenSpeciesStop) {
    double c[11] = {}, sigma[11] = {}, z[11] = {}, mu[11];
    double kappa, gamma;
    EXPECT_EQ(stop_message([&] { chan::msa(c, kappa, gamma, mu, 11, sigma, z, 300.0, 80.0); }),
              "msa: more than 10 species");
}

TEST(Calcom, SumsPerBinAndFlag) {
    chan::StatePtr st = chan::make_state();
    chan::calcom(*st, 3, 2, 1.5, -2.0, false);
    chan::calcom(*st, 3, 2, 0.5, 4.0, true);
    chan::calcom(*st, 3, 2, 0.25, 1.0, false);
    chan::calcom(*st, 10000, 7, 1.0, 2.0, false);
    const auto& np = st->np;
    EXPECT_EQ(np.npc5(3, 2), 3.0);
    EXPECT_EQ(np.npc6(3, 2), 3.0);
    EXPECT_EQ(np.npc7(3, 2), 2.25);
    EXPECT_EQ(np.npc8(3, 2), 2.0);
    EXPECT_EQ(np.npc9(3, 2), -1.0);
    EXPECT_EQ(np.npc10(3, 2), 1.75);
    EXPECT_EQ(np.npc5(10000, 7), 1.0);
    EXPECT_EQ(np.npc10(10000, 7), 1.0);
    EXPECT_EQ(np.npc5(3, 1), 0.0);
    for (auto bs : {std::pair{0, 1}, {10001, 1}, {1, 0}, {1, 8}}) {
        const int bin = bs.first, spec = bs.second;
        EXPECT_EQ(stop_message([&] { chan::calcom(*st, bin, spec, 1.0, 1.0, true); }),
                  "calcom: bin or species outside the table")
            << bin << " " << spec;
    }
}

namespace {

// A regular table for species 3: x from 1 in steps of 0.5, y from -2 in steps
// of 0.25, values that are not bilinear.
void fill_table(chan::State& st) {
    auto& e = st.epsg;
    e.dxg(3) = 0.5;
    e.dyg(3) = 0.25;
    for (int i = 1; i <= 100; ++i) {
        e.xg(3, i) = 1.0 + (i - 1) * 0.5;
        e.yg(3, i) = -2.0 + (i - 1) * 0.25;
    }
    for (int i = 1; i <= 100; ++i)
        for (int j = 1; j <= 100; ++j) e.gtab(3, i, j) = std::sin(0.3 * i) + std::cos(0.7 * j) + 0.01 * i * j;
}

}  // namespace

TEST(Intves, NodesMidpointsAndCells) {
    chan::StatePtr st = chan::make_state();
    fill_table(*st);
    const auto& e = st->epsg;
    for (auto [i, j] : {std::pair{1, 1}, {2, 5}, {50, 99}, {99, 1}, {99, 99}})
        EXPECT_EQ(chan::intves(*st, e.xg(3, i), e.yg(3, j), 3), e.gtab(3, i, j)) << i << " " << j;
    // Halfway between two nodes in x, on a node line in y: their mean.
    EXPECT_DOUBLE_EQ(chan::intves(*st, 1.0 + 6.5 * 0.5, e.yg(3, 4), 3), 0.5 * (e.gtab(3, 7, 4) + e.gtab(3, 8, 4)));
    // Centre of a cell: the mean of its four corners.
    EXPECT_DOUBLE_EQ(chan::intves(*st, 1.0 + 9.5 * 0.5, -2.0 + 20.5 * 0.25, 3),
                     0.25 * (e.gtab(3, 10, 21) + e.gtab(3, 11, 21) + e.gtab(3, 10, 22) + e.gtab(3, 11, 22)));
    // The cell index is truncated toward zero: a point a little before the
    // first node extrapolates from the first cell.
    EXPECT_NEAR(chan::intves(*st, 0.9, e.yg(3, 1), 3), 1.2 * e.gtab(3, 1, 1) - 0.2 * e.gtab(3, 2, 1), 1e-14);
}

TEST(Intves, OutsideTheTableStops) {
    chan::StatePtr st = chan::make_state();
    fill_table(*st);
    const std::string outside = "intves: point outside the table";
    EXPECT_EQ(stop_message([&] { chan::intves(*st, 1.0 + 99 * 0.5, 0.0, 3); }), outside);  // last node in x
    EXPECT_EQ(stop_message([&] { chan::intves(*st, 2.0, -2.0 - 0.5, 3); }), outside);
    EXPECT_EQ(stop_message([&] { chan::intves(*st, 2.0, 1e6, 3); }), outside);
    EXPECT_EQ(stop_message([&] { chan::intves(*st, 2.0, 0.0, 0); }), "intves: species outside the table");
    EXPECT_EQ(stop_message([&] { chan::intves(*st, 2.0, 0.0, 8); }), "intves: species outside the table");
    // A species without a table has no spacing.
    EXPECT_NE(stop_message([&] { chan::intves(*st, 2.0, 0.0, 1); }), "(no stop)");
}
