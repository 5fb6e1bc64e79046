/*
 * Tests the routines that price trial moves (displacement, one ion in or out, salt group in or
 * out) by comparing each returned dUc and dUi with the difference of total energies that
 * testsupport::total computes from scratch for the ion lists before and after. A trial may write
 * new induced charges into patch.sig and patch.rhs. It is then either committed through the
 * matching store routine, or undone with restore_induced, which must bring those arrays back bit
 * for bit. Snapshots taken before each trial let every path check what was or was not written.
 * Further cases pin down contact distances, the Born-radius exclusion of element source terms, and
 * the limits with no elements or a homogeneous medium.
 */
#include "moves/energy.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/induced.hpp"
#include "moves/regions.hpp"
#include "support/energy_fixture.hpp"
#include "support/invariants.hpp"

namespace {

using chan::EnergyChange;
using chan::State;
using testsupport::Ion;
using testsupport::Total;

// Copies n doubles starting at p. With n of 0 it gives an empty vector, whatever p is.
std::vector<double> copy_of(const double* p, int n) { return std::vector<double>(p, p + n); }

// Records the npatch induced charges and their saved copies, so a later check can tell whether a
// trial wrote any of them.
struct Snapshot {
    std::vector<double> sig, rhs, sigold, rhsold;
    explicit Snapshot(const State& st) {
        int n = st.patch.npatch;
        sig = copy_of(st.patch.sig.data(), n);
        rhs = copy_of(st.patch.rhs.data(), n);
        sigold = copy_of(st.bufer.sigold.data(), n);
        rhsold = copy_of(st.bufer.rhsold.data(), n);
    }
};

// Compares bit patterns with memcmp, so 0.0 and -0.0 count as different. An empty vector (no
// elements) always matches, and then b is never read.
bool same_bits(const std::vector<double>& a, const double* b) {
    return a.empty() || std::memcmp(a.data(), b, a.size() * sizeof(double)) == 0;
}

void expect_untouched(const State& st, const Snapshot& s, const std::string& what) {
    EXPECT_TRUE(same_bits(s.sig, st.patch.sig.data())) << what;
    EXPECT_TRUE(same_bits(s.rhs, st.patch.rhs.data())) << what;
    EXPECT_TRUE(same_bits(s.sigold, st.bufer.sigold.data())) << what;
    EXPECT_TRUE(same_bits(s.rhsold, st.bufer.rhsold.data())) << what;
}

// The tolerance is relative to the largest magnitude in want. For want {2, -5} the scale is 5 and
// each entry may differ by 5e-10. An all-zero want keeps the 1e-300 floor and so demands
// near-exact agreement. Indices are reported 1-based.
void expect_near_vec(const std::vector<double>& want, const double* got, const std::string& what) {
    double scale = 1e-300;
    for (double v : want) scale = std::max(scale, std::fabs(v));
    for (std::size_t k = 0; k < want.size(); ++k) EXPECT_NEAR(got[k], want[k], 1e-10 * scale) << what << " k=" << k + 1;
}

// dUc and dUi against the energies of the configurations before and after.
void expect_change(const EnergyChange& r, const Total& a, const Total& b, const std::string& what) {
    // The scale adds 1 so small energies get an absolute tolerance. For pair energies of -3 and 4,
    // sc is 8 and the allowed error is 8e-10.
    double sc = 1.0 + std::fabs(a.pair) + std::fabs(b.pair);
    EXPECT_NEAR(r.dUc, b.pair - a.pair, 1e-10 * sc) << what;
    // dUi is checked against the change of induced plus Born energy together, not against either
    // part alone.
    double si = 1.0 + std::fabs(a.induced) + std::fabs(b.induced) + std::fabs(a.born) + std::fabs(b.born);
    EXPECT_NEAR(r.dUi, (b.induced + b.born) - (a.induced + a.born), 1e-10 * si) << what;
}

// The store after a commit: consistent, with induced charges that agree with
// those of the configuration solved afresh to within 1e-10 of the largest.
void check_store(const State& st, const std::string& what) {
    // A non-empty string from the support check names the broken invariant. ASSERT makes it fatal,
    // and run_chain stops on that.
    ASSERT_EQ(testsupport::check_store(st), "") << what;
    // Induced charges are compared only when lpol is set; otherwise only consistency is checked.
    if (st.reg3.lpol) {
        Total t = testsupport::total(st, testsupport::listed(st));
        expect_near_vec(t.rhs, st.patch.rhs.data(), what + " rhs");
        expect_near_vec(t.sig, st.patch.sig.data(), what + " sig");
    }
}

// Fills trial member m of the gc arrays. rnew is the distance from the z axis, so y must be set
// before rnew is derived.
void set_member(State& st, int m, double x, double y, double z, double e) {
    st.gc.xnew(m) = x;
    st.gc.ynew(m) = y;
    st.gc.znew(m) = z;
    st.gc.rnew(m) = std::sqrt(x * x + y * y);
    st.gc.epsnew(m) = e;
}

// Gives member m the exact position and epsilon of slot p, as a deletion trial expects.
void copy_to_member(State& st, int m, int p) {
    set_member(st, m, st.conf.x(p), st.conf.y(p), st.conf.z(p), st.spec.epsi(p));
}

// One chain's set-up. An accept of 0 makes every trial be rejected and restored.
struct Chain {
    const char* name;
    efx::Options opt;
    double accept;  // chance that a trial is committed rather than rejected
};

// Random trials of every kind, each checked against the energies computed
// from scratch, then committed or rejected; the store is checked after
// every commit, the induced charges after every rejection.
void run_chain(const Chain& c, int trials) {
    // Each trial draws a kind, builds the ion list the move would produce, prices it, checks it,
    // then commits or rejects it.
    chan::StatePtr ptr = efx::make(c.opt);
    State& st = *ptr;
    check_store(st, std::string(c.name) + " start");
    // The stream depends only on the options' seed, so each chain is reproducible and the chains
    // differ.
    std::mt19937 rng(c.opt.seed * 7919u + 17u);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    // Returns a 1-based index in 1..n, since u is below 1. For n = 3 and u = 0.7 it gives 1 + 2 =
    // 3.
    auto pick = [&](int n) { return 1 + static_cast<int>(u(rng) * n); };
    // done counts priced trials per kind. overlaps counts trials rejected for overlap, which are
    // not counted in done.
    int done[5] = {0, 0, 0, 0, 0}, overlaps = 0;
    for (int trial = 0; trial < trials; ++trial) {
        const std::string what = std::string(c.name) + " trial " + std::to_string(trial);
        const int kind = static_cast<int>(u(rng) * 5);
        // before holds the listed ions in store order. Each kind builds after to match the move.
        std::vector<Ion> before = testsupport::listed(st), after;
        Snapshot snap(st);
        EnergyChange r;
        std::function<void()> commit;
        if (kind == 0) {  // displacement
            int s = pick(efx::kSpec);
            // An empty species gives no trial, and nothing is counted.
            if (st.conf.N(s) == 0) continue;
            int j = pick(st.conf.N(s));
            double x, y, z;
            efx::propose(rng, st, 0.3, x, y, z);
            // The new epsilon is drawn from [40, 80).
            double e = 40.0 + 40.0 * u(rng);
            r = chan::ergi(st, s, j, x, y, z, e);
            after = before;
            int idx = 0;
            // This relies on listed giving ions species by species. idx is the count of ions in
            // earlier species. With N(1)=4, N(2)=3, s=3 and j=2, idx is 7 and entry 8 is replaced.
            for (int t = 1; t < s; ++t) idx += st.conf.N(t);
            after[static_cast<std::size_t>(idx + j - 1)] = Ion{s, x, y, z, e};
            // The move is captured by value, so commit repeats exactly the priced move.
            commit = [&st, s, j, x, y, z, e] { chan::commit_move(st, s, j, x, y, z, std::sqrt(x * x + y * y), e); };
        } else if (kind == 1) {  // one ion in
            int s = pick(efx::kSpec);
            double x, y, z;
            efx::propose(rng, st, 0.3, x, y, z);
            double e = 40.0 + 40.0 * u(rng);
            // An insertion reads its position from trial member 1.
            set_member(st, 1, x, y, z, e);
            r = chan::encre1(st, s);
            after = before;
            after.push_back(Ion{s, x, y, z, e});
            commit = [&st, s] { chan::add1(st, s); };
        } else if (kind == 2) {  // one ion out
            int s = pick(efx::kSpec);
            if (st.conf.N(s) == 0) continue;
            int j = pick(st.conf.N(s));
            int p = st.conf.islot(s, j);
            copy_to_member(st, 1, p);
            r = chan::endst1(st, s, j);
            // Drops every ion of species s at exactly the removed position, so two such ions at
            // one point would both vanish from after.
            for (const Ion& a : before)
                if (!(a.s == s && a.x == st.conf.x(p) && a.y == st.conf.y(p) && a.z == st.conf.z(p))) after.push_back(a);
            commit = [&st, s, j] { chan::remov1(st, s, j); };
        } else if (kind == 3) {  // salt group in
            // Salt v has v+1 members. Member 1 is the cation and the rest are anions, with species
            // taken from isg(v, m-1).
            int v = pick(3);
            after = before;
            for (int m = 1; m <= v + 1; ++m) {
                double x, y, z;
                // Puts an anion 2 to 4 along x and up to 1 along z from the cation. Such distances
                // can fall inside contact, so some group trials overlap.
                if (m > 1 && u(rng) < 0.3) {  // an anion next to the cation
                    x = st.gc.xnew(1) + 2.0 + 2.0 * u(rng);
                    y = st.gc.ynew(1);
                    z = st.gc.znew(1) + u(rng);
                } else {
                    efx::propose(rng, st, 0.3, x, y, z);
                }
                double e = 40.0 + 40.0 * u(rng);
                set_member(st, m, x, y, z, e);
                after.push_back(Ion{st.gc.isg(v, m - 1), x, y, z, e});
            }
            r = chan::encrea(st, v);
            commit = [&st, v] { chan::add(st, v); };
        } else {  // salt group out
            int v = pick(3);
            int cat = v + 1;
            // The cation species is v+1, and v distinct anions must exist.
            if (st.conf.N(cat) == 0 || st.conf.N(1) < v) continue;
            st.gc.idel(1) = pick(st.conf.N(cat));
            std::vector<int> an;
            while (static_cast<int>(an.size()) < v) {
                int a = pick(st.conf.N(1));
                if (std::find(an.begin(), an.end(), a) == an.end()) an.push_back(a);
            }
            // Descending order puts the largest anion index in idel(2).
            std::sort(an.rbegin(), an.rend());
            std::vector<int> gone;
            for (int m = 1; m <= v + 1; ++m) {
                if (m > 1) st.gc.idel(m) = an[static_cast<std::size_t>(m - 2)];
                int p = st.conf.islot(st.gc.isg(v, m - 1), st.gc.idel(m));
                copy_to_member(st, m, p);
                gone.push_back(p);
            }
            r = chan::endest(st, v);
            // after keeps every listed ion whose slot is not among the removed ones.
            for (int s = 1; s <= st.spec.nspec; ++s)
                for (int j = 1; j <= st.conf.N(s); ++j) {
                    int p = st.conf.islot(s, j);
                    if (std::find(gone.begin(), gone.end(), p) == gone.end())
                        after.push_back(Ion{s, st.conf.x(p), st.conf.y(p), st.conf.z(p), st.spec.epsi(p)});
                }
            commit = [&st, v] { chan::remove(st, v); };
        }
        // An overlap must report dUi of exactly 0 and leave all four arrays untouched. The trial
        // is then neither committed nor restored.
        if (r.iover) {
            ++overlaps;
            EXPECT_EQ(r.dUi, 0.0) << what;
            expect_untouched(st, snap, what + " overlap");
            continue;
        }
        ++done[kind];
        Total a = testsupport::total(st, before), b = testsupport::total(st, after);
        expect_change(r, a, b, what + " kind " + std::to_string(kind));
        // In a homogeneous medium no induced charge is computed, so dUi is 0 and the arrays keep
        // their bits.
        if (st.reg3.lhomo) {
            EXPECT_EQ(r.dUi, 0.0) << what;
            expect_untouched(st, snap, what + " homogeneous");
        } else {
            // Otherwise the trial leaves in patch the induced charges of the after configuration.
            expect_near_vec(b.rhs, st.patch.rhs.data(), what + " trial rhs");
            expect_near_vec(b.sig, st.patch.sig.data(), what + " trial sig");
        }
        if (u(rng) < c.accept) {
            commit();
            check_store(st, what + " commit");
        } else {
            // Rejection must bring back the exact bits of sig and rhs.
            chan::restore_induced(st);
            EXPECT_TRUE(same_bits(snap.sig, st.patch.sig.data())) << what;
            EXPECT_TRUE(same_bits(snap.rhs, st.patch.rhs.data())) << what;
        }
        // A fatal failure from check_store ends this chain early.
        if (::testing::Test::HasFatalFailure()) return;
    }
    // With 400 trials each kind gets about 80 draws, so more than 5 priced trials and at least one
    // overlap are expected.
    for (int k = 0; k < 5; ++k) EXPECT_GT(done[k], 5) << c.name << " kind " << k;
    EXPECT_GT(overlaps, 0) << c.name;
}

}  // namespace

