#include "moves/regions.hpp"

#include <string>

#include "model/store.hpp"
#include "textio/io.hpp"

namespace chan {

namespace {

// Whether list position jn of species s has a slot: a parked one, or its
// home slot inside the species' range (the last species may run on up to
// the last slot).
bool position_fits(const State& st, int s, int jn) {
    if (jn > kMaxList) return false;
    if (st.conf.islot(s, jn) != 0) return true;
    if (s < st.spec.nspec && jn > kSlotRange) return false;
    return home_slot(s, jn) <= kMaxSlot;
}

[[noreturn]] void no_slot(const char* who, int s) {
    textio::stop(std::string(who) + ": no slot left for species " + std::to_string(s));
}

// Gives the next list position of species s to a new ion standing at height
// z, enters the slot in the region lists it lies in, and returns the slot.
// N(s) is not changed here.
int place(State& st, int s, double z) {
    rec::conf& cf = st.conf;
    const int jn = cf.N(s) + 1;
    int p = cf.islot(s, jn);
    if (p == 0) {
        p = home_slot(s, jn);
        cf.islot(s, jn) = p;
        cf.ipos(p) = jn;
    }
    for (int k = 1; k <= 3; ++k)
        if (in_region(st, k, s, z)) addreg(st, k, s, p);
    return p;
}

// Takes the ion at list position j of species s, standing at height z, out
// of its region lists and out of the species list; its slot is parked at the
// old last position.
void take_out(State& st, int s, int j, double z) {
    rec::conf& cf = st.conf;
    const int p = cf.islot(s, j);
    for (int k = 1; k <= 3; ++k)
        if (in_region(st, k, s, z)) delreg(st, k, s, p);
    const int n = cf.N(s);
    if (j < n) {
        for (int i = j; i <= n - 1; ++i) {
            cf.islot(s, i) = cf.islot(s, i + 1);
            cf.ipos(cf.islot(s, i)) = i;
        }
        cf.islot(s, n) = p;
        cf.ipos(p) = n;
    }
    cf.N(s) = n - 1;
}

// Copies the distances from trial row m to every listed ion other than
// slot p into row and column p of rij.
void copy_distances(State& st, int p, int m) {
    rec::conf& cf = st.conf;
    const auto& rni = st.bufer.rni;
    for (int t = 1; t <= st.spec.nspec; ++t) {
        for (int l = 1; l <= cf.N(t); ++l) {
            const int q = cf.islot(t, l);
            if (q == p) continue;
            cf.rij(p, q) = rni(m, q);
            cf.rij(q, p) = rni(m, q);
        }
    }
}

// Copies the trial element tables of slot p: distances and patch weights
// from trial row m, flags from trial row mflag.
void copy_element_row(State& st, int p, int m, int mflag) {
    const int npatch = st.patch.npatch;
    if (!st.reg3.lpol) return;
    double* d = st.patch.dpi.at(p);
    const double* r = st.bufer.rnp.at(m);
    for (int k = 0; k < npatch; ++k) d[k] = r[k];
    double* w = st.patch.wpi.at(p);
    const double* wn = st.bufer.wnp.at(m);
    for (int k = 0; k < npatch; ++k) w[k] = wn[k];
    if (!st.reg3.regio3) return;
    bool* l = st.patch.lpi.at(p);
    const bool* f = st.bufer.lnp.at(mflag);
    for (int k = 0; k < npatch; ++k) l[k] = f[k];
}

}  // namespace

void addreg(State& st, int k, int s, int p) {
    i32& n = st.accu.ninreg(k, s);
    n = n + 1;
    st.accu.lstreg(k, s, n) = p;
}

void delreg(State& st, int k, int s, int p) {
    rec::accu& ac = st.accu;
    const int n = ac.ninreg(k, s);
    if (n <= 0) textio::stop("Gebasz in delreg");
    i32* list = ac.lstreg.at(k, s);
    int i = 1;
    while (i <= n && list[i - 1] != p) ++i;
    if (i > n) textio::stop("Gebasz in delreg");
    for (; i < n; ++i) list[i - 1] = list[i];
    ac.ninreg(k, s) = n - 1;
}

void add1(State& st, int s) {
    rec::conf& cf = st.conf;
    rec::gc& g = st.gc;
    if (!position_fits(st, s, cf.N(s) + 1)) no_slot("add1", s);
    const int p = place(st, s, g.znew(1));
    const int jn = cf.N(s) + 1;
    g.ntot = g.ntot + 1;
    cf.N(s) = jn;
    cf.x(p) = g.xnew(1);
    cf.y(p) = g.ynew(1);
    cf.z(p) = g.znew(1);
    cf.rxy(p) = g.rnew(1);
    st.spec.epsi(p) = g.epsnew(1);
    copy_distances(st, p, 1);
    copy_element_row(st, p, 1, 1);
}

void add(State& st, int v) {
    rec::conf& cf = st.conf;
    rec::gc& g = st.gc;
    const int n = g.nzs(v);
    // The trial record holds kMaxGroup members; the members of one species
    // take consecutive positions after its last.
    if (n < 0 || n + 1 > kMaxGroup)
        textio::stop("add: salt " + std::to_string(v) + " has " + std::to_string(n + 1) + " members, at most " +
                     std::to_string(kMaxGroup) + " fit the trial record");
    {
        int need[kMaxSpec + 1] = {};
        for (int m = 1; m <= n + 1; ++m) {
            const int s = g.isg(v, m - 1);
            need[s] += 1;
            if (!position_fits(st, s, cf.N(s) + need[s])) no_slot("add", s);
        }
    }
    int inew[kMaxGroup + 1] = {};
    for (int m = 1; m <= n + 1; ++m) {
        const int s = g.isg(v, m - 1);
        const int p = place(st, s, g.znew(m));
        const int jn = cf.N(s) + 1;
        inew[m] = jn;
        cf.x(p) = g.xnew(m);
        cf.N(s) = jn;
        cf.y(p) = g.ynew(m);
        cf.z(p) = g.znew(m);
        cf.rxy(p) = g.rnew(m);
        st.spec.epsi(p) = g.epsnew(m);
    }
    g.ntot = g.ntot + n + 1;
    // Distances to every listed ion, the group's own members included; the
    // group's pairs are set again from dgrp below.
    for (int m = 1; m <= n + 1; ++m) copy_distances(st, cf.islot(g.isg(v, m - 1), inew[m]), m);
    for (int m = 1; m <= n + 1; ++m) {
        const int pm = cf.islot(g.isg(v, m - 1), inew[m]);
        for (int l = 1; l <= n + 1; ++l) {
            if (l == m) continue;
            cf.rij(pm, cf.islot(g.isg(v, l - 1), inew[l])) = g.dgrp(m, l);
        }
        copy_element_row(st, pm, m, m);
    }
}

void commit_move(State& st, int s, int j, double x, double y, double z, double r, double eps) {
    rec::conf& cf = st.conf;
    const int p = cf.islot(s, j);
    const double zo = cf.z(p);
    cf.x(p) = x;
    cf.y(p) = y;
    cf.z(p) = z;
    cf.rxy(p) = r;
    st.spec.epsi(p) = eps;
    copy_distances(st, p, s);
    for (int k = 1; k <= 3; ++k) {
        const bool was = in_region(st, k, s, zo);
        const bool is = in_region(st, k, s, z);
        if (!was && is) addreg(st, k, s, p);
        if (was && !is) delreg(st, k, s, p);
    }
    copy_element_row(st, p, s, 1);
}

void remov1(State& st, int s, int j) {
    take_out(st, s, j, st.gc.znew(1));
    st.gc.ntot = st.gc.ntot - 1;
}

void remove(State& st, int v) {
    rec::gc& g = st.gc;
    const int n = g.nzs(v);
    for (int m = 1; m <= n + 1; ++m) take_out(st, g.isg(v, m - 1), g.idel(m), g.znew(m));
    g.ntot = g.ntot - (n + 1);
}

}  // namespace chan
