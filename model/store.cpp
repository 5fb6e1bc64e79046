/*
 * Computes how many ions a species' slot range holds, and turns a species' stored name into text,
 * which is empty outside 1..kIonNames.
 */
#include "model/store.hpp"

#include <algorithm>

namespace chan {

int slot_capacity(const State& st, int s) {
    const int nspec = st.spec.nspec;
    if (s < nspec) return kSlotRange;
    // Every s from nspec up gets what is left after the earlier ranges, capped at kMaxList.
    return std::min(kMaxList, kMaxSlot - kSlotRange * (nspec - 1));
}

std::string ion_label(const State& st, int s) {
    std::string t;
    if (s >= 1 && s <= kIonNames)
        for (char ch : st.names.ionnam(s).c)
            if (ch != '\0') t.push_back(ch);
    return t;
}

}  // namespace chan