TEST(EnergyChanges, AgreeWithTheTotalEnergyAcrossTrialsAndCommits) {
    // Default options give the zone 3 chain. Each other chain turns off regio3 and has its own
    // seed.
    efx::Options zone3;
    efx::Options plain;
    plain.regio3 = false;
    plain.flagged = false;
    plain.seed = 2;
    efx::Options flagged_no_zone3;
    flagged_no_zone3.regio3 = false;
    flagged_no_zone3.seed = 3;
    efx::Options no_elements;
    // With no elements, same_bits and expect_near_vec compare nothing.
    no_elements.npatch = 0;
    no_elements.regio3 = false;
    no_elements.seed = 4;
    efx::Options homogeneous;
    homogeneous.lhomo = true;
    homogeneous.regio3 = false;
    homogeneous.seed = 5;
    // Without a zone 3 the commits keep the flags of the start, so trials
    // with flagged elements are checked from the start configuration only.
    const Chain chains[] = {
        {"zone 3", zone3, 0.5},
        {"no zone 3", plain, 0.5},
        {"flagged, no zone 3", flagged_no_zone3, 0.0},
        {"no elements", no_elements, 0.5},
        {"homogeneous", homogeneous, 0.5},
    };
    for (const Chain& c : chains) run_chain(c, 400);
}

