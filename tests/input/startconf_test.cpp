#include "input/startconf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "control/wrcf.hpp"
#include "input/readin.hpp"
#include "model/geometry.hpp"
#include "model/ranff.hpp"
#include "support/example_state.hpp"
#include "support/stop.hpp"
#include "support/tmpdir.hpp"
#include "textio/io.hpp"

namespace {

using chan::i32;
using chan::State;
using testsupport::stop_message;

// Advances a copy of a generator state by n draws.
i32 advance(i32 x, long n) {
    for (long i = 0; i < n; ++i) chan::ranff(x);
    return x;
}

// A cell in which every position is allowed for a free ion: no filter
// (zl(1) = 0), a lip that never reaches the axis region, bath limits given.
void open_cell(State& st, double zl4, double rl5) {
    st.const_.twopi = 6.283185307179586;
    auto& g = st.geom;
    g.zl(1) = 0.0;
    g.zl(2) = 0.0;
    g.rvest = 0.0;
    g.rl(1) = 0.0;
    g.rl(2) = 1000.0;
    g.zl(4) = zl4;
    g.rl(5) = rl5;
    g.epsw = 80.0;
}

// Two ions "Na" of diameter d in the open cell of half-length zl4 and radius
// rl5, the stream seeded for run number `run`; returns the seed.
i32 two_ions(State& st, double zl4, double rl5, double d, int run) {
    open_cell(st, zl4, rl5);
    st.spec.nspec = 1;
    st.spec.d(1) = d;
    st.spec.dd2(1, 1) = d * d;
    st.conf.N(1) = 2;
    testsupport::set_text(st.names.ionnam(1), "Na");
    st.const_.iseed = run + 12584210;
    return st.const_.iseed;
}

TEST(Initc, PlacesTheExampleInsideItsZones) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    chan::InputLocals loc;
    testsupport::example_channel(st, loc);
    textio::Capture cap;
    chan::initc(st);

    std::vector<std::string> lines = testsupport::log_lines(cap.text());
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "  Making initial configuration ");
    EXPECT_EQ(lines[1].substr(0, 9), "  rl(5) =");
    EXPECT_EQ(lines[2].substr(0, 9), "  zl(4) =");
    EXPECT_EQ(lines[3], "  N(Ox)=           8");
    EXPECT_EQ(lines[4], "  N(Cl)=          96");
    EXPECT_EQ(lines[5], "  N(Na)=          96");
    EXPECT_EQ(lines[6], "  N(Ca)=           2");
    EXPECT_EQ(lines[7], "  Initial configuration made");

    const auto& c = st.conf;
    const auto& g = st.geom;
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(st.spec.nmax(s), s < 4 ? 400 : 4000);
        for (int j = 1; j <= c.N(s); ++j) {
            int q = 400 * (s - 1) + j;
            ASSERT_EQ(c.islot(s, j), q);
            EXPECT_EQ(c.ipos(q), j);
            EXPECT_FALSE(chan::wall(st, s, c.z(q), c.rxy(q)));
            EXPECT_NEAR(c.rxy(q), std::sqrt(c.x(q) * c.x(q) + c.y(q) * c.y(q)), 1e-12);
            EXPECT_EQ(st.spec.epsi(q), chan::caleps(st, c.z(q), c.rxy(q), s));
            if (s == 1) {
                EXPECT_GE(c.z(q), g.zst(1, 1));
                EXPECT_LE(c.z(q), g.zst(2, 1));
                EXPECT_LE(c.rxy(q), g.rl(2));
            } else {
                EXPECT_LT(std::fabs(c.z(q)), g.zl(4));
                EXPECT_LE(c.rxy(q), g.rl(5));
            }
            // no two ions closer than contact
            for (int t = 1; t <= s; ++t)
                for (int m = 1; m <= (t < s ? c.N(t) : j - 1); ++m) {
                    int o = c.islot(t, m);
                    double dx = c.x(q) - c.x(o), dy = c.y(q) - c.y(o), dz = c.z(q) - c.z(o);
                    EXPECT_GE(dx * dx + dy * dy + dz * dz, st.spec.dd2(s, t));
                }
        }
        EXPECT_EQ(c.islot(s, c.N(s) + 1), 0);
    }
}

