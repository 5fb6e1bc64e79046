// Grand-canonical exchange with the bath: single ions (creat1, destr1) and
// neutral salt groups (create, destr).
#include <cmath>
#include <string>

#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "model/store.hpp"
#include "moves/acceptance.hpp"
#include "moves/energy.hpp"
#include "moves/moves.hpp"
#include "moves/regions.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// Single precision 1e-4, the bound below which a count is taken as empty.
constexpr double kEmpty = static_cast<double>(1e-4f);  // 9.999999747378752e-05

// Number of ions of species s in region k before the move: the region list
// for k = 1..3, the whole cell for k = 4.
int region_count(const State& st, int k, int s) { return k <= 3 ? st.accu.ninreg(k, s) : st.conf.N(s); }

// Stops the run: species s has no slot left for the members of a salt
// group. The name stands as stored, both characters (the message ends at a
// character of code 0 when it is written).
[[noreturn]] void species_full(const State& st, int s) {
    textio::stop("maximum number of ions of species " + textio::piece(st.names.ionnam(s)) + " in box (create): " +
                 std::to_string(slot_capacity(st, s)));
}

// Row m of the trial record: a drawn point of species s.
void trial_at_point(State& st, int m, int s, const CylinderPoint& c) {
    auto& gc = st.gc;
    gc.xnew(m) = c.x;
    gc.ynew(m) = c.y;
    gc.znew(m) = c.z;
    gc.rnew(m) = c.r;
    gc.epsnew(m) = caleps(st, c.z, c.r, s);
}

// Row m of the trial record: the ion stored in slot p.
void trial_at_slot(State& st, int m, int p) {
    auto& gc = st.gc;
    const auto& conf = st.conf;
    gc.xnew(m) = conf.x(p);
    gc.ynew(m) = conf.y(p);
    gc.znew(m) = conf.z(p);
    gc.rnew(m) = conf.rxy(p);
    gc.epsnew(m) = st.spec.epsi(p);
}

}  // namespace

void creat1(State& st, int k, int s) {
    auto& gc = st.gc;
    auto& conf = st.conf;
    st.adj.ncrei(k, s) += 1.0;
    if (conf.N(s) + 1 >= st.spec.nmax(s) || conf.N(s) + 1 > slot_capacity(st, s)) {
        textio::wlist(textio::out(), s, conf.N(s));
        textio::wlist(textio::out(), "Maximum number of ions in box (creat1)");
        textio::stop("Maximum number of ions in box (creat1): species " + std::to_string(s) + " (" +
                     ion_label(st, s) + ") has " + std::to_string(conf.N(s)) + " ions");
    }
    double n = region_count(st, k, s);
    const CylinderPoint c = draw_in_cylinder(st, gc.rgi(k, s), gc.zgi1(k, s), gc.zgi2(k, s));
    if (wall(st, s, c.z, c.r)) return;
    trial_at_point(st, 1, s, c);
    EnergyChange e = encre1(st, s);
    if (e.iover) return;
    double a = std::exp(gc.chemp(s) - e.dUc - e.dUi) * gc.vgci(k, s) / (n + 1.0);
    decide(st, a, e, st.adj.nacrei(k, s), [&] { add1(st, s); });
}

void destr1(State& st, int k, int s) {
    auto& gc = st.gc;
    auto& conf = st.conf;
    st.adj.ndesi(k, s) += 1.0;
    double n = region_count(st, k, s);
    if (n < kEmpty) return;
    i32& seed = st.const_.iseed;
    double u = ranff(seed);
    int j;
    int p;
    if (k == 4) {
        j = static_cast<int>(conf.N(s) * u) + 1;
        p = conf.islot(s, j);
    } else {
        p = st.accu.lstreg(k, s, static_cast<int>(n * u) + 1);
        j = conf.ipos(p);
        if (conf.islot(s, j) != p) textio::stop("Gebasz in destr");
    }
    trial_at_slot(st, 1, p);
    EnergyChange e = endst1(st, s, j);
    double a = n * std::exp(-(e.dUc + e.dUi) - gc.chemp(s)) / gc.vgci(k, s);
    decide(st, a, e, st.adj.nadesi(k, s), [&] { remov1(st, s, j); });
}

