// How many random numbers each move kind draws, for each way an attempt can
// end, and which counters it changes. The draws are counted by walking a
// reference copy of the stream from the state before the attempt to the
// state after it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "moves/moves.hpp"
#include "support/stop.hpp"
#include "support/workdir.hpp"
#include "textio/io.hpp"

namespace {

using chan::i32;

// Number of draws that lead from state `from` to state `to` (-1 if more
// than a thousand).
int draws(i32 from, i32 to) {
    i32 x = from;
    for (int n = 0; n <= 1000; ++n) {
        if (x == to) return n;
        chan::ranff(x);
    }
    return -1;
}

class Draws : public ::testing::Test {
protected:
    void SetUp() override { st = testsupport::example_after_input(wd); }

    // Runs f and returns the number of draws it made.
    template <class F>
    int count(F&& f) {
        i32 before = st->const_.iseed;
        f();
        return draws(before, st->const_.iseed);
    }

    // Puts the ion at position j of species s on the axis at height z (the
    // energy routines read positions, not the stored distances, of the other
    // ions).
    void park(int s, int j, double z) {
        int p = st->conf.islot(s, j);
        st->conf.x(p) = 0.0;
        st->conf.y(p) = 0.0;
        st->conf.z(p) = z;
        st->conf.rxy(p) = 0.0;
    }