TEST(Initc, ThreeDrawsPerAcceptedTrialNoneForAnEmptySpecies) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    open_cell(st, 20.0, 30.0);
    st.spec.nspec = 2;
    st.spec.d(1) = st.spec.d(2) = 2.0;
    st.conf.N(1) = 0;
    st.conf.N(2) = 1;
    const i32 seed = 19 + 12584210;
    st.const_.iseed = seed;
    textio::Capture cap;
    chan::initc(st);

    i32 x = seed;
    double u1 = chan::ranff(x), u2 = chan::ranff(x), u3 = chan::ranff(x);
    EXPECT_EQ(st.const_.iseed, x);
    double r = std::sqrt(u1 * (30.0 * 30.0));
    EXPECT_EQ(st.conf.rxy(401), r);
    EXPECT_EQ(st.conf.z(401), ((u2 - 1.0) + u2) * 20.0);
    EXPECT_EQ(st.conf.x(401), r * std::cos(6.283185307179586 * u3));
    EXPECT_EQ(st.conf.y(401), r * std::sin(6.283185307179586 * u3));
    EXPECT_EQ(st.conf.islot(1, 1), 0);
    EXPECT_EQ(st.conf.islot(2, 1), 401);
}

TEST(Initc, TwoDrawsPerWallFailure) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    // A filter over the whole cell: a free ion of radius 1 needs r <= 9.
    open_cell(st, 10.0, 30.0);
    st.geom.zl(1) = 1000.0;
    st.geom.rl(1) = 10.0;
    st.spec.nspec = 1;
    st.spec.d(1) = 2.0;
    st.conf.N(1) = 1;
    const i32 seed = 31 + 12584210;
    st.const_.iseed = seed;
    textio::Capture cap;
    chan::initc(st);

    // Walk the reference stream: a radius beyond 9 fails the wall test after
    // two draws; the accepted trial takes three.
    i32 x = seed;
    long draws = 0;
    int failures = 0;
    for (;;) {
        double u1 = chan::ranff(x);
        chan::ranff(x);
        draws += 2;
        if (std::sqrt(u1 * 900.0) > 9.0) {
            ++failures;
            continue;
        }
        chan::ranff(x);
        ++draws;
        break;
    }
    ASSERT_GT(failures, 2);
    EXPECT_EQ(st.const_.iseed, advance(seed, draws));
    EXPECT_LE(st.conf.rxy(1), 9.0);
}

TEST(Initc, RestartsEveryMillionTrialsAndGivesUpAfterItsRestarts) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    // Two ions of diameter 10 in a cell 2 A across: the second always
    // overlaps the first.
    const i32 seed = two_ions(st, 1.0, 1.0, 10.0, 6);
    textio::Capture cap;
    // The run allows many more restarts; ten show the rule at a tenth of a
    // second a round.
    std::string msg = stop_message([&] { chan::initc(st, 10); });
    EXPECT_EQ(msg, "initc: ion 2 of species 1 (Na) cannot be placed: 10 restarts of 1000000 trials failed");

    // A round: ion 1 on trial 1 (3 draws), ion 2 fails trials 2..1000000 (3
    // draws each), trial 1000001 draws its radius and restarts.
    const long round = 3 + 3 * 999999L + 1;
    EXPECT_EQ(st.const_.iseed, advance(seed, 11 * round));
    // The eleventh round placed ion 1 again from its first three draws.
    i32 x = advance(seed, 10 * round);
    double u1 = chan::ranff(x), u2 = chan::ranff(x), u3 = chan::ranff(x);
    EXPECT_EQ(st.conf.rxy(1), std::sqrt(u1 * 1.0));
    EXPECT_EQ(st.conf.z(1), (u2 - 1.0) + u2);
    EXPECT_EQ(st.conf.x(1), st.conf.rxy(1) * std::cos(6.283185307179586 * u3));
    EXPECT_EQ(cap.text().find("Initial configuration made"), std::string::npos);
}