// A distance exactly equal to the contact distance is not an overlap; 1e-7 less is.
TEST(EnergyChanges, ContactIsNoOverlap) {
    efx::Options o = efx::only(1);
    chan::StatePtr ptr = efx::make(o);
    State& st = *ptr;
    // Put the one anion (diameter 3) at a known place and redo the set-up.
    int p = st.conf.islot(1, 1);
    st.conf.x(p) = 1.0;
    st.conf.y(p) = 0.5;
    st.conf.z(p) = 0.25;
    // The three region counts of species 1 are cleared before lookup_distances rebuilds the set-up
    // from the new position.
    st.accu.ninreg(1, 1) = st.accu.ninreg(2, 1) = st.accu.ninreg(3, 1) = 0;
    chan::lookup_distances(st);
    // Anion-anion contact at 3, cation(+1)-anion contact at 2.5.
    struct Case {
        double dx;
        bool overlap;
    };
    const Case cases[] = {{3.0, false}, {2.9999999, true}};
    for (const Case& c : cases) {
        // The -7 sentinels make any write to the saved copies show up against the snapshot.
        for (int i = 1; i <= st.patch.npatch; ++i) st.bufer.sigold(i) = st.bufer.rhsold(i) = -7.0;
        Snapshot snap(st);
        set_member(st, 1, 1.0 + c.dx, 0.5, 0.25, 60.0);
        EXPECT_EQ(chan::encre1(st, 1).iover, c.overlap) << c.dx;
        if (c.overlap) expect_untouched(st, snap, "encre1");
        chan::restore_induced(st);

        // A salt group (cation, anion) at its own contact distance, far away.
        Snapshot snap2(st);
        // Cation at (0,0,12) and anion at (dx-0.5,0,12) are dx-0.5 apart: 2.5 (contact) for dx 3,
        // 2.4999999 otherwise. Both are about 11.8 from the first anion.
        st.bufer.rni(1, p) = -1.0;
        set_member(st, 1, 0.0, 0.0, 12.0, 70.0);
        set_member(st, 2, c.dx - 0.5, 0.0, 12.0, 70.0);
        EnergyChange r = chan::encrea(st, 1);
        EXPECT_EQ(r.iover, c.overlap) << c.dx;
        if (c.overlap) {
            expect_untouched(st, snap2, "encrea");
            // The untouched sentinel shows that encrea stopped at the in-group contact before
            // computing distances to existing ions.
            EXPECT_EQ(st.bufer.rni(1, p), -1.0);  // ended before the cell's ions
        }
        chan::restore_induced(st);
    }
    // A displacement of a second anion to contact with the first.
    o.counts[0] = 2;
    chan::StatePtr ptr2 = efx::make(o);
    State& s2 = *ptr2;
    int q = s2.conf.islot(1, 1);
    for (const Case& c : cases) {
        Snapshot snap(s2);
        // Moves anion 2 to dx below anion 1 in y, at the same x and z.
        EnergyChange r = chan::ergi(s2, 1, 2, s2.conf.x(q), s2.conf.y(q) - c.dx, s2.conf.z(q), 50.0);
        EXPECT_EQ(r.iover, c.overlap) << c.dx;
        if (c.overlap) expect_untouched(s2, snap, "ergi");
        chan::restore_induced(s2);
    }
}