    testsupport::Workdir wd{"channel"};
    chan::StatePtr st;
    // Species of the example: 1 Ox (structural), 2 Cl, 3 Na, 4 Ca; salts
    // 1 NaCl, 2 CaCl2.
    static constexpr int Cl = 2, Na = 3, Ca = 4;
};

TEST_F(Draws, SingleIonInsertion) {
    auto& gc = st->gc;
    const auto& adj = st->adj;
    const int k = 4;
    // Refused by the walls: three draws, only the attempt counted.
    gc.zgi1(k, Na) = gc.zgi2(k, Na) = st->geom.zl(4) + 1.0;
    EXPECT_EQ(count([&] { chan::creat1(*st, k, Na); }), 3);
    EXPECT_EQ(adj.ncrei(k, Na), 1.0);
    EXPECT_EQ(st->conf.N(Na), 96);
    // Overlapping a Cl ion parked on the axis: three draws.
    park(Cl, 1, 30.0);
    gc.rgi(k, Na) = 0.0;
    gc.zgi1(k, Na) = gc.zgi2(k, Na) = 30.0;
    EXPECT_EQ(count([&] { chan::creat1(*st, k, Na); }), 3);
    EXPECT_EQ(adj.ncrei(k, Na), 2.0);
    // A free spot: the acceptance draw follows.
    gc.zgi1(k, Na) = gc.zgi2(k, Na) = -st->geom.zl(4) + 0.5;
    bool free_spot = true;
    for (int t = 1; t <= st->spec.nspec; ++t)
        for (int m = 1; m <= st->conf.N(t); ++m) {
            int p = st->conf.islot(t, m);
            double dz = st->conf.z(p) - gc.zgi1(k, Na);
            if (st->conf.rxy(p) * st->conf.rxy(p) + dz * dz < st->spec.dd2(Na, t)) free_spot = false;
        }
    ASSERT_TRUE(free_spot);
    EXPECT_EQ(count([&] { chan::creat1(*st, k, Na); }), 4);
    EXPECT_EQ(adj.ncrei(k, Na), 3.0);
}

TEST_F(Draws, SingleIonCapacityStop) {
    st->spec.nmax(Na) = st->conf.N(Na) + 1;
    textio::Capture cap;
    EXPECT_EQ(testsupport::stop_message([&] { chan::creat1(*st, 2, Na); }),
              "Maximum number of ions in box (creat1): species 3 (Na) has 96 ions");
    EXPECT_EQ(cap.text(), "           3          96\n Maximum number of ions in box (creat1)\n");
    EXPECT_EQ(st->adj.ncrei(2, Na), 1.0);
}

TEST_F(Draws, SingleIonDeletion) {
    const auto& adj = st->adj;
    // An empty region: counted, nothing drawn.
    ASSERT_EQ(st->accu.ninreg(1, Cl), 0);
    EXPECT_EQ(count([&] { chan::destr1(*st, 1, Cl); }), 0);
    EXPECT_EQ(adj.ndesi(1, Cl), 1.0);
    // The whole cell: the pick and the acceptance draw.
    EXPECT_EQ(count([&] { chan::destr1(*st, 4, Cl); }), 2);
    EXPECT_EQ(adj.ndesi(4, Cl), 1.0);
}

TEST_F(Draws, SaltInsertion) {
    auto& gc = st->gc;
    const int k = 4, v = 2;  // CaCl2: three members
    ASSERT_EQ(gc.nzs(v), 2);
    // The cation refused by the walls: three draws.
    double z1 = gc.zgs1(k, Ca), z2 = gc.zgs2(k, Ca);
    gc.zgs1(k, Ca) = gc.zgs2(k, Ca) = st->geom.zl(4) + 1.0;
    EXPECT_EQ(count([&] { chan::create(*st, k, v); }), 3);
    gc.zgs1(k, Ca) = z1;
    gc.zgs2(k, Ca) = z2;
    // The first anion refused: 3 draws for each of the two members.
    gc.zgs1(k, Cl) = gc.zgs2(k, Cl) = st->geom.zl(4) + 1.0;
    gc.rgs(k, Ca) = 0.0;
    gc.zgs1(k, Ca) = gc.zgs2(k, Ca) = -st->geom.zl(4) + 0.5;
    EXPECT_EQ(count([&] { chan::create(*st, k, v); }), 6);
    // All members placed, the cation overlapping a parked ion: 3n draws.
    gc.zgs1(k, Cl) = -st->geom.zl(4);
    gc.zgs2(k, Cl) = st->geom.zl(4);
    park(Na, 1, 40.0);
    gc.zgs1(k, Ca) = gc.zgs2(k, Ca) = 40.0;
    EXPECT_EQ(count([&] { chan::create(*st, k, v); }), 9);
    EXPECT_EQ(st->adj.ncres(k, v), 3.0);
    EXPECT_EQ(st->adj.nacres(k, v), 0.0);
}

TEST_F(Draws, SaltCapacityStop) {
    // The store takes a salt group while ntot + nzs stays below kMaxSlot - 1.
    st->gc.ntot = chan::kMaxSlot - 1 - st->gc.nzs(1);
    EXPECT_EQ(testsupport::stop_message([&] { chan::create(*st, 1, 1); }), "maximum number of atoms in box");
    EXPECT_EQ(st->adj.ncres(1, 1), 1.0);
    st->gc.ntot = chan::kMaxSlot - 2 - st->gc.nzs(1);
    EXPECT_EQ(testsupport::stop_message([&] { chan::create(*st, 1, 1); }), "(no stop)");
}

TEST_F(Draws, SaltGroupBeyondTheSlotRangeStops) {
    // NaCl (salt 1): the cation Na and one Cl, each with a range of 400
    // slots. The name stands in the message as stored.
    struct Case {
        int full;  // the species whose range is full
        const char* msg;
    };
    const Case cases[] = {
        {Na, "maximum number of ions of species Na in box (create): 400"},
        {Cl, "maximum number of ions of species Cl in box (create): 400"},
    };
    for (const Case& c : cases) {
        const int n = st->conf.N(c.full);
        st->conf.N(c.full) = chan::kSlotRange;
        EXPECT_EQ(testsupport::stop_message([&] { chan::create(*st, 1, 1); }), c.msg);
        st->conf.N(c.full) = n;
    }
    // An unset character (code 0) of the name is kept.
    st->names.ionnam(Na).c[1] = '\0';
    st->conf.N(Na) = chan::kSlotRange;
    const char want[] = "maximum number of ions of species N\0 in box (create): 400";
    EXPECT_EQ(testsupport::stop_message([&] { chan::create(*st, 1, 1); }), std::string(want, sizeof want - 1));
}

TEST_F(Draws, SaltDeletion) {
    const int v = 2;  // CaCl2
    // Make every deletion fail its acceptance test, so that the store stays.
    st->gc.chemps(v) = 1e6;
    // No cation in the centre region: counted, nothing drawn.
    ASSERT_EQ(st->accu.ninreg(1, Ca), 0);
    EXPECT_EQ(count([&] { chan::destr(*st, 1, v); }), 0);
    EXPECT_EQ(st->adj.ndess(1, v), 1.0);
    // Fewer anions than the salt needs: nothing drawn.
    const int ncl = st->conf.N(Cl);
    st->conf.N(Cl) = 1;
    EXPECT_EQ(count([&] { chan::destr(*st, 4, v); }), 0);
    // Two anions for a group of two: every pick that repeats the first
    // anion's slot is made again with one more draw.
    st->conf.N(Cl) = 2;
    int seen[8] = {0};
    for (int t = 0; t < 40; ++t) {
        int n = count([&] { chan::destr(*st, 4, v); });
        ASSERT_GE(n, 4);
        ASSERT_LT(n, 8 + 4);
        seen[n - 4 < 7 ? n - 4 : 7]++;
        EXPECT_EQ(st->gc.idel(2), 2);  // descending order of the anion positions
        EXPECT_EQ(st->gc.idel(3), 1);
    }
    EXPECT_GT(seen[0], 0);  // n + 1 draws: no repeat
    EXPECT_GT(seen[1], 0);  // one repeat
    st->conf.N(Cl) = ncl;
    EXPECT_EQ(st->adj.nadess(4, v), 0.0);
}

TEST_F(Draws, Displacements) {
    auto& sp = st->spec;
    const auto& adj = st->adj;
    // Local step far out of the cell: kind, three coordinates, then the
    // walls end it.
    sp.pdisp(Na) = 1.0;
    st->moove.dmaxb = st->moove.dmaxc = 1e6;
    EXPECT_EQ(count([&] { chan::move(*st, Na, 1); }), 4);
    EXPECT_EQ(adj.nmove(1, Na), 1.0);
    EXPECT_EQ(adj.nmove(2, Na), 0.0);
    // A step of length zero onto an ion parked at the same place: overlap.
    st->moove.dmaxb = st->moove.dmaxc = 0.0;
    int p = st->conf.islot(Na, 1);
    int q = st->conf.islot(Cl, 5);
    st->conf.x(q) = st->conf.x(p);
    st->conf.y(q) = st->conf.y(p);
    st->conf.z(q) = st->conf.z(p);
    EXPECT_EQ(count([&] { chan::move(*st, Na, 1); }), 4);
    EXPECT_EQ(adj.nmove(2, Na), 0.0);
    // Re-placement of an Na ion: 4 draws to propose, 1 to decide (or 4
    // when the walls refuse the point).
    sp.pdisp(Na) = 0.0;
    int n = count([&] { chan::move(*st, Na, 2); });
    EXPECT_TRUE(n == 4 || n == 5) << n;
    EXPECT_EQ(adj.njump(1, Na), 1.0);
    // Jump out: no wall test, so 3 + 1 draws unless it overlaps.
    n = count([&] { chan::jmpout(*st, Na, 3); });
    EXPECT_TRUE(n == 3 || n == 4) << n;
    EXPECT_EQ(adj.njout(1, Na), 1.0);
    // Jump in with a jump radius far beyond the channel: the walls refuse.
    st->moove.rjmp(Na) = 1e6;
    EXPECT_EQ(count([&] { chan::jmpin(*st, Na, 4); }), 3);
    EXPECT_EQ(adj.njin(1, Na), 1.0);
    EXPECT_EQ(adj.njin(2, Na), 0.0);
}

TEST_F(Draws, StepOfAnEmptySpeciesCountsNothing) {
    auto& sp = st->spec;
    sp.pgcs = sp.pgci = 0.0;
    st->conf.N(Ca) = 0;
    for (int i = 1; i <= sp.ntry; ++i) sp.itry(i) = Ca;
    EXPECT_EQ(count([&] { chan::tryeq(*st); }), 2);
    const auto& a = st->adj;
    EXPECT_EQ(a.nmove(1, Ca) + a.njump(1, Ca) + a.njin(1, Ca) + a.njout(1, Ca), 0.0);
    // A species with ions: the step goes on to a move or a jump.
    for (int i = 1; i <= sp.ntry; ++i) sp.itry(i) = Na;
    EXPECT_GE(count([&] { chan::tryeq(*st); }), 7);
    EXPECT_EQ(a.nmove(1, Na) + a.njump(1, Na) + a.njin(1, Na) + a.njout(1, Na), 1.0);
}

}  // namespace