// Draws of the placement of two ions of diameter d on a rod of radius rl5
// along |z| <= L (the open cell, where no wall test fails), walked from the
// reference stream: ion 1 takes the first trial of a round; ion 2 tries
// until it clears ion 1, and the 1,000,001st trial of the round draws its
// radius and starts a new round.
struct Walk {
    int restarts = 0;
    long draws = 0;
};
Walk walk_two_on_a_rod(i32 x, double L, double rl5, double d) {
    Walk w;
    const double twopi = 6.283185307179586;
    for (;;) {
        long trials = 1;
        const double r1 = std::sqrt(chan::ranff(x) * (rl5 * rl5));
        const double v = chan::ranff(x);
        const double z1 = ((v - 1.0) + v) * L;
        const double phi1 = twopi * chan::ranff(x);
        const double x1 = r1 * std::cos(phi1), y1 = r1 * std::sin(phi1);
        w.draws += 3;
        for (;;) {
            ++trials;
            const double r = std::sqrt(chan::ranff(x) * (rl5 * rl5));
            ++w.draws;
            if (trials > 1000000) break;
            const double u = chan::ranff(x);
            const double z = ((u - 1.0) + u) * L;
            const double phi = twopi * chan::ranff(x);
            w.draws += 2;
            const double dx = r * std::cos(phi) - x1, dy = r * std::sin(phi) - y1, dz = z - z1;
            if (!(dx * dx + dy * dy + dz * dz < d * d)) return w;
        }
        ++w.restarts;
    }
}

TEST(Initc, AJammedPlacementSucceedsAfterManyRestarts) {
    // Two ions of diameter 9.6 on a rod 10 A long: the second fits only
    // when the first lies within 0.4 A of an end, one round in twelve. Run
    // 17 needs fourteen restarts (more than a bound of ten would allow).
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    const i32 seed = two_ions(st, 5.0, 0.01, 9.6, 17);
    textio::Capture cap;
    EXPECT_EQ(stop_message([&] { chan::initc(st); }), "(no stop)");

    const Walk w = walk_two_on_a_rod(seed, 5.0, 0.01, 9.6);
    EXPECT_EQ(w.restarts, 14);
    EXPECT_EQ(st.const_.iseed, advance(seed, w.draws));
    const double dz = st.conf.z(2) - st.conf.z(1);
    EXPECT_GE(std::fabs(dz), 9.6 - 0.02);
    EXPECT_NE(cap.text().find(" Initial configuration made"), std::string::npos);
}

TEST(Initc, RefusesCountsBeyondTheSlotRange) {
    struct Case {
        int nspec;
        int s;
        int n;
        const char* msg;
    };
    const Case cases[] = {
        {4, 2, 401, "initc: species 2 (Cl) has 401 ions, outside 0..400"},
        {4, 4, 4001, "initc: species 4 (Ca) has 4001 ions, outside 0..4000"},
        {7, 7, 3601, "initc: species 7 (s7) has 3601 ions, outside 0..3600"},
        {4, 3, -1, "initc: species 3 (Na) has -1 ions, outside 0..400"},
    };
    for (const Case& c : cases) {
        chan::StatePtr p = chan::make_state();
        State& st = *p;
        chan::InputLocals loc;
        testsupport::example_channel(st, loc);
        if (c.nspec == 7) {
            st.spec.nspec = 7;
            for (int s = 5; s <= 7; ++s) testsupport::set_text(st.names.ionnam(s), ("s" + std::to_string(s)).c_str());
        }
        st.conf.N(c.s) = c.n;
        const i32 seed = st.const_.iseed;
        textio::Capture cap;
        EXPECT_EQ(stop_message([&] { chan::initc(st); }), c.msg);
        EXPECT_EQ(st.const_.iseed, seed) << "no ion is drawn before the refusal";
    }
}

// ---------------------------------------------------------------- conf/c0

