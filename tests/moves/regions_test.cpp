/*
 * Tests the bookkeeping behind ions entering and leaving. Ions sit in slots: islot maps a species
 * and list position to a slot, ipos maps back, and freed slots stay parked past N(s) for reuse.
 * Region lists, per region and species, keep the slots whose height lies strictly inside the
 * region. add1, remov1, add and remove must keep all of these, ntot and the copied trial rows
 * consistent. delreg, add1 and add stop with a message on a missing slot or an exhausted slot
 * range.
 */
#include "moves/regions.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "model/store.hpp"
#include "support/energy_fixture.hpp"
#include "support/stop.hpp"
#include "textio/io.hpp"

namespace {

using chan::State;

// Slots in the region-k list of species s, in stored order.
std::vector<int> region_list(const State& st, int k, int s) {
    std::vector<int> v;
    for (int m = 1; m <= st.accu.ninreg(k, s); ++m) v.push_back(st.accu.lstreg(k, s, m));
    return v;
}

// Reads positions up to upto even past N(s), so parked slots are visible.
std::vector<int> species_list(const State& st, int s, int upto) {
    std::vector<int> v;
    for (int j = 1; j <= upto; ++j) v.push_back(st.conf.islot(s, j));
    return v;
}

// A store without boundary elements: species of the energy fixture, ions
// of species s placed on the axis at the given heights.
chan::StatePtr store(const std::vector<std::vector<double>>& heights) {
    // Ion j of species s goes to its home slot at x = 10j, y = 0 and the given z. It is added to
    // each region list whose region holds z. As the expected values show, species 2 starts at slot
    // 401.
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    efx::fill_species(st);
    for (int s = 1; s <= static_cast<int>(heights.size()); ++s) {
        int j = 0;
        for (double z : heights[static_cast<std::size_t>(s - 1)]) {
            ++j;
            int slot = chan::home_slot(s, j);
            st.conf.islot(s, j) = slot;
            st.conf.ipos(slot) = j;
            st.conf.x(slot) = 10.0 * j;
            st.conf.z(slot) = z;
            st.conf.N(s) = j;
            ++st.gc.ntot;
            for (int k = 1; k <= 3; ++k)
                if (chan::in_region(st, k, s, z)) chan::addreg(st, k, s, slot);
        }
    }
    return p;
}

void member(State& st, int m, double x, double z) {
    st.gc.xnew(m) = x;
    st.gc.ynew(m) = 0.0;
    st.gc.znew(m) = z;
    // With y at 0 the axial distance is x.
    st.gc.rnew(m) = x;
    // Epsilon 60+m lets a test tell which member was copied (61 for member 1).
    st.gc.epsnew(m) = 60.0 + m;
}

}  // namespace

TEST(RegionLists, DeleteKeepsOrderAndStopsOnMissingSlot) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    // addreg appends, giving the order 5, 9, 2, 7.
    for (int slot : {5, 9, 2, 7}) chan::addreg(st, 2, 3, slot);
    chan::delreg(st, 2, 3, 9);
    EXPECT_EQ(region_list(st, 2, 3), (std::vector<int>{5, 2, 7}));
    chan::delreg(st, 2, 3, 7);
    EXPECT_EQ(region_list(st, 2, 3), (std::vector<int>{5, 2}));
    // stop_message returns the stop text. A missing slot stops with the list unchanged.
    EXPECT_EQ(testsupport::stop_message([&] { chan::delreg(st, 2, 3, 9); }), "Gebasz in delreg");
    EXPECT_EQ(testsupport::stop_message([&] { chan::delreg(st, 1, 3, 5); }), "Gebasz in delreg");  // empty list
    EXPECT_EQ(region_list(st, 2, 3), (std::vector<int>{5, 2}));
}

