// Energy changes of a trial (kT), split into the direct part dUc (pair
// Coulomb terms) and the induced part dUi (induced-charge and Born terms),
// with the trial induced charges left in sig and rhs and the previous ones in
// sigold and rhsold.
#pragma once

#include "model/records.hpp"

namespace chan {

struct EnergyChange {
    double dUc = 0.0;
    double dUi = 0.0;
    bool iover = false;  // the new position overlaps an ion
};

// One ion: displacement or jump of the ion at position j of species s to
// (x, y, z), where its permittivity is e.
EnergyChange ergi(State& st, int s, int j, double x, double y, double z, double e);
// Insertion of one ion of species s at trial member 1.
EnergyChange encre1(State& st, int s);
// Deletion of the ion at position j of species s (its data in trial member 1).
EnergyChange endst1(State& st, int s, int j);

// Salt groups.
EnergyChange encrea(State& st, int v);
EnergyChange endest(State& st, int v);

// Rejection of a trial: sig and rhs back from sigold and rhsold when
// induced charges are maintained.
void restore_induced(State& st);

// ---- Not called by the run: the induced-charge updates of a trial alone,
// without its energy change (displacement, one-ion insertion and deletion,
// salt-group insertion and deletion), for tests of the right-hand sides.
void calch(State& st, int s, int j, double x, double y, double z, double e);
void chcre1(State& st, int s);
void chdst1(State& st, int s, int j);
void chcrea(State& st, int v);
void chdest(State& st, int v);

}  // namespace chan