void write_file(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A conf/c0 text with the given counts and diameters; ion j of a species
// stands at (j/1000, s/1000, 0), inside the filter, with permittivity 80.
std::string c0_text(int nspec, const std::vector<std::pair<int, double>>& species) {
    std::string t = std::to_string(nspec) + " 0\n1 2 3\n1 2 3\n4\n5 6\n7 8\n \n";
    for (std::size_t s = 0; s < species.size(); ++s) {
        t += std::to_string(species[s].first) + " " + std::to_string(species[s].second) + "\n9 9 9\n \n";
        for (int j = 1; j <= species[s].first; ++j)
            t += std::to_string(j) + "e-3 " + std::to_string(s + 1) + "e-3 0\n";
        t += " \n";
    }
    for (const auto& sp : species) {
        for (int j = 1; j <= sp.first; ++j) t += "80\n";
        t += " \n";
    }
    return t;
}

TEST(ReadC0, RoundTripOfAWrittenConfiguration) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::StatePtr a = chan::make_state();
    chan::InputLocals loc;
    testsupport::example_channel(*a, loc);
    // Zones of different permittivity, so that every ion carries its own.
    auto& g = a->geom;
    g.epsch = 10.0;
    g.epsv = 40.0;
    a->reg3.regio3 = a->reg3.regio4 = true;
    {
        textio::Capture cap;
        chan::initc(*a);
    }
    // List the Cl ions from other slots than the slot rule gives.
    auto& ca = a->conf;
    std::swap(ca.islot(2, 1), ca.islot(2, 5));
    testsupport::in_dir(dir.path(), [&] { chan::wrcf(*a, 0); });
    std::filesystem::copy_file(dir.path() + "/conf/c.019", dir.path() + "/conf/c0");

    chan::StatePtr b = chan::make_state();
    testsupport::example_channel(*b, loc);
    loc.lrest = true;
    const i32 seed = b->const_.iseed;
    textio::Capture cap;
    testsupport::in_dir(dir.path(), [&] { chan::start_configuration(*b, loc); });
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(b->const_.iseed, seed);

    const auto& cb = b->conf;
    EXPECT_EQ(b->gc.ntot, 202);
    int distinct_eps = 0;
    for (int s = 1; s <= 4; ++s) {
        EXPECT_EQ(b->spec.nmax(s), s < 4 ? 400 : 4000);
        EXPECT_EQ(b->spec.d(s), a->spec.d(s));
        ASSERT_EQ(cb.N(s), ca.N(s));
        for (int j = 1; j <= cb.N(s); ++j) {
            int pa = ca.islot(s, j);
            int pb = 400 * (s - 1) + j;
            ASSERT_EQ(cb.islot(s, j), pb);
            EXPECT_EQ(cb.ipos(pb), j);
            auto near = [](double u, double v) { return std::fabs(u - v) <= 1e-14 * std::fabs(v) + 1e-300; };
            EXPECT_TRUE(near(cb.x(pb), ca.x(pa))) << s << " " << j;
            EXPECT_TRUE(near(cb.y(pb), ca.y(pa))) << s << " " << j;
            EXPECT_TRUE(near(cb.z(pb), ca.z(pa))) << s << " " << j;
            EXPECT_TRUE(near(b->spec.epsi(pb), a->spec.epsi(pa))) << s << " " << j;
            EXPECT_NEAR(cb.rxy(pb), ca.rxy(pa), 1e-12);
            if (a->spec.epsi(pa) != 80.0) ++distinct_eps;
        }
    }
    EXPECT_GT(distinct_eps, 0);
}

TEST(ReadC0, CountAtTheSlotLimitPasses) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::StatePtr p = chan::make_state();
    chan::InputLocals loc;
    testsupport::example_channel(*p, loc);
    write_file(dir.path() + "/conf/c0", c0_text(4, {{400, 2.78}, {0, 3.62}, {3, 2.0}, {1, 1.98}}));
    testsupport::in_dir(dir.path(), [&] { chan::read_c0(*p); });
    EXPECT_EQ(p->conf.N(1), 400);
    EXPECT_EQ(p->conf.N(2), 0);
    EXPECT_EQ(p->gc.ntot, 404);
    EXPECT_EQ(p->conf.x(400), 0.4);
    EXPECT_EQ(p->conf.y(803), 0.003);
    EXPECT_EQ(p->conf.islot(4, 1), 1201);
    EXPECT_EQ(p->conf.islot(2, 1), 0);
}