void create(State& st, int k, int v) {
    auto& gc = st.gc;
    auto& conf = st.conf;
    st.adj.ncres(k, v) += 1.0;
    const int nz = gc.nzs(v);
    if (gc.ntot + nz >= kMaxSlot - 1) textio::stop("maximum number of atoms in box");
    // A group whose ions would pass the slot range of their species has no
    // place in the particle store.
    const int cat = gc.isalt(v);
    const int an = st.spec.nstr + 1;
    if (conf.N(cat) + 1 > slot_capacity(st, cat)) species_full(st, cat);
    if (nz > 0 && conf.N(an) + nz > slot_capacity(st, an)) species_full(st, an);
    double ncat = region_count(st, k, cat);
    int na = conf.N(an);
    double f = ncat + 1.0;
    for (int m = 1; m <= nz; ++m) f = f * static_cast<double>(na + m);
    const int n = nz + 1;
    for (int m = 1; m <= n; ++m) {
        int s = gc.isg(v, m - 1);
        const CylinderPoint c = draw_in_cylinder(st, gc.rgs(k, s), gc.zgs1(k, s), gc.zgs2(k, s));
        if (wall(st, s, c.z, c.r)) return;
        trial_at_point(st, m, s, c);
    }
    EnergyChange e = encrea(st, v);
    if (e.iover) return;
    double a = std::exp(gc.chemps(v) - e.dUc - e.dUi) * gc.vgcs(k, v) / f;
    decide(st, a, e, st.adj.nacres(k, v), [&] { add(st, v); });
}

void destr(State& st, int k, int v) {
    auto& gc = st.gc;
    auto& conf = st.conf;
    st.adj.ndess(k, v) += 1.0;
    const int nz = gc.nzs(v);
    const int cat = gc.isalt(v);
    const int an = st.spec.nstr + 1;
    double c = region_count(st, k, cat);
    if (c < kEmpty) return;
    int na = conf.N(an);
    double g = c;
    for (int m = 0; m < nz; ++m) g = g * static_cast<double>(na - m);
    if (g < kEmpty) return;
    i32& seed = st.const_.iseed;
    const int n = nz + 1;
    int picked[kMaxGroup + 1] = {0, 0, 0, 0, 0};  // slots of the members
    for (int j = 1; j <= n; ++j) {
        int s = gc.isg(v, j - 1);
        int pos;
        int slot;
        for (;;) {
            double u = ranff(seed);
            if (k == 4 || s == an) {
                pos = static_cast<int>(conf.N(s) * u) + 1;
                slot = conf.islot(s, pos);
            } else {
                slot = st.accu.lstreg(k, s, static_cast<int>(st.accu.ninreg(k, s) * u) + 1);
                pos = conf.ipos(slot);
                if (conf.islot(s, pos) != slot) textio::stop("Gebasz in destr");
            }
            // An anion already taken by an earlier member is picked again.
            bool again = false;
            for (int m = 2; m < j; ++m) again = again || picked[m] == slot;
            if (!again) break;
        }
        picked[j] = slot;
        gc.idel(j) = pos;
    }
    // Anion positions in descending order, so that removing one leaves the
    // positions of the later ones valid.
    auto order = [&](int a, int b) {
        if (gc.idel(a) < gc.idel(b)) {
            int t = gc.idel(a);
            gc.idel(a) = gc.idel(b);
            gc.idel(b) = t;
        }
    };
    if (nz >= 2) order(2, 3);
    if (nz == 3) {
        order(3, 4);
        order(2, 3);
    }
    for (int m = 1; m <= n; ++m) {
        trial_at_slot(st, m, conf.islot(gc.isg(v, m - 1), gc.idel(m)));
    }
    EnergyChange e = endest(st, v);
    double a = g * std::exp(-(e.dUc + e.dUi) - gc.chemps(v)) / gc.vgcs(k, v);
    decide(st, a, e, st.adj.nadess(k, v), [&] { remove(st, v); });
}

}  // namespace chan
