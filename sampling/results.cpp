// Result files of a save: concentration maps, z-profiles, pair
// distributions, save histories, occupancy-state probabilities and mean
// induced charges.
#include "sampling/results.hpp"

#include <cmath>

#include "model/geometry.hpp"
#include "model/units.hpp"
#include "textio/format.hpp"

namespace chan {

namespace {

std::string tag(const State& st) { return piece(st.names.crun); }

std::string result_name(const std::string& joined) { return textio::file_name(joined); }

}  // namespace

int map_count(const State& st) { return st.spec.nspec <= kMaxSpec - 1 ? st.spec.nspec + 1 : st.spec.nspec; }

std::string map_name(const State& st, int k) {
    const std::string nam = k <= st.spec.nspec ? piece(st.names.ionnam(k)) : std::string("ch");
    return result_name("res/gin-" + nam + "." + tag(st));
}

std::string profile_name(const State& st, int k) {
    return result_name("res/gz-" + piece(st.names.ionnam(k)) + "." + tag(st));
}

std::string rdf_name(const State& st, int a, int b) {
    return result_name("res/rdf-" + piece(st.names.ionnam(a)) + "-" + piece(st.names.ionnam(b)) + "." + tag(st));
}

std::string average_name(const State& st, int k, int i) {
    return result_name("res/a" + piece(st.accu.regnam(k)) + "-" + piece(st.names.ionnam(i)) + "." + tag(st));
}

std::string recip_name(const State& st, int m, int i) {
    return result_name("res/g" + piece(st.accu.regnam(m - 3)) + "-" + piece(st.names.ionnam(i)) + "." + tag(st));
}

std::string occupancy_name(const State& st) { return result_name("res/occ." + tag(st)); }

std::string induced_name(const State& st) { return result_name("res/h." + tag(st)); }

void close_result(State& st, textio::OutFile& f, std::string_view what) {
    f.close();
    if (!f.holds_nonfinite() || st.savewarn.nonfinite) return;
    st.savewarn.nonfinite = true;
    textio::warn("warning: " + f.path() + " holds values that are not finite (" + std::string(what) +
                 "); the results of this run are not all finite");
}

// (z,r) concentration maps of every species and, for up to six species, the
// charge map in slot nspec+1. One block of nrgr records per z cell, each
// block closed by an empty record.
void write_maps(State& st) {
    const auto& pr = st.profl;
    const int nspec = st.spec.nspec;
    const int nmaps = map_count(st);
    const double tosi = st.const_.tosi;
    for (int k = 1; k <= nmaps; ++k) {
        textio::OutFile f(unit::result, map_name(st, k));
        for (int jz = 1; jz <= pr.nrgz; ++jz) {
            const double zc = pr.drg * (static_cast<double>(jz) - 0.5) + pr.zgmin;
            for (int ir = 1; ir <= pr.nrgr; ++ir) {
                const double rc = pr.drg * (static_cast<double>(ir) - 0.5);
                const double v = pr.vgin(k, jz, ir);
                const double c = tosi * pr.hgin(k, jz, ir) / pr.nblk / v;
                textio::wlist(f, zc, rc, c, v);
            }
            textio::wlist(f);
        }
        close_result(st, f, k <= nspec ? "concentration map" : "charge map");
    }
}

// z-profiles: concentration per bin over its accessible volume. A bin with no
// accessible volume gets concentration 0.
void write_profiles(State& st) {
    const auto& pr = st.profl;
    auto& cz = st.savew.CZ;
    const double tosi = st.const_.tosi;
    for (int k = 1; k <= st.spec.nspec; ++k) {
        textio::OutFile f(unit::result, profile_name(st, k));
        for (int n = 1; n <= pr.nzgtot(k); ++n) {
            const double c = tosi * pr.hgz(k, n) / pr.nblk;
            const double v = pr.vgz(k, n);
            cz(k, n) = v != 0.0 ? c / v : 0.0;
            textio::wlist(f, pr.zgz(k, n), cz(k, n), c, v, pr.dzgz(k, n));
        }
        close_result(st, f, "z-profile");
    }
}

// Pair distributions of every ordered species pair: the fraction of the
// row's pairs in each bin for centres in regions 1 and 2, and the same over
// the shell volume.
void write_rdf(State& st) {
    const auto& rd = st.radf;
    const int nspec = st.spec.nspec;
    const double pi = st.const_.pi;
    const double minpairs = static_cast<double>(0.01f);
    for (int a = 1; a <= nspec; ++a)
        for (int b = 1; b <= nspec; ++b) {
            textio::OutFile f(unit::result, rdf_name(st, a, b));
            const double tot1 = rd.hrdf(1, a, b, 0);
            const double tot2 = rd.hrdf(2, a, b, 0);
            for (int bin = 1; bin <= rd.nbrdf; ++bin) {
                const double rlo = static_cast<double>(bin - 1) * rd.drdf + st.spec.dd(a, b);
                const double rhi = rd.drdf + rlo;
                const double vsh = shell_volume(pi, rlo, rhi);
                const double g1 = tot1 > minpairs ? rd.hrdf(1, a, b, bin) / tot1 : 0.0;
                const double g2 = tot2 > minpairs ? rd.hrdf(2, a, b, bin) / tot2 : 0.0;
                textio::wlist(f, 0.5 * rd.drdf + rlo, g1, g2, g1 / vsh, g2 / vsh);
            }
            close_result(st, f, "pair distribution");
        }
}

// Running and interval averages of every cation for the four region names.
void write_running_averages(State& st) {
    const auto& bk = st.bulk;
    for (int i = st.spec.nstr + 2; i <= st.spec.nspec; ++i)
        for (int k = 1; k <= 4; ++k) {
            textio::OutFile f(unit::result, average_name(st, k, i));
            for (int n = 1; n <= bk.nsav; ++n) textio::wlist(f, n, bk.runav(i, k, n), bk.blkav(i, k, n));
            close_result(st, f, "region averages");
        }
}

// Slots 5 and 6 of the current save: the reciprocal of the summed reciprocal
// mean numbers per bin over the filter (|z| < zl(1)) and the channel
// (|z| < zl(2)). An empty bin in range, or no bin in range, gives 0.
void history_slots(State& st) {
    const auto& pr = st.profl;
    const auto& cz = st.savew.CZ;
    auto& bk = st.bulk;
    for (int i = st.spec.nstr + 2; i <= st.spec.nspec; ++i)
        for (int m = 5; m <= 6; ++m) {
            const double lim = st.geom.zl(m - 4);
            double sum = 0.0;
            bool taken = false;
            bool empty = false;
            for (int n = 1; n <= pr.nzgtot(i); ++n) {
                if (!(std::fabs(pr.zgz(i, n)) < lim)) continue;
                taken = true;
                if (cz(i, n) < 1e-10) {
                    empty = true;
                    break;
                }
                sum += 1.0 / (cz(i, n) * pr.vgz(i, n));
            }
            bk.runav(i, m, bk.nsav) = (taken && !empty) ? (1.0 / sum) / st.const_.tosi : 0.0;
        }
}

// Histories of slots 5 and 6, under region names 2 and 3.
void write_recip_histories(State& st) {
    const auto& bk = st.bulk;
    for (int i = st.spec.nstr + 2; i <= st.spec.nspec; ++i)
        for (int m = 5; m <= 6; ++m) {
            textio::OutFile f(unit::result, recip_name(st, m, i));
            for (int n = 1; n <= bk.nsav; ++n) textio::wlist(f, n, bk.runav(i, m, n));
            close_result(st, f, "reciprocal occupancy sums");
        }
}

namespace {

// One occupancy line: the counts, each followed by a blank, then the value.
void occ_line(textio::Sink& f, const int* c, int nc, double p) {
    textio::Fixed line;
    for (int j = 0; j < nc; ++j) line.I(1, c[j]).X(1);
    line.F(15, 10, p);
    textio::wfixed(f, line);
}

}  // namespace

// Occupancy-state probabilities of two to four free species in regions 1..3,
// then, after a rule, the same summed over the anion count.
void write_occupancy(State& st) {
    textio::OutFile f(unit::result, occupancy_name(st));
    const int nf = st.occ.nfree;
    if (nf >= 2 && nf <= 4) {
        const auto& hocc = st.occ.hocc;
        const double nstep = st.profl.nstep;
        // Counts of the species beyond nfree stay 0.
        const int hi2 = 4;
        const int hi3 = nf >= 3 ? 4 : 0;
        const int hi4 = nf >= 4 ? 4 : 0;
        int c[4];
        for (int k = 1; k <= 3; ++k) {
            for (int c1 = 0; c1 <= 4; ++c1)
                for (int c2 = 0; c2 <= hi2; ++c2)
                    for (int c3 = 0; c3 <= hi3; ++c3)
                        for (int c4 = 0; c4 <= hi4; ++c4) {
                            c[0] = c1;
                            c[1] = c2;
                            c[2] = c3;
                            c[3] = c4;
                            occ_line(f, c, nf, hocc(k, c1, c2, c3, c4) / nstep);
                        }
            textio::wlist(f);
        }
        textio::wrule(f, 72, '_');
        for (int k = 1; k <= 3; ++k) {
            for (int c2 = 0; c2 <= hi2; ++c2)
                for (int c3 = 0; c3 <= hi3; ++c3)
                    for (int c4 = 0; c4 <= hi4; ++c4) {
                        double sum = 0.0;
                        for (int c1 = 0; c1 <= 4; ++c1) sum += hocc(k, c1, c2, c3, c4) / nstep;
                        c[0] = c2;
                        c[1] = c3;
                        c[2] = c4;
                        occ_line(f, c, nf - 1, sum);
                    }
            textio::wlist(f);
        }
    }
    close_result(st, f, "occupancy-state probabilities");
}

// Mean induced charge density of every boundary element.
void write_induced_charges(State& st) {
    textio::OutFile f(unit::result, induced_name(st));
    for (int e = 1; e <= st.patch.npatch; ++e) textio::wlist(f, e, st.accu.avq(e) / st.profl.nstep);
    close_result(st, f, "mean induced charge density");
}

}  // namespace chan