TEST(ReadC0, RefusesAFileThatDoesNotMatchTheSpecies) {
    struct Case {
        const char* what;
        int nspec;  // of the species file
        std::string file;
        const char* msg;
    };
    const std::vector<Case> cases = {
        {"nspec above 7", 4, "8 0\n", "conf/c0: nspec = 8, more than 7"},
        {"other nspec", 4, c0_text(3, {{1, 2.78}, {1, 3.62}, {1, 2.0}}), "conf/c0: nspec = 3, the species file has 4"},
        {"other diameter", 4, c0_text(4, {{1, 2.78}, {1, 3.7}, {1, 2.0}, {1, 1.98}}),
         "conf/c0: diameter of species 2 (Cl) is 3.7, the species file has 3.62"},
        {"401 ions", 4, c0_text(4, {{401, 2.78}}), "conf/c0: species 1 (Ox) has 401 ions, outside 0..400"},
        {"negative count", 4, c0_text(4, {{0, 2.78}, {0, 3.62}, {-1, 2.0}}),
         "conf/c0: species 3 (Na) has -1 ions, outside 0..400"},
        {"last of four", 4, c0_text(4, {{0, 2.78}, {0, 3.62}, {0, 2.0}, {4001, 1.98}}),
         "conf/c0: species 4 (Ca) has 4001 ions, outside 0..4000"},
        {"permittivity below 1", 4, [] {
             std::string t = c0_text(4, {{0, 2.78}, {0, 3.62}, {2, 2.0}, {0, 1.98}});
             return t.replace(t.rfind("80\n"), 3, "0.99\n");
         }(),
         "conf/c0: permittivity 0.99 of ion 2 of species 3 (Na) is below 1"},
        {"slot beyond 6000", 7,
         c0_text(7, {{0, 2.78}, {0, 3.62}, {0, 2.0}, {0, 1.98}, {0, 1.0}, {0, 1.0}, {3601, 1.0}}),
         "conf/c0: species 7 (s7) has 3601 ions, outside 0..3600"},
    };
    for (const Case& c : cases) {
        testsupport::TempDir dir;
        dir.make_workdir();
        chan::StatePtr p = chan::make_state();
        chan::InputLocals loc;
        testsupport::example_channel(*p, loc);
        p->spec.nspec = c.nspec;
        for (int s = 5; s <= c.nspec; ++s) {
            p->spec.d(s) = 1.0;
            testsupport::set_text(p->names.ionnam(s), ("s" + std::to_string(s)).c_str());
        }
        write_file(dir.path() + "/conf/c0", c.file);
        std::string msg;
        testsupport::in_dir(dir.path(), [&] { msg = stop_message([&] { chan::read_c0(*p); }); });
        EXPECT_EQ(msg, c.msg) << c.what;
    }
}

