// Cell geometry tests and the permittivity map.
//
// The cell is axially symmetric about z and mirror-symmetric in z: a filter
// cylinder of radius rl(1) for |z| < zl(1), vestibules bounded by quarter-torus
// lips of radius rvest centred on r = rl(2), |z| = zl(1), the membrane face
// |z| = zl(2) for r > rl(2), and two bath cylinders of radius rl(5) out to
// |z| = zl(4).
#pragma once

#include "model/records.hpp"

namespace chan {

// Single-precision 0.01 as the program holds it.
constexpr double kHardWindow = static_cast<double>(0.01f);  // 0.009999999776482582

// True when the centre of an ion of species s may not stand at height z and
// radial distance r. Contact with a wall is allowed.
bool wall(const State& st, int s, double z, double r);

// True when ion k of species s at (x, y, z) overlaps an ion already placed:
// any ion of the species before s, or ions 1..k-1 of species s.
bool overlp(const State& st, int s, int k, double x, double y, double z);

// Relative permittivity seen by an ion of species s at height z (r unused).
double caleps(const State& st, double z, double r, int s);

// Permittivity at offset x inside a band of half-width w between e1 (below)
// and e2 (above), linear in 1/eps across the band.
double epseff(double x, double e1, double e2, double w);

// Volume of the spherical shell between the radii rlo and rhi: the volume
// over which a bin of the pair distributions is normalised.
inline double shell_volume(double pi, double rlo, double rhi) {
    return pi * 4.0 * (rhi * (rhi * rhi) - rlo * (rlo * rlo)) / 3.0;
}

// ---- Not called by the run.
// Distance from an ion centre at (z, r) to the channel wall.
double dist(const State& st, int s, double z, double r);

}  // namespace chan
