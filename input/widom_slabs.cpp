// The Widom slabs: five regions along z (left bath, left entrance, channel,
// right entrance, right bath), each cut into slices in z and rings in r whose
// cells receive the test insertions.
#include <string>

#include "input/readin.hpp"
#include "input/refuse.hpp"
#include "model/numeric.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// Every region needs at least one slice and one ring, and no more than the
// per-cell sums hold. n is the count `what` of region k, a whole number
// taken in reals, so that a count beyond the range of an integer is refused
// here too; `from` names the length it comes from, with its value.
void check_cells(int k, double n, const char* what, const char* cells, const std::string& from) {
    const std::string head =
        "Widom region " + std::to_string(k) + ": " + what + " = " + input::count(n) + " from " + from;
    if (!(n >= 1.0)) textio::stop(head + ", no " + cells + " (the region is too small)");
    if (!(n <= kMaxSlices)) textio::stop(head + ", more than " + std::to_string(kMaxSlices) + " " + cells + "s");
}

}  // namespace

void widom_slabs(State& st) {
    auto& w = st.widom;
    if (!w.lwidom) return;
    auto& out = textio::out();
    const auto& g = st.geom;
    const double rbk = st.bulk.rbk;
    const double c = static_cast<double>(0.1f);
    const double L = g.zl(4) - 10.0 - g.zl(2);
    const char* rule47 = "===============================================";

    textio::wrule(out, 72, '_');
    textio::wrule(out, 72, '_');
    textio::wlist(out, " Slabs for calculating excess chem pot. profiles");
    textio::wlist(out, rule47);
    w.nwreg = 5;

    const std::string zl2 = "zl(2) = " + input::num(g.zl(2));
    for (int k = 1; k <= 5; ++k) {
        double nz = 1.0;
        double nr = 1.0;
        std::string rfrom;  // the bath regions have one slice and one ring
        switch (k) {
            case 1:
                w.zslab1(k) = c * L - g.zl(4);
                w.zslab2(k) = -(g.zl(2) + 10.0);
                break;
            case 2:
                w.zslab1(k) = -(g.zl(2) + 10.0);
                w.zslab2(k) = -g.zl(2);
                break;
            case 3:
                w.zslab1(k) = -g.zl(2);
                w.zslab2(k) = g.zl(2);
                break;
            case 4:
                w.zslab1(k) = g.zl(2);
                w.zslab2(k) = g.zl(2) + 10.0;
                break;
            default:
                w.zslab1(k) = g.zl(2) + 10.0;
                w.zslab2(k) = g.zl(4) - c * L;
                break;
        }
        const double wz = w.zslab2(k) - w.zslab1(k);
        if (k == 2 || k == 4) {
            nz = anint(wz / 2.0);
            nr = anint(rbk / 2.0) - 1.0;
            rfrom = "rbk = " + input::num(rbk) + " (2/3 of rl(5))";
        } else if (k == 3) {
            nz = anint(wz / 0.5);
            nr = anint(g.rl(2) / 0.5);
            rfrom = "rl(2) = " + input::num(g.rl(2));
        }
        // A bath region needs room between the entrance and the cell end:
        // a slice of no thickness would have no volume.
        if ((k == 1 || k == 5) && !(wz > 0.0))
            textio::stop("Widom region " + std::to_string(k) + ": the bath slab from " + input::num(w.zslab1(k)) +
                         " to " + input::num(w.zslab2(k)) + " has no width (zl(4) must exceed zl(2) + 10)");
        check_cells(k, nz, "nzslc", "slice", zl2);
        check_cells(k, nr, "nrslc", "ring", rfrom);
        w.nzslc(k) = static_cast<i32>(nz);
        w.nrslc(k) = static_cast<i32>(nr);
        switch (k) {
            case 1:
                w.delz(k) = wz;
                w.delr(k) = rbk;
                w.rslab2(k) = rbk;
                break;
            case 2:
            case 4:
                w.delz(k) = wz / w.nzslc(k);
                w.delr(k) = 2.0;
                w.rslab2(k) = 2.0 * w.nrslc(k);
                break;
            case 3:
                w.delz(k) = wz / w.nzslc(k);
                w.delr(k) = g.rl(2) / w.nrslc(k);
                w.rslab2(k) = g.rl(2);
                break;
            default:
                // The right bath mirrors the left one: same slice thickness.
                w.delz(k) = w.delz(1);
                w.delr(k) = rbk;
                w.rslab2(k) = rbk;
                break;
        }
        for (int j = 1; j <= w.nzslc(k); ++j) {
            w.wz1(k, j) = w.zslab1(k) + (j - 1) * w.delz(k);
            w.wz2(k, j) = w.zslab1(k) + j * w.delz(k);
            w.wdz(k, j) = w.delz(k);
        }
        for (int l = 1; l <= w.nrslc(k); ++l) {
            w.wr1(k, l) = (l - 1) * w.delr(k);
            w.wr2(k, l) = l * w.delr(k);
            w.wdr(k, l) = w.delr(k);
            w.wr1sq(k, l) = w.wr1(k, l) * w.wr1(k, l);
            w.wr2sq(k, l) = w.wr2(k, l) * w.wr2(k, l);
        }
        textio::wlist(out, " Widom region ", k);
        textio::wlist(out, " zslab1 = ", w.zslab1(k));
        textio::wlist(out, " zslab2 = ", w.zslab2(k));
        textio::wlist(out, " delz   = ", w.delz(k));
        textio::wlist(out, " nzslc  = ", w.nzslc(k));
        textio::wlist(out, " rslab2 = ", w.rslab2(k));
        textio::wlist(out, " delr   = ", w.delr(k));
        textio::wlist(out, " nrslc  = ", w.nrslc(k));
        textio::wlist(out, rule47);
    }
}

}  // namespace chan