TEST(ReadC0, IonsWhereTheWallsForbidThemAreRefused) {
    // One ion in the example's cell: filter radius 3.5 for |z| < 5, lips of
    // radius 5 up to the membrane at |z| = 10, a bath of radius about 51 out
    // to |z| of about 112. Na has radius 1, Ox a hard window -5..5.
    struct Case {
        const char* what;
        int s;
        const char* position;
        const char* msg;  // empty: accepted
    };
    const Case cases[] = {
        {"Na in the filter wall", 3, "3.0 0 0",
         "conf/c0: ion 1 of species 3 (Na) at x = 3, y = 0, z = 0 lies inside a wall or outside the cell"},
        {"Na in the membrane", 3, "0 20 7",
         "conf/c0: ion 1 of species 3 (Na) at x = 0, y = 20, z = 7 lies inside a wall or outside the cell"},
        {"Na beyond the cell radius", 3, "60 0 -50",
         "conf/c0: ion 1 of species 3 (Na) at x = 60, y = 0, z = -50 lies inside a wall or outside the cell"},
        {"Na beyond the end of the cell", 3, "0 0 200",
         "conf/c0: ion 1 of species 3 (Na) at x = 0, y = 0, z = 200 lies inside a wall or outside the cell"},
        {"Ox outside its window", 1, "0 0 5.5",
         "conf/c0: ion 1 of species 1 (Ox) at x = 0, y = 0, z = 5.5 lies inside a wall or outside the cell"},
        {"Na at contact with the filter wall", 3, "2.5 0 0", ""},
        {"Na in the bath", 3, "0 30 -50", ""},
        {"Ox on the edge of its window", 1, "0 0 5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        dir.make_workdir();
        chan::StatePtr p = chan::make_state();
        chan::InputLocals loc;
        testsupport::example_channel(*p, loc);
        std::vector<std::pair<int, double>> species = {{0, 2.78}, {0, 3.62}, {0, 2.0}, {0, 1.98}};
        species[static_cast<std::size_t>(c.s - 1)].first = 1;
        std::string t = c0_text(4, species);
        const std::string at = "1e-3 " + std::to_string(c.s) + "e-3 0\n";
        t.replace(t.find(at), at.size(), std::string(c.position) + "\n");
        write_file(dir.path() + "/conf/c0", t);
        std::string msg;
        testsupport::in_dir(dir.path(), [&] { msg = stop_message([&] { chan::read_c0(*p); }); });
        EXPECT_EQ(msg, *c.msg ? c.msg : "(no stop)");
    }
}

TEST(ReadC0, ShortFileIsAnInputFailure) {
    testsupport::TempDir dir;
    dir.make_workdir();
    chan::StatePtr p = chan::make_state();
    chan::InputLocals loc;
    testsupport::example_channel(*p, loc);
    std::string t = c0_text(4, {{2, 2.78}, {1, 3.62}, {1, 2.0}, {1, 1.98}});
    write_file(dir.path() + "/conf/c0", t.substr(0, t.size() - 8));
    bool failed = false;
    testsupport::in_dir(dir.path(), [&] {
        try {
            chan::read_c0(*p);
        } catch (const textio::IoError& e) {
            failed = true;
            EXPECT_EQ(e.unit, 25);
            EXPECT_EQ(e.file, "conf/c0");
        }
    });
    EXPECT_TRUE(failed);
}

// ---------------------------------------------------------------- region lists

TEST(RegionLists, StrictBoundsListOrderAndNoStructuralList) {
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    chan::InputLocals loc;
    testsupport::example_channel(st, loc);
    auto& c = st.conf;
    // zcen 2.5, zl(1) 5, zl(2) 10: regions (-2.5,2.5), (-5,5), (-10,10).
    const double zs[] = {-2.5, 0.0, 5.0, 10.0, -9.99, 2.4};
    c.N(1) = 1;
    c.N(2) = 6;
    c.N(3) = 0;
    c.N(4) = 0;
    c.islot(1, 1) = 1;
    c.z(1) = 0.0;
    for (int j = 1; j <= 6; ++j) {
        c.islot(2, j) = 400 + 7 - j;  // listed from the top slot down
        c.z(400 + 7 - j) = zs[j - 1];
    }
    for (int k = 1; k <= 4; ++k)
        for (int s = 1; s <= 4; ++s) st.accu.ninreg(k, s) = 99;
    chan::clear_region_counts(st);
    for (int k = 1; k <= 4; ++k)
        for (int s = 1; s <= 4; ++s) EXPECT_EQ(st.accu.ninreg(k, s), 0);
    chan::fill_region_lists(st);

    // list positions inside each region, in list order
    const std::vector<int> inside[3] = {{2, 6}, {1, 2, 6}, {1, 2, 3, 5, 6}};
    for (int k = 1; k <= 3; ++k) {
        ASSERT_EQ(st.accu.ninreg(k, 2), static_cast<int>(inside[k - 1].size())) << k;
        for (std::size_t m = 0; m < inside[k - 1].size(); ++m)
            EXPECT_EQ(st.accu.lstreg(k, 2, static_cast<int>(m) + 1), c.islot(2, inside[k - 1][m])) << k;
        EXPECT_EQ(st.accu.ninreg(k, 1), 0);
    }
    EXPECT_EQ(st.accu.ninreg(4, 2), 0);
}

}  // namespace