// With no elements, dUi reduces to Born terms, and a homogeneous medium gives 0. Exact equality
// requires the same order of sums as the code.
TEST(EnergyChanges, HomogeneousAndElementFreeLimits) {
    for (bool homo : {true, false}) {
        efx::Options o;
        o.lhomo = homo;
        o.regio3 = false;
        o.npatch = 0;
        chan::StatePtr ptr = efx::make(o);
        State& st = *ptr;
        // The sentinels show that no trial buffer was written.
        st.bufer.drhs(1) = 3.0;
        st.bufer.rnp(1, 1) = 4.0;
        // Born energy change of species s going from reference permittivity eref to e.
        auto B = [&](int s, double e, double eref) {
            double qs = st.spec.qs(s);
            return ((qs * qs) / (2.0 * st.spec.rborn(s))) * (1.0 / e - 1.0 / eref);
        };
        const double w = st.geom.epsw;
        int p = st.conf.islot(2, 1);
        double ep = st.spec.epsi(p);
        EnergyChange r = chan::ergi(st, 2, 1, 0.0, 0.0, 30.0, 55.0);
        // A displacement references the ion's own old epsilon ep.
        EXPECT_EQ(r.dUi, homo ? 0.0 : B(2, 55.0, ep));
        set_member(st, 1, 0.0, 0.0, -30.0, 45.0);
        // An insertion references the water permittivity epsw.
        EXPECT_EQ(chan::encre1(st, 3).dUi, homo ? 0.0 : B(3, 45.0, w));
        copy_to_member(st, 1, p);
        EXPECT_EQ(chan::endst1(st, 2, 1).dUi, homo ? 0.0 : -B(2, ep, w));
        set_member(st, 1, 0.0, 0.0, 30.0, 45.0);
        set_member(st, 2, 0.0, 0.0, 34.0, 50.0);
        set_member(st, 3, 0.0, 0.0, 38.0, 65.0);
        // Salt 2 has the +2 cation (species 3) and two anions. The grouping of the sum fixes the
        // rounding.
        EXPECT_EQ(chan::encrea(st, 2).dUi, homo ? 0.0 : (B(3, 45.0, w) + B(1, 50.0, w)) + B(1, 65.0, w));
        st.gc.idel(1) = 1;
        st.gc.idel(2) = 1;
        copy_to_member(st, 1, st.conf.islot(2, 1));
        copy_to_member(st, 2, st.conf.islot(1, 1));
        double e1 = st.gc.epsnew(1), e2 = st.gc.epsnew(2);
        // Removing the group is the negative of inserting both members at their current epsilons.
        EXPECT_EQ(chan::endest(st, 1).dUi, homo ? 0.0 : -(B(2, e1, w) + B(1, e2, w)));
        // Nothing of the trial buffers was used.
        EXPECT_EQ(st.bufer.drhs(1), 3.0);
        EXPECT_EQ(st.bufer.rnp(1, 1), 4.0);
    }
}

