/*
 * Three standalone routines over the records. msa turns concentrations, diameters and valences
 * into bulk excess chemical potentials. calcom adds samples to per-bin sums in the np record.
 * intves interpolates bilinearly in one species' epsg table. The routines share no state, and
 * calcom and intves stop the run on an index outside their tables.
 */
#include "model/aux.hpp"

#include <cmath>

#include "model/numeric.hpp"
#include "textio/io.hpp"

namespace chan {

// Hard spheres by the scaled-particle (Percus-Yevick compressibility) route,
// electrostatics by the mean spherical approximation, solved for the MSA
// screening parameter by fixed-point iteration.
void msa(const double* c, double& xkappa, double& gamma, double* mu, int n, double* sigma, const double* z,
         double T, double epsr) {
    constexpr int kMaxMsa = 10;
    // The local work arrays hold kMaxMsa entries, so a larger n is refused before any entry is
    // written.
    if (n > kMaxMsa) textio::stop("msa: more than 10 species");
    constexpr double kPi6 = 0.5235987755982988;
    constexpr double kPi = 3.141592653589793;
    constexpr double kFourPi = 12.566370614359172;

    double rho[kMaxMsa];
    for (int j = 0; j < n; ++j) {
        // rho becomes a number density per cubic metre and sigma a length in metres, so every
        // later sum is in SI units; sigma is turned back into angstroms in the last loop.
        rho[j] = c[j] * 6.02214e26;
        sigma[j] = sigma[j] * 1e-10;
    }

    // Moments xi_0..xi_3 of the diameters.
    double psi[4] = {0.0, 0.0, 0.0, 0.0};
    for (int j = 0; j < n; ++j) {
        const double sg = sigma[j];
        const double pw[4] = {1.0, sg, sg * sg, (sg * sg) * sg};
        for (int m = 0; m < 4; ++m) psi[m] += (rho[j] * kPi6) * pw[m];
    }
    // delta is one less the packing fraction xi_3, and it divides every hard-sphere term.
    const double delta = 1.0 - psi[3];

    const double K = 2.56701824354889e-38 / ((1.2224108519999998e-34 * T) * epsr);
    double sz = 0.0;
    for (int j = 0; j < n; ++j) sz += rho[j] * (z[j] * z[j]);
    xkappa = std::sqrt(K * sz);

    // The iteration starts from half the Debye parameter and repeats until two successive values
    // differ by at most 0.01 (1/m); a NaN also ends it.
    double g = xkappa / 2.0;
    double gnew = 0.0;
    double eta = 0.0;
    for (;;) {
        double s3 = 0.0;
        double s1 = 0.0;
        for (int j = 0; j < n; ++j) {
            const double sg = sigma[j];
            s3 += (rho[j] * ((sg * sg) * sg)) / (1.0 + g * sg);
            s1 += ((rho[j] * sg) * z[j]) / (1.0 + g * sg);
        }
        const double A = kPi / (2.0 * delta);
        eta = (A * s1) / (1.0 + A * s3);
        double sq = 0.0;
        for (int j = 0; j < n; ++j) {
            const double sg = sigma[j];
            const double t = (z[j] - eta * (sg * sg)) / (1.0 + g * sg);
            sq += rho[j] * (t * t);
        }
        gnew = 0.5 * std::sqrt(K * sq);
        if (!(std::fabs(gnew - g) > 0.01)) break;
        g = gnew;
    }
    gamma = g;

    const double xi0 = psi[0];
    const double xi1 = psi[1];
    const double xi2 = psi[2];
    const double xi3 = psi[3];
    const double d2 = delta * delta;
    const double d3 = d2 * delta;
    // pp is the same for every species; each species' hard-sphere term multiplies it by xi_0 and
    // by the cube of that species' diameter.
    const double pp = xi3 / delta + ((3.0 * xi1) * xi2) / (xi0 * d2) + (3.0 * ((xi2 * xi2) * xi2)) / (xi0 * d3);
    for (int j = 0; j < n; ++j) {
        const double sg = sigma[j];
        const double s2 = sg * sg;
        const double zj = z[j];
        const double el = (-(K / kFourPi)) *
                          ((gnew * (zj * zj)) / (1.0 + gnew * sg) +
                           (eta * sg) * ((eta * s2) / 3.0 + (2.0 * zj - eta * s2) / (1.0 + gnew * sg)));
        const double hs = -std::log(delta) + ((3.0 * xi2) * sg + (3.0 * xi1) * s2) / delta +
                          ((9.0 * (xi2 * xi2)) * s2) / (2.0 * d2) + ((1.0 + pp) * xi0) * (s2 * sg);
        mu[j] = hs + el;
        sigma[j] = sg / 1e-10;
    }
}

void calcom(State& st, int ibin, int ispec, double a, double b, bool flag) {
    if (ibin < 1 || ibin > kCalcomBins || ispec < 1 || ispec > kMaxSpec)
        textio::stop("calcom: bin or species outside the table");
    auto& np = st.np;
    // npc5..npc7 count every sample and sum its b and a; npc8..npc10 do the same only for samples
    // whose flag is false.
    np.npc5(ibin, ispec) += 1.0;
    np.npc6(ibin, ispec) += b;
    np.npc7(ibin, ispec) += a;
    if (!flag) {
        np.npc8(ibin, ispec) += 1.0;
        np.npc9(ibin, ispec) += b;
        np.npc10(ibin, ispec) += a;
    }
}

double intves(const State& st, double x, double y, int ispec) {
    if (ispec < 1 || ispec > kMaxSpec) textio::stop("intves: species outside the table");
    const auto& e = st.epsg;
    const int s = ispec;
    // ix and iy are 1-based node indices found by truncation; with evenly spaced nodes, xg(s,1) =
    // 0 and dxg = 0.5, x = 1.2 gives 2.4, truncated to 2, so ix = 3.
    const int ix = itrunc((x - e.xg(s, 1)) / e.dxg(s), "a table node") + 1;
    const int iy = itrunc((y - e.yg(s, 1)) / e.dyg(s), "a table node") + 1;
    // The cell (ix..ix+1, iy..iy+1) must lie inside the table of kTableNodes
    // nodes in each direction.
    if (ix < 1 || ix > kTableNodes - 1 || iy < 1 || iy > kTableNodes - 1)
        textio::stop("intves: point outside the table");
    // t and u are the fractional positions inside the cell, and they weight the four corner
    // values.
    const double t = (x - e.xg(s, ix)) / e.dxg(s);
    const double u = (y - e.yg(s, iy)) / e.dyg(s);
    return (1.0 - t) * ((1.0 - u) * e.gtab(s, ix, iy) + u * e.gtab(s, ix, iy + 1)) +
           t * ((1.0 - u) * e.gtab(s, ix + 1, iy) + u * e.gtab(s, ix + 1, iy + 1));
}

}  // namespace chan
