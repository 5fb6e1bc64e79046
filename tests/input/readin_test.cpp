// The model part of the input stage (readin_model) on the example working
// directory: the log line by
// line, dat/chemp-eq.dat, and the tables the later stages rely on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "control/wrcf.hpp"
#include "example_input.hpp"
#include "input/readin.hpp"
#include "support/tmpdir.hpp"
#include "support/workdir.hpp"

namespace {

using inputtest::ExampleDir;
using inputtest::lines_of;

// Reports the first line that differs and then compares line counts. An ASSERT inside this helper
// returns only from the helper, so the calling test goes on.
void expect_same_lines(const std::string& got, const std::string& want) {
    const auto g = lines_of(got);
    const auto w = lines_of(want);
    for (std::size_t i = 0; i < g.size() && i < w.size(); ++i)
        ASSERT_EQ(g[i], w[i]) << "first difference at line " << i + 1;
    EXPECT_EQ(g.size(), w.size());
}

// Reads a reference file from tests/input/golden in the source tree.
std::string golden(const char* name) {
    return testsupport::read_text(std::string(CHANNEL_SOURCE_DIR) + "/tests/input/golden/" + name);
}

TEST(InputExample, LogAndChemicalPotentialFile) {
    ExampleDir dir;
    auto st = chan::make_state();
    // run performs the model input stage in a fresh copy of the example directory and returns the
    // log along with any stop or I/O error.
    auto o = dir.run(*st);
    ASSERT_FALSE(o.stopped) << o.message;
    ASSERT_FALSE(o.io_error) << o.io_file;
    expect_same_lines(o.log, golden("input-log-019.txt"));
    // chemp-eq.dat is written by the input stage and compared with a reference file line by line.
    expect_same_lines(testsupport::read_text(dir.path("dat/chemp-eq.dat")), golden("chemp-eq-019.txt"));
}

TEST(InputExample, RecordsForTheMoves) {
    ExampleDir dir;
    auto st = chan::make_state();
    auto o = dir.run(*st);
    ASSERT_FALSE(o.stopped || o.io_error);
    const auto& sp = st->spec;
    const auto& gc = st->gc;

    EXPECT_EQ(sp.nrun, 19);
    // The seed is the run number plus a fixed offset, so run 19 gives 12584229.
    EXPECT_EQ(st->const_.iseed, 19 + 12584210);
    EXPECT_EQ(std::string(st->names.crun.c, 3), "019");
    EXPECT_EQ(sp.nstr, 1);
    EXPECT_EQ(st->occ.nfree, 3);
    // 202 ions are in the configuration after input.
    EXPECT_EQ(gc.ntot, 202);

    // Salts: NaCl with one anion, CaCl2 with two.
    EXPECT_EQ(gc.isalt(1), 3);
    EXPECT_EQ(gc.isalt(2), 4);
    EXPECT_EQ(gc.nzs(1), 1);
    EXPECT_EQ(gc.nzs(2), 2);
    // Salt 2 is made of one ion of species 4 and two of species 2.
    EXPECT_EQ(gc.isg(2, 0), 4);
    EXPECT_EQ(gc.isg(2, 1), 2);
    EXPECT_EQ(gc.isg(2, 2), 2);
    // The target is the sum of the two concentrations from the example input, 0.1 and twice 0.001,
    // added in that order.
    EXPECT_EQ(gc.ctarg(2), 0.1 + 2 * 0.001);

    // Homogeneous dielectric: no boundary elements.
    EXPECT_FALSE(st->reg3.regio3);
    EXPECT_FALSE(st->reg3.regio4);
    EXPECT_TRUE(st->reg3.lhomo);
    EXPECT_FALSE(st->reg3.lpol);
    EXPECT_EQ(st->geom.zl(2), 10.0);
    EXPECT_EQ(st->geom.rl(2), 8.5);
    EXPECT_EQ(st->geom.zl(3), 7.0);
    EXPECT_EQ(st->geom.rl(3), 17.0);

    // Displacement list: 400 x Ox, then 200 each of Cl, Na, Ca.
    EXPECT_EQ(sp.ntry, 1000);
    // The displacement list places 1 to 400 on species 1, 401 to 600 on 2, 601 to 800 on 3 and 801
    // to 1000 on 4; beyond ntry the entry is 0.
    EXPECT_EQ(sp.itry(400), 1);
    EXPECT_EQ(sp.itry(401), 2);
    EXPECT_EQ(sp.itry(800), 3);
    EXPECT_EQ(sp.itry(1000), 4);
    EXPECT_EQ(sp.itry(1001), 0);

    // Selection tables: equal weights everywhere.
    EXPECT_EQ(sp.ispt(333), 2);
    EXPECT_EQ(sp.ispt(334), 3);
    EXPECT_EQ(sp.ispt(666), 3);
    EXPECT_EQ(sp.ispt(667), 4);
    EXPECT_EQ(sp.ispt(1000), 4);
    EXPECT_EQ(sp.isat(500), 1);
    EXPECT_EQ(sp.isat(501), 2);
    for (int s = 2; s <= 4; ++s) {
        // Each region gets 250 of the 1000 entries; entries 751 to 1000 belong to region 4.
        EXPECT_EQ(sp.iregt(s, 250), 1);
        EXPECT_EQ(sp.iregt(s, 251), 2);
        EXPECT_EQ(sp.iregt(s, 751), 4);
        EXPECT_EQ(sp.iregt(s, 1000), 4);
        EXPECT_EQ(gc.preg(4, s), 0.25);
    }
    EXPECT_EQ(gc.pion(2), 1.0 / 3.0);
    EXPECT_EQ(gc.psalt(2), 0.5);

    // Pair tables and scaled charges.
    EXPECT_EQ(sp.dd(2, 3), (3.62 + 2.00) * 0.5);
    EXPECT_EQ(sp.dd2(3, 2), sp.dd(2, 3) * sp.dd(2, 3));
    // Charges are scaled by qstar, so species 4 has charge 2 and species 1 has -0.5.
    EXPECT_EQ(sp.qs(4), sp.qstar * 2.0);
    EXPECT_EQ(sp.qs(1), sp.qstar * -0.5);

    // Bulk slab between 30 % of the bath depth from either end.
    const double w = (st->geom.zl(4) - st->geom.zl(2)) * static_cast<double>(0.3f);
    EXPECT_EQ(st->bulk.zbk1, 10.0 + w);
    EXPECT_EQ(st->bulk.zbk2, st->geom.zl(4) - w);
    EXPECT_EQ(st->bulk.rbk, 2.0 * st->geom.rl(5) / 3.0);

    // Structural species have no regions.
    EXPECT_EQ(st->accu.zga2(1, 1), 0.0);
    EXPECT_EQ(gc.vgci(1, 1), 0.0);
}

TEST(InputExample, ByteOrderMarksBeforeEveryInputFileAreReadPast) {
    // The dielectric example started from conf/c0 with its chemical
    // potentials from in/in-chempots.dat, so that every kind of input file is
    // read; once as it is, once with a UTF-8 byte-order mark at the start of
    // every file.
    namespace fs = std::filesystem;
    // Two copies of the polarisable example; only marked gets the byte-order marks.
    testsupport::Workdir plain("channel-polar");
    testsupport::Workdir marked("channel-polar");
    {
        chan::StatePtr st = testsupport::example_after_input(plain);
        testsupport::in_dir(plain.path(), [&] { chan::wrcf(*st, 0); });
        // The same conf/c0, written after a plain input run, goes into both copies so they start
        // from identical positions.
        fs::copy_file(plain.path("conf/c.019"), plain.path("conf/c0"));
        fs::copy_file(plain.path("conf/c.019"), marked.path("conf/c0"));
    }
    int files = 0;
    for (testsupport::Workdir* wd : {&plain, &marked}) {
        // lrest makes the run read conf/c0; lchem makes it read in/in-chempots.dat.
        wd->edit("in/in-simulation.dat", "   F              lrest", "   T              lrest");
        wd->edit("in/in-simulation.dat", "   F              lchem", "   T              lchem");
    }
    for (const char* sub : {"in", "dat", "conf"})
        for (const auto& e : fs::directory_iterator(marked.path(sub))) {
            // In conf/ only c0 is read, so only c0 gets a mark; every file in in/ and dat/ gets
            // one.
            if (e.path().filename() != "c0" && std::string(sub) == "conf") continue;
            const std::string text = testsupport::read_text(e.path().string());
            std::ofstream(e.path()) << "\xEF\xBB\xBF" << text;
            ++files;
        }
    // 4 files in in/, 7 in dat/ and conf/c0: 12 in all.
    EXPECT_EQ(files, 4 + 7 + 1);
    chan::StatePtr a = chan::make_state();
    chan::StatePtr b = chan::make_state();
    const auto oa = plain.readin(*a);
    const auto ob = marked.readin(*b);
    ASSERT_FALSE(oa.stopped || oa.io_error) << oa.message << oa.io_line;
    ASSERT_FALSE(ob.stopped || ob.io_error) << ob.message << ob.io_line;
    // With the marks skipped, both runs must log the same lines and produce identical charges, ion
    // counts, positions in every slot and chemp-eq.dat.
    expect_same_lines(ob.log, oa.log);
    EXPECT_EQ(b->patch.npatch, 600);
    for (int e = 1; e <= b->patch.npatch; ++e) ASSERT_EQ(b->patch.sig(e), a->patch.sig(e)) << e;
    EXPECT_EQ(b->gc.ntot, a->gc.ntot);
    for (int p = 1; p <= chan::kMaxSlot; ++p) ASSERT_EQ(b->conf.x(p), a->conf.x(p)) << p;
    EXPECT_EQ(testsupport::read_text(marked.path("dat/chemp-eq.dat")),
              testsupport::read_text(plain.path("dat/chemp-eq.dat")));
}

TEST(InputExample, RunTags) {
    const struct {
        int n;
        const char* tag;
    } cases[] = {{6, "006"}, {19, "019"}, {26, "026"}, {99, "099"}, {100, "100"}, {999, "999"}, {1000, ":00"}, {1105, ";05"}};
    // Below 1000 the tag is the three-digit run number with leading zeros. Above that, the
    // hundreds digit is taken as '0' plus the count of hundreds: 1000 gives ':' + "00", and 1105
    // gives ';' + "05".
    for (const auto& c : cases) {
        chan::Text<3> t{};
        chan::run_tag(c.n, t);
        EXPECT_EQ(std::string(t.c, 3), c.tag) << c.n;
    }
}

}  // namespace