// Only for a distance strictly below the Born radius is the element source term left out and the
// lnp flag set.
TEST(EnergyChanges, ExclusionAtTheBornRadius) {
    chan::StatePtr ptr = efx::make(efx::only(0));
    State& st = *ptr;
    // Element 3 is flagged; move its centre to the origin. The anion has
    // Born radius 2, the +1 cation 1.6.
    const int k = 3;
    ASSERT_TRUE(st.reg3.l3reg(k));
    st.patch.xc(k) = st.patch.yc(k) = st.patch.zc(k) = 0.0;
    auto T = [&](int s, double x, double e) {
        // The ion lies on the x axis and the element centre is at the origin, so the distance
        // passed is |x|.
        return chan::source_term(st.patch, st.const_.pi, k, st.spec.qs(s), e, x, 0.0, 0.0, std::fabs(x));
    };
    // One ion: at the radius the flag stays clear and the term enters; just
    // inside, the flag is set and there is no term.
    struct Case {
        double x;
        bool excluded;
    };
    for (const Case& c : {Case{2.0, false}, Case{1.999, true}}) {
        set_member(st, 1, c.x, 0.0, 0.0, 60.0);
        chan::chcre1(st, 1);
        EXPECT_EQ(st.bufer.lnp(1, k), c.excluded) << c.x;
        // A new ion's term enters drhs with a minus sign.
        EXPECT_EQ(st.bufer.drhs(k), c.excluded ? 0.0 : -T(1, c.x, 60.0)) << c.x;
        chan::restore_induced(st);
    }
    // A salt group: at the radius the anion's term is left out while its
    // flag stays clear.
    for (const Case& c : {Case{2.0, false}, Case{1.999, true}}) {
        set_member(st, 1, 0.0, 0.0, 12.0, 70.0);
        set_member(st, 2, c.x, 0.0, 0.0, 60.0);
        chan::chcrea(st, 1);
        EXPECT_EQ(st.bufer.lnp(2, k), c.excluded) << c.x;
        // In both cases drhs holds only the cation's term, 12 away from the centre, so the anion
        // contributes nothing even at exactly the radius.
        double cat = -chan::source_term(st.patch, st.const_.pi, k, st.spec.qs(2), 70.0, 0.0, 0.0, 12.0, 12.0);
        EXPECT_EQ(st.bufer.drhs(k), cat) << c.x;
        chan::restore_induced(st);
    }
}

