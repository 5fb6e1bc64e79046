// The slot ranges of the particle store, and the name under which messages
// report a species.
//
// Species s owns the slots kSlotRange*(s-1)+1 .. kSlotRange*s; the last
// species owns every slot from kSlotRange*(nspec-1)+1 up to kMaxSlot, with
// at most kMaxList list positions. An ion at list position j of species s
// that has never been moved out of its place stands in its home slot
// kSlotRange*(s-1)+j.
#pragma once

#include <string>

#include "model/records.hpp"

namespace chan {

// The home slot of list position j of species s.
inline int home_slot(int s, int j) { return kSlotRange * (s - 1) + j; }

// Number of ions species s can hold in its slot range.
int slot_capacity(const State& st, int s);

// The two-character name of species s as text (characters of code 0, which an
// unset name holds, are left out).
std::string ion_label(const State& st, int s);

}  // namespace chan
