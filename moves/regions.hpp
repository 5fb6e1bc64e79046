// Averaging-region lists and the commits of accepted moves, insertions and
// deletions: each brings the particle store, the region lists and the
// element tables of the moved ions in line with the trial.
#pragma once

#include "model/records.hpp"

namespace chan {

// An ion of species s at height z is inside averaging region k (1..3) when
// zga1(k,s) < z < zga2(k,s), both strict.
inline bool in_region(const State& st, int k, int s, double z) {
    return st.accu.zga1(k, s) < z && z < st.accu.zga2(k, s);
}

// Slot p of species s entered into, or taken out of, the list of averaging
// region k.
void addreg(State& st, int k, int s, int p);
void delreg(State& st, int k, int s, int p);

// Insertions: an ion of species s from trial row 1 (add1); salt group v from
// trial rows 1..nzs(v)+1 (add).
void add1(State& st, int s);
void add(State& st, int v);

// Displacement: the ion at list position j of species s to (x, y, z) at
// radial distance r and permittivity eps, with the distances of trial row s
// of rni, the element distances and weights of trial row s of rnp and wnp,
// and the flags of trial row 1 of lnp.
void commit_move(State& st, int s, int j, double x, double y, double z, double r, double eps);

// Deletions: the ion at list position j of species s (remov1); the members
// of salt group v at the list positions idel (remove).
void remov1(State& st, int s, int j);
void remove(State& st, int v);

}  // namespace chan
