// The acceptance step shared by every Monte Carlo move.
#pragma once

#include "model/ranff.hpp"
#include "model/records.hpp"
#include "moves/energy.hpp"

namespace chan {

// One draw of the stream decides a trial of acceptance factor a: when a
// exceeds the draw, the trial is committed, counted in `accepted` and its
// energy change added to duacc; otherwise the trial's induced charges are
// undone.
template <class Commit>
void decide(State& st, double a, const EnergyChange& e, double& accepted, Commit commit) {
    if (a > ranff(st.const_.iseed)) {
        commit();
        accepted += 1.0;
        st.bufer.duacc += e.dUc + e.dUi;
    } else {
        restore_induced(st);
    }
}

}  // namespace chan