TEST(RegionLists, SlotsAreParkedAndReused) {
    // Species 2 with three ions at heights inside regions 3, 1 and outside.
    chan::StatePtr p = store({{}, {8.0, 1.0, 20.0}});
    State& st = *p;
    EXPECT_EQ(region_list(st, 3, 2), (std::vector<int>{401, 402}));

    // The last ion out: its slot stays parked at position 3.
    member(st, 1, 30.0, 20.0);
    // The member's height must match the ion removed, since removal picks the region lists by
    // height.
    chan::remov1(st, 2, 3);
    EXPECT_EQ(st.conf.N(2), 2);
    EXPECT_EQ(species_list(st, 2, 3), (std::vector<int>{401, 402, 403}));
    // ... and comes back for the next insertion, with its rows rewritten.
    member(st, 1, 3.0, -4.0);
    // Row 1 of rni becomes the new slot's distances to existing slots, in both index orders.
    st.bufer.rni(1, 401) = 11.0;
    st.bufer.rni(1, 402) = 12.0;
    chan::add1(st, 2);
    EXPECT_EQ(st.conf.islot(2, 3), 403);
    EXPECT_EQ(st.conf.ipos(403), 3);
    EXPECT_EQ(st.conf.z(403), -4.0);
    EXPECT_EQ(st.spec.epsi(403), 61.0);
    EXPECT_EQ(st.conf.rij(403, 401), 11.0);
    EXPECT_EQ(st.conf.rij(402, 403), 12.0);
    // z = -4 lies in regions 2 and 3. Slot 402, at z = 1, was already in region 2.
    EXPECT_EQ(region_list(st, 2, 2), (std::vector<int>{402, 403}));
    EXPECT_EQ(region_list(st, 3, 2), (std::vector<int>{401, 402, 403}));
    EXPECT_EQ(st.gc.ntot, 3);

    // The first ion out: the others move down, the slot parks at the end.
    member(st, 1, 10.0, 8.0);
    // Removing position 1 shifts the others down and parks 401 at position 3.
    chan::remov1(st, 2, 1);
    EXPECT_EQ(species_list(st, 2, 3), (std::vector<int>{402, 403, 401}));
    EXPECT_EQ(st.conf.ipos(402), 1);
    EXPECT_EQ(st.conf.ipos(403), 2);
    EXPECT_EQ(st.conf.ipos(401), 3);
    EXPECT_EQ(region_list(st, 3, 2), (std::vector<int>{402, 403}));

    // Down to none and up again: the parked slots come back in list order.
    for (int j = 2; j >= 1; --j) {
        int slot = st.conf.islot(2, j);
        // Each ion is removed with its own position, so the region search finds it.
        member(st, 1, st.conf.x(slot), st.conf.z(slot));
        chan::remov1(st, 2, j);
    }
    EXPECT_EQ(st.conf.N(2), 0);
    EXPECT_EQ(st.gc.ntot, 0);
    for (int j = 1; j <= 4; ++j) {
        member(st, 1, 5.0 * j, 30.0);
        chan::add1(st, 2);
    }
    // Parked slots come back in list order, and only then does the fresh home slot 404 follow.
    EXPECT_EQ(species_list(st, 2, 4), (std::vector<int>{402, 403, 401, 404}));
    // z = 30 is outside every region.
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(st.accu.ninreg(k, 2), 0);
}

TEST(RegionLists, HeightOnARegionBoundIsOutside) {
    chan::StatePtr p = store({{}, {}});
    State& st = *p;
    // Region 2 of species 2 spans -5 < z < 5, region 3 -10 < z < 10.
    member(st, 1, 3.0, 5.0);
    // z = 5 equals region 2's bound, so the ion is listed only in region 3.
    chan::add1(st, 2);
    EXPECT_EQ(region_list(st, 2, 2), std::vector<int>{});
    EXPECT_EQ(region_list(st, 3, 2), std::vector<int>{401});
    // z = -10 equals region 3's bound, so the ion joins no list.
    member(st, 1, 6.0, -10.0);
    chan::add1(st, 2);
    EXPECT_EQ(region_list(st, 3, 2), std::vector<int>{401});
    // Removing them searches only the lists whose region holds the height.
    member(st, 1, 6.0, -10.0);
    chan::remov1(st, 2, 2);
    member(st, 1, 3.0, 5.0);
    chan::remov1(st, 2, 1);
    EXPECT_EQ(st.accu.ninreg(3, 2), 0);
}

TEST(RegionLists, SaltGroupOutRemovesAnionsFromTheBack) {
    // Nine anions, one +2 cation; salt 2 has two anions.
    chan::StatePtr p = store({{1, 2, 3, 4, 6, 7, 8, 20, 30}, {}, {0.5}});
    State& st = *p;
    st.gc.idel(1) = 1;
    // Anion indices are given in descending order, 7 then 3.
    st.gc.idel(2) = 7;
    st.gc.idel(3) = 3;
    member(st, 1, 10.0, 0.5);
    member(st, 2, 70.0, 8.0);
    member(st, 3, 30.0, 3.0);
    // Removing 7 parks it at position 9. Removing 3 then shifts 4 to 9 down and parks 3 at
    // position 8, which gives 1,2,4,5,6,8,9,3,7.
    chan::remove(st, 2);
    EXPECT_EQ(st.conf.N(1), 7);
    EXPECT_EQ(st.conf.N(3), 0);
    EXPECT_EQ(species_list(st, 1, 9), (std::vector<int>{1, 2, 4, 5, 6, 8, 9, 3, 7}));
    for (int j = 1; j <= 9; ++j) EXPECT_EQ(st.conf.ipos(st.conf.islot(1, j)), j);
    EXPECT_EQ(region_list(st, 3, 1), (std::vector<int>{1, 2, 4, 5, 6}));
    EXPECT_EQ(region_list(st, 2, 1), (std::vector<int>{1, 2, 4}));
    EXPECT_EQ(region_list(st, 1, 3), std::vector<int>{});
    EXPECT_EQ(st.gc.ntot, 7);
}

