// The Monte Carlo step: one move chosen by the move probabilities, with its
// salt, species, region and ion drawn from the selection tables and lists.
#include <cmath>

#include "model/ranff.hpp"
#include "moves/moves.hpp"

namespace chan {

namespace {

// An entry of a selection table (its kSelect entries from table[0]), each
// entry with the same chance: one draw.
i32 select(const i32* table, i32& seed) { return table[static_cast<int>(kSelect * ranff(seed))]; }

}  // namespace

void tryeq(State& st) {
    const auto& sp = st.spec;
    const auto& gc = st.gc;
    i32& seed = st.const_.iseed;
    double u1 = ranff(seed);
    if (u1 < sp.pgcs) {
        int v = select(sp.isat.data(), seed);
        int s = gc.isalt(v);
        int k = select(sp.iregt.at(s), seed);
        if (ranff(seed) < 0.5)
            create(st, k, v);
        else
            destr(st, k, v);
        return;
    }
    if (sp.pgcs < u1 && u1 < sp.pgcs + sp.pgci) {
        int s = select(sp.ispt.data(), seed);
        int k = select(sp.iregt.at(s), seed);
        if (ranff(seed) < 0.5)
            creat1(st, k, s);
        else
            destr1(st, k, s);
        return;
    }
    // Displacement step. Without any species in the displacement list there
    // is nothing to displace.
    if (sp.ntry < 1) return;
    int s = sp.itry(static_cast<int>(sp.ntry * ranff(seed)) + 1);
    const int n = st.conf.N(s);
    if (n == 0) return;
    int j = static_cast<int>(n * ranff(seed)) + 1;
    if (ranff(seed) > sp.pjump(s)) {
        move(st, s, j);
        return;
    }
    int p = st.conf.islot(s, j);
    if (std::fabs(st.conf.z(p)) > st.moove.zjmp(s))
        jmpin(st, s, j);
    else
        jmpout(st, s, j);
}

}  // namespace chan