// calch subtracts the new position's term and adds back the old one. Each is left out when inside
// the Born radius of 2. From 1.0 to 5.0 only -T(5, 60) remains.
TEST(EnergyChanges, DisplacementAcrossTheExclusionZone) {
    efx::Options o = efx::only(1);
    chan::StatePtr ptr = efx::make(o);
    State& st = *ptr;
    const int k = 3;
    st.patch.xc(k) = st.patch.yc(k) = st.patch.zc(k) = 0.0;
    const int p = st.conf.islot(1, 1);
    auto T = [&](double x, double e) {
        return chan::source_term(st.patch, st.const_.pi, k, st.spec.qs(1), e, x, 0.0, 0.0, std::fabs(x));
    };
    struct Case {
        double from, to;
        bool excl_to;
    };
    // excluded -> free, free -> excluded, excluded -> excluded, free -> free
    const Case cases[] = {{1.0, 5.0, false}, {5.0, 1.0, true}, {1.0, 1.5, true}, {5.0, 6.0, false}};
    for (const Case& c : cases) {
        st.conf.x(p) = c.from;
        st.conf.y(p) = st.conf.z(p) = 0.0;
        // The old term uses epsilon 50, the new one 60, so a mix-up shows.
        st.spec.epsi(p) = 50.0;
        st.accu.ninreg(1, 1) = st.accu.ninreg(2, 1) = st.accu.ninreg(3, 1) = 0;
        chan::lookup_distances(st);
        // The start is excluded only below the anion's Born radius 2, and lookup_distances must
        // set lpi to match.
        bool excl_from = c.from < 2.0;
        ASSERT_EQ(st.patch.lpi(p, k), excl_from);
        chan::calch(st, 1, 1, c.to, 0.0, 0.0, 60.0);
        EXPECT_EQ(st.bufer.lnp(1, k), c.excl_to);
        double want = (c.excl_to ? 0.0 : -T(c.to, 60.0)) + (excl_from ? 0.0 : T(c.from, 50.0));
        EXPECT_EQ(st.bufer.drhs(k), want) << c.from << " -> " << c.to;
        chan::restore_induced(st);
    }
}