TEST(RegionLists, TrivalentGroupIn) {
    // The existing ions are two anions, one of species 2 and one of species 4, in slots 1, 2, 401
    // and 1202.
    chan::StatePtr p = efx::make(efx::only(2, 1, 0, 1));
    State& st = *p;
    const int np = st.patch.npatch;
    // Salt 3: the +3 cation (species 4) and three anions after the two
    // anions already there.
    const double z[5] = {0.0, 1.0, 4.0, -7.0, 12.0};
    for (int m = 1; m <= 4; ++m) {
        member(st, m, 2.0 * m, z[m]);
        for (int k = 1; k <= np; ++k) {
            st.bufer.rnp(m, k) = 100.0 * m + k;
            st.bufer.wnp(m, k) = 0.5 * m + k;
            // The flags alternate, so each copied entry is distinguishable.
            st.bufer.lnp(m, k) = (k + m) % 2 == 0;
        }
        for (int l = 1; l <= 4; ++l) st.gc.dgrp(m, l) = 10.0 * m + l;
        // Slot 1202 is the one the new cation will take, so only the other three rows are checked.
        for (int q : {1, 2, 401, 1202}) st.bufer.rni(m, q) = 1000.0 * m + q;
    }
    chan::add(st, 3);
    EXPECT_EQ(st.conf.N(4), 2);
    EXPECT_EQ(st.conf.N(1), 5);
    EXPECT_EQ(st.gc.ntot, 4 + 4);
    // The cation takes its species' second slot, and the anions take positions 3 to 5.
    const int slot[5] = {0, 1202, 3, 4, 5};
    for (int m = 1; m <= 4; ++m) {
        const int pm = slot[m];
        EXPECT_EQ(st.conf.z(pm), z[m]);
        EXPECT_EQ(st.spec.epsi(pm), 60.0 + m);
        for (int l = 1; l <= 4; ++l)
            if (l != m) {
                // dgrp(m,l) becomes the distance from member m to member l.
                EXPECT_EQ(st.conf.rij(pm, slot[l]), 10.0 * m + l) << m << " " << l;
            }
        for (int q : {1, 2, 401}) {
            EXPECT_EQ(st.conf.rij(pm, q), 1000.0 * m + q);
            EXPECT_EQ(st.conf.rij(q, pm), 1000.0 * m + q);
        }
        for (int k = 1; k <= np; ++k) {
            EXPECT_EQ(st.patch.dpi(pm, k), 100.0 * m + k);
            EXPECT_EQ(st.patch.wpi(pm, k), 0.5 * m + k);
            EXPECT_EQ(st.patch.lpi(pm, k), (k + m) % 2 == 0);
        }
    }
    // Region lists: the cation at 1 is in all three, anions by height.
    EXPECT_EQ(region_list(st, 1, 4).back(), 1202);
    EXPECT_EQ(region_list(st, 2, 1).back(), 3);
    EXPECT_EQ(region_list(st, 3, 1).back(), 4);
}

TEST(RegionLists, InsertionBeyondTheSlotRangeStops) {
    struct Case {
        int nspec, s, n;
        const char* stop;
    };
    // Each case is nspec, species, ions already present and the expected stop, or null for none.
    const Case cases[] = {
        {4, 2, 399, nullptr},
        {4, 2, 400, "add1: no slot left for species 2"},
        {7, 7, 3599, nullptr},  // the last species may use slots up to 6000
        {7, 7, 3600, "add1: no slot left for species 7"},
        {4, 4, 4000, "add1: no slot left for species 4"},  // list positions end at 4000
    };
    for (const Case& c : cases) {
        chan::StatePtr p = chan::make_state();
        State& st = *p;
        st.spec.nspec = c.nspec;
        st.conf.N(c.s) = c.n;
        for (int j = 1; j <= c.n; ++j) {
            st.conf.islot(c.s, j) = chan::home_slot(c.s, j);
            st.conf.ipos(chan::home_slot(c.s, j)) = j;
        }
        member(st, 1, 1.0, 50.0);
        std::string got = testsupport::stop_message([&] { chan::add1(st, c.s); });
        EXPECT_EQ(got, c.stop ? c.stop : "(no stop)") << c.nspec << " " << c.s << " " << c.n;
        if (!c.stop) {
            // A successful insertion goes to the next home slot.
            EXPECT_EQ(st.conf.islot(c.s, c.n + 1), chan::home_slot(c.s, c.n + 1));
        }
    }
    // A salt group whose second anion would pass the range: nothing placed.
    chan::StatePtr p = store({{}, {}, {}});
    State& st = *p;
    // Salt 2's anions would need positions 400 and 401 of species 1, and the second one fails.
    st.conf.N(1) = 399;
    for (int j = 1; j <= 399; ++j) st.conf.islot(1, j) = j;
    for (int m = 1; m <= 3; ++m) member(st, m, 1.0, 50.0);
    EXPECT_EQ(testsupport::stop_message([&] { chan::add(st, 2); }), "add: no slot left for species 1");
    // The stop comes before anything is placed, so neither the anion nor the cation count changed.
    EXPECT_EQ(st.conf.N(1), 399);
    EXPECT_EQ(st.conf.N(3), 0);
}
