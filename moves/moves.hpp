// The Monte Carlo moves and the Monte Carlo step.
#pragma once

#include "model/records.hpp"

namespace chan {

// Single-ion insertion and deletion in region k of free species s.
void creat1(State& st, int k, int s);
void destr1(State& st, int k, int s);

// Salt-group insertion and deletion in region k of salt v.
void create(State& st, int k, int v);
void destr(State& st, int k, int v);

// Displacement, re-placement and channel jumps of the ion at position j of
// species s.
void move(State& st, int s, int j);
void jmpin(State& st, int s, int j);
void jmpout(State& st, int s, int j);

// A point drawn uniformly in the cylinder of the given radius over
// z1..z2: radius, angle and height, one draw each, in that order.
struct CylinderPoint {
    double x, y, z, r;
};
CylinderPoint draw_in_cylinder(State& st, double radius, double z1, double z2);

// Confinement weight of a structural species s at height z.
double confinement_weight(const State& st, int s, double z);

// One Monte Carlo step.
void tryeq(State& st);

}  // namespace chan
