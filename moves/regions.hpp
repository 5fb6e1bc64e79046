// Averaging-region lists and the commits of accepted insertions and
// deletions.
#pragma once

#include "model/records.hpp"

namespace chan {

// An ion of species s at height z is inside averaging region k (1..3) when
// zga1(k,s) < z < zga2(k,s), both strict.
inline bool in_region(const State& st, int k, int s, double z) {
    return st.accu.zga1(k, s) < z && z < st.accu.zga2(k, s);
}

void addreg(State& st, int k, int s, int p);
void delreg(State& st, int k, int s, int p);
void add1(State& st, int s);
void add(State& st, int v);
void remov1(State& st, int s, int j);
void remove(State& st, int v);

}  // namespace chan
