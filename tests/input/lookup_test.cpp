/*
 * Tests chan::lookup, which reads the boundary-element tables under dat/, checks them, and
 * computes ion distances and the first induced charges. The helpers build a seven-element fixture
 * that the tests edit one file at a time. tables() makes a matrix and its LU factors, element()
 * gives each element's geometry, and files() renders the seven table files as text. write() puts
 * those files into a temporary dat/ directory, and configuration() places four ions. The tests
 * that read tables run lookup through in_dir so that its relative dat/ paths resolve in that
 * directory. They then compare what lookup stored, stopped with or threw against values derived
 * from the same helpers.
 */
#include "input/lookup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "control/wrcf.hpp"
#include "model/induced.hpp"
#include "model/lu.hpp"
#include "model/store.hpp"
#include "support/energy_fixture.hpp"
#include "support/invariants.hpp"
#include "support/stop.hpp"
#include "support/text.hpp"
#include "support/tmpdir.hpp"
#include "support/workdir.hpp"
#include "textio/io.hpp"

namespace {

using chan::State;
using testsupport::Total;

// Number of boundary elements in the fixture; every table file gets one row per element, and
// amx.dat gets kN rows of kN entries.
constexpr int kN = 7;

// Seventeen significant digits make each double read back bit for bit, so the reading tests can
// compare with EXPECT_EQ rather than a tolerance.
std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// The boundary-element matrix of the fixture and its factors.
struct Tables {
    // a keeps the unfactored matrix for checking the solved charges; lu is a copy factored in
    // place, and only lu is written to amx.dat.
    std::vector<double> a, lu;
    // Pivot rows from ludcmp, written to indx.dat in the form ludcmp returns them.
    std::vector<chan::i32> indx;
};

Tables tables() {
    Tables t;
    t.a.resize(kN * kN);
    for (int i = 0; i < kN; ++i)
        for (int j = 0; j < kN; ++j) t.a[i * kN + j] = (i == j ? 1.5 : 0.0) + 0.4 * std::sin(2.0 + 5 * i + 3 * j);
    // Factor a copy so that a stays available for the residual check in the first test.
    t.lu = t.a;
    t.indx.resize(kN);
    double d;
    // The value ludcmp returns in d is not used by any test.
    chan::ludcmp(t.lu.data(), kN, kN, t.indx.data(), d);
    return t;
}

// Element e (1-based) of the fixture.
void element(int e, double* c, double* n, double& area, bool& flag, double& deps) {
    // Element e sits at angle 1.1e on a cylinder of radius 6, with z running from -4 for e = 1 to
    // 8 for e = 7, and its normal points radially outward with unit length.
    double phi = 1.1 * e;
    c[0] = 6.0 * std::cos(phi);
    c[1] = 6.0 * std::sin(phi);
    c[2] = -6.0 + 2.0 * e;
    n[0] = std::cos(phi);
    n[1] = std::sin(phi);
    n[2] = 0.0;
    area = 3.0 + 0.25 * e;
    // Only elements 3 and 6 are flagged, so a run without a zone-3 region stops first on element
    // 3.
    flag = e % 3 == 0;
    deps = 0.5 + 0.1 * e;
}

using Files = std::map<std::string, std::string>;

// Keys are file names under dat/; each value is the full text of that file.
Files files(const Tables& t) {
    Files f;
    std::string amx = std::to_string(kN) + "\n i j aa(i,j)\n";
    for (int i = 1; i <= kN; ++i) {
        for (int j = 1; j <= kN; ++j)
            amx += std::to_string(i) + " " + std::to_string(j) + " " + num(t.lu[(i - 1) * kN + (j - 1)]) + "\n";
        amx += " end of row\n";
    }
    f["amx.dat"] = amx;
    // operator[] creates each entry empty on first use, so every file can be built by appending.
    for (int i = 0; i < kN; ++i) f["indx.dat"] += std::to_string(t.indx[i]) + "\n";
    for (int e = 1; e <= kN; ++e) {
        double c[3], n[3], area, deps;
        bool flag;
        element(e, c, n, area, flag, deps);
        f["centers.dat"] += num(c[0]) + " " + num(c[1]) + " " + num(c[2]) + "\n";
        f["normal.dat"] += num(n[0]) + " " + num(n[1]) + " " + num(n[2]) + "\n";
        f["area.dat"] += num(area) + "\n";
        f["3regio.dat"] += flag ? "T\n" : "F\n";
        f["deps.dat"] += num(deps) + "\n";
    }
    return f;
}

void write(const testsupport::TempDir& d, const Files& f) {
    std::filesystem::create_directories(d.path() + "/dat");
    // Each ofstream is a temporary that is flushed and closed at the end of its statement, before
    // lookup reads the file.
    for (const auto& [name, text] : f) std::ofstream(d.path() + "/dat/" + name) << text;
}

// Four ions: two anions, one of them within its Born radius (2) of the
// flagged element 3, a +1 and a +2 cation.
chan::StatePtr configuration(bool lpol, bool regio3) {
    // Builds a state with the fixture's species, sets the dielectric flags, and inserts the ions
    // one at a time as the moves would.
    chan::StatePtr p = chan::make_state();
    State& st = *p;
    efx::fill_species(st);
    st.reg3.lpol = lpol;
    // lhomo is always the opposite of lpol here, so a polarisable run is never also homogeneous.
    st.reg3.lhomo = !lpol;
    st.reg3.regio3 = regio3;
    double c[3], n[3], area, deps;
    bool flag;
    // The second anion is placed 1.2 in x from the centre of element 3, which is closer than the
    // Born radius of 2.
    element(3, c, n, area, flag, deps);
    const struct {
        int s;
        double x, y, z, e;
    } ions[] = {{1, 0.0, 0.0, 0.0, 70.0}, {1, c[0] - 1.2, c[1], c[2], 40.0}, {2, 0.0, 2.5, 1.0, 60.0}, {3, 0.0, -2.5, -1.0, 55.0}};
    for (const auto& a : ions) {
        // N(s) is incremented first, so j is the new 1-based index of the ion within its species.
        int j = ++st.conf.N(a.s);
        int slot = chan::home_slot(a.s, j);
        // islot and ipos link species index and slot in both directions; both are set because
        // lookup walks the list by species.
        st.conf.islot(a.s, j) = slot;
        st.conf.ipos(slot) = j;
        st.conf.x(slot) = a.x;
        st.conf.y(slot) = a.y;
        st.conf.z(slot) = a.z;
        st.spec.epsi(slot) = a.e;
        // ntot counts every ion inserted, four in all.
        ++st.gc.ntot;
    }
    return p;
}

}  // namespace

TEST(Lookup, ReadsTheTablesAndSolvesForTheFirstCharges) {
    Tables t = tables();
    testsupport::TempDir d;
    write(d, files(t));
    chan::StatePtr p = configuration(true, true);
    State& st = *p;
    // Capture collects the printed lines so that the exact log text can be compared.
    textio::Capture cap;
    testsupport::in_dir(d.path(), [&] { chan::lookup(st); });
    EXPECT_EQ(cap.text(), "  I am reading in A (aold), LU decomposed A (aa), and indx \n  stuff read in\n");

    const auto& pt = st.patch;
    // ASSERT because the loops below index up to kN and would read past the data if fewer elements
    // were stored.
    ASSERT_EQ(pt.npatch, kN);
    EXPECT_EQ(pt.aa.n, kN);
    for (int i = 1; i <= kN; ++i) {
        EXPECT_EQ(pt.indx(i), t.indx[i - 1]);
        // Exact equality relies on num() writing round-trip digits.
        for (int j = 1; j <= kN; ++j) EXPECT_EQ(pt.aa.at(i, j), t.lu[(i - 1) * kN + (j - 1)]) << i << " " << j;
        double c[3], n[3], area, deps;
        bool flag;
        element(i, c, n, area, flag, deps);
        EXPECT_EQ(pt.xc(i), c[0]);
        EXPECT_EQ(pt.zc(i), c[2]);
        EXPECT_EQ(pt.yn(i), n[1]);
        EXPECT_EQ(pt.area(i), area);
        EXPECT_EQ(st.reg3.l3reg(i), flag);
        EXPECT_EQ(pt.deps(i), deps);
    }
    // The charges solve the unfactored system for the right-hand side of
    // the configuration; the ion next to element 3 is excluded from it.
    Total tot = testsupport::total(st, testsupport::listed(st));
    for (int i = 1; i <= kN; ++i) {
        // rhs is compared with the independent sum over all listed ions from testsupport::total,
        // element by element.
        EXPECT_NEAR(pt.rhs(i), tot.rhs[i - 1], 1e-14);
        double r = 0.0;
        // Multiplies the unfactored a by sig; this matches rhs only if lookup solved with the LU
        // factors and the pivot rows correctly.
        for (int j = 1; j <= kN; ++j) r += t.a[(i - 1) * kN + (j - 1)] * pt.sig(j);
        EXPECT_NEAR(r, pt.rhs(i), 1e-14);
    }
    // The test expects slot 2, the anion beside flagged element 3, to be marked excluded from that
    // element.
    EXPECT_TRUE(pt.lpi(2, 3));
    int excluded = 0;
    // Counts the exclusion marks over the four slots the test uses for the ions against all seven
    // elements; exactly one mark is expected.
    for (int q : {1, 2, 401, 801})
        for (int e = 1; e <= kN; ++e) excluded += pt.lpi(q, e);
    EXPECT_EQ(excluded, 1);
    EXPECT_EQ(st.conf.rij(1, 401), st.conf.rij(401, 1));
    // The test takes slots 401 and 801 as the two cations, at (0, 2.5, 1) and (0, -2.5, -1): dy =
    // 5 and dz = 2, giving sqrt(25 + 4).
    EXPECT_EQ(st.conf.rij(401, 801), std::sqrt(25.0 + 4.0));
}

// With lpol and regio3 both false, lookup must neither open any table file nor print anything, yet
// it still fills the distance table.
TEST(Lookup, WithoutInducedChargesOnlyDistances) {
    testsupport::TempDir d;  // no dat/ directory at all
    chan::StatePtr p = configuration(false, false);
    State& st = *p;
    textio::Capture cap;
    testsupport::in_dir(d.path(), [&] { chan::lookup(st); });
    EXPECT_EQ(cap.text(), "");
    EXPECT_EQ(st.patch.npatch, 0);
    EXPECT_EQ(st.conf.rij(401, 801), std::sqrt(25.0 + 4.0));
    // An ion's distance to itself is zero.
    EXPECT_EQ(st.conf.rij(1, 1), 0.0);
}

// Each case breaks one fixture file and names the expected failure. A nonzero unit means an I/O
// error, and the test expects one unit per file: amx.dat 41, indx.dat 42, centers.dat 43,
// normal.dat 44, area.dat 45, 3regio.dat 46 and deps.dat 47. A zero unit means a stop whose
// message must match in full.
TEST(Lookup, BadTables) {
    Tables t = tables();
    struct Case {
        const char* file;
        std::function<void(std::string&)> edit;
        bool regio3;
        int unit;          // I/O failure of this unit, or 0 for a stop
        const char* what;  // part of the diagnostic, or the stop message
    };
    auto cut = [](int lines) {
        return [lines](std::string& s) {
            std::size_t pos = 0;
            for (int i = 0; i < lines; ++i) pos = s.find('\n', pos) + 1;
            s.resize(pos);
        };
    };
    // Replaces the text of 1-based line line and keeps its newline; replace_line(5, ...) in
    // amx.dat changes the entry for row 1, column 3.
    auto replace_line = [](int line, std::string text) {
        return [line, text](std::string& s) {
            std::size_t b = 0;
            for (int i = 1; i < line; ++i) b = s.find('\n', b) + 1;
            s.replace(b, s.find('\n', b) - b, text);
        };
    };
    auto append = [](std::string text) { return [text](std::string& s) { s += text; }; };
    const Case cases[] = {
        {"amx.dat", cut(20), true, 41, "end of file"},
        {"amx.dat", replace_line(5, "1 3 0.5x"), true, 41, "line 5: bad real number \"0.5x\""},
        {"indx.dat", cut(6), true, 42, "end of file"},
        {"centers.dat", replace_line(2, "1.0 , y 2"), true, 43, "line 2: bad real number \"y\""},
        {"normal.dat", cut(3), true, 44, "end of file"},
        {"area.dat", nullptr, true, 45, "cannot open the file"},
        {"3regio.dat", replace_line(4, "maybe"), true, 46, "line 4: bad logical"},
        {"deps.dat", cut(0), true, 47, "end of file"},
        {"amx.dat", replace_line(1, "2001"), true, 0, "lookup: 2001 boundary elements in dat/amx.dat, allowed 1 to 2000"},
        {"amx.dat", replace_line(1, "-1"), true, 0, "lookup: -1 boundary elements in dat/amx.dat, allowed 1 to 2000"},
        {"indx.dat", replace_line(4, "0"), true, 0, "lookup: row 4 of dat/indx.dat holds 0, allowed 1 to 7"},
        {"indx.dat", replace_line(7, "8"), true, 0, "lookup: row 7 of dat/indx.dat holds 8, allowed 1 to 7"},
        {"3regio.dat", nullptr, false, 0, "lookup: element 3 is flagged in dat/3regio.dat, but there is no dielectric zone 3"},
        {"amx.dat", replace_line(1, "0"), true, 0,
         "lookup: dat/amx.dat holds 0 boundary elements, but the permittivities make a dielectric boundary"},
        {"amx.dat", append("8 1 0.25\n"), true, 0,
         "lookup: dat/amx.dat holds data on line 59, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        {"indx.dat", append("\n  \n7\n"), true, 0,
         "lookup: dat/indx.dat holds data on line 10, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        {"centers.dat", append("1 2 3\n"), true, 0,
         "lookup: dat/centers.dat holds data on line 8, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        {"deps.dat", append("0.5\n"), true, 0,
         "lookup: dat/deps.dat holds data on line 8, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        // After the elements, a closing word is fine, but not data after it.
        {"area.dat", append("end\n0.5\n"), true, 0,
         "lookup: dat/area.dat holds data on line 9, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        {"3regio.dat", append("end\n.T.\n"), true, 0,
         "lookup: dat/3regio.dat holds data on line 9, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        {"3regio.dat", append("0\n"), true, 0,
         "lookup: dat/3regio.dat holds data on line 8, after the lines of the 7 boundary elements that dat/amx.dat "
         "counts"},
        // Areas at or below 0; normals longer than 1 + 1e-3, shorter than
        // 0.5 or not finite.
        {"area.dat", replace_line(3, "0"), true, 0, "lookup: area(3) = 0 in dat/area.dat is not above 0"},
        {"area.dat", replace_line(7, "-2"), true, 0, "lookup: area(7) = -2 in dat/area.dat is not above 0"},
        {"area.dat", replace_line(1, "-0.0"), true, 0, "lookup: area(1) = -0 in dat/area.dat is not above 0"},
        {"normal.dat", replace_line(2, "0 0 0"), true, 0,
         "lookup: normal(2) = (0, 0, 0) in dat/normal.dat has length 0, below 0.5: the element would be curved "
         "beyond a hemisphere"},
        {"normal.dat", replace_line(1, "0 -0.49 0"), true, 0,
         "lookup: normal(1) = (0, -0.49, 0) in dat/normal.dat has length 0.49, below 0.5: the element would be "
         "curved beyond a hemisphere"},
        {"normal.dat", replace_line(4, "3 4 0"), true, 0,
         "lookup: normal(4) = (3, 4, 0) in dat/normal.dat has length 5, above 1.001: no average of unit normals is "
         "longer than 1"},
        {"normal.dat", replace_line(7, "0 0 1.0011"), true, 0,
         "lookup: normal(7) = (0, 0, 1.0011) in dat/normal.dat has length 1.0011, above 1.001: no average of unit "
         "normals is longer than 1"},
        // Components whose squares overflow or underflow: the message gives
        // the true length; only one beyond the largest real is not finite.
        {"normal.dat", replace_line(3, "1e200 0 0"), true, 0,
         "lookup: normal(3) = (1e+200, 0, 0) in dat/normal.dat has length 1e+200, above 1.001: no average of unit "
         "normals is longer than 1"},
        {"normal.dat", replace_line(5, "0 -1e-170 0"), true, 0,
         "lookup: normal(5) = (0, -1e-170, 0) in dat/normal.dat has length 1e-170, below 0.5: the element would be "
         "curved beyond a hemisphere"},
        {"normal.dat", replace_line(6, "3e-170 0 4e-170"), true, 0,
         "lookup: normal(6) = (3e-170, 0, 4e-170) in dat/normal.dat has length 5e-170, below 0.5: the element "
         "would be curved beyond a hemisphere"},
        {"normal.dat", replace_line(3, "1.5e308 -1.5e308 0"), true, 0,
         "lookup: normal(3) = (1.5e+308, -1.5e+308, 0) in dat/normal.dat has length inf, not a finite length"},
        // Row 2 of the factors starts on line 2 + 8 + 1; its diagonal is the
        // second value.
        {"amx.dat", replace_line(12, "2 2 0.0"), true, 0,
         "lookup: pivot aa(2,2) = 0 of the LU factors in dat/amx.dat is zero"},
        // An element centred on the first ion: its source term is 0/0.
        {"centers.dat", replace_line(1, "0 0 0"), true, 0,
         "lookup: the first induced charge density sig(1) = nan is not finite"},
    };
    // Each case gets a fresh directory and fresh file texts, so no edit carries over to the next
    // case.
    for (const Case& c : cases) {
        testsupport::TempDir d;
        Files f = files(t);
        // A case with no edit and a nonzero unit deletes the file, which tests a file that cannot
        // be opened. A case with no edit and unit 0 keeps every file and differs only in regio3.
        if (c.edit)
            c.edit(f[c.file]);
        else if (c.unit != 0)
            f.erase(c.file);
        write(d, f);
        // regio3 is false only for the case that stops because element 3 is flagged with no zone
        // 3.
        chan::StatePtr p = configuration(true, c.regio3);
        textio::Capture cap;
        try {
            testsupport::in_dir(d.path(), [&] { chan::lookup(*p); });
            // Reaching this line means lookup returned normally, although every case expects a
            // throw.
            ADD_FAILURE() << c.file << " " << c.what;
        } catch (const textio::IoError& e) {
            // For an I/O error, the unit, the file and a substring of the diagnostic are checked;
            // the full text can also contain the line and the value.
            EXPECT_EQ(e.unit, c.unit) << c.what;
            EXPECT_EQ(e.file, std::string("dat/") + c.file);
            EXPECT_NE(e.what.find(c.what), std::string::npos) << e.what;
        } catch (const textio::Stop& s) {
            EXPECT_EQ(c.unit, 0) << s.message;
            EXPECT_EQ(s.message, c.what);
        }
    }
}

TEST(Lookup, BlankLinesAndClosingWordsAfterTheElementsAreFine) {
    Files f = files(tables());
    // Appends blank lines, whitespace-only lines and closing text to every file. BadTables shows
    // that data after such a closing word is rejected, but this trailing text is not.
    for (auto& [name, text] : f) text += "\n   \nend\n\t\n--- end of table ---\n";
    testsupport::TempDir d;
    write(d, f);
    chan::StatePtr p = configuration(true, true);
    textio::Capture cap;
    // stop_message returns "(no stop)" when the call finishes without stopping.
    EXPECT_EQ(testsupport::stop_message([&] { testsupport::in_dir(d.path(), [&] { chan::lookup(*p); }); }), "(no stop)");
    EXPECT_EQ(p->patch.npatch, kN);
}

TEST(Lookup, NormalsRoundedOrShortenedByCurvatureAreAccepted) {
    // Unit normals in all directions written with 6 and with 4 significant
    // digits; normals just inside 1 + 1e-3; the shorter averages of curved
    // elements (spanning 10, 15 and 18 degrees), down to 0.5. The last
    // table holds normals whose length is the bound itself as the root of
    // the sum of squares gives it, and one ulp beyond it as a scaled length
    // (std::hypot) would: they stay accepted.
    std::vector<std::string> normal_tables;
    // theta = 0.41e and phi = 2.3e give unit vectors pointing in varied directions. Printing with
    // 6 or 4 digits shortens or lengthens each vector slightly, by about 1e-4 at 4 digits.
    for (const char* format : {"%.6g %.6g %.6g\n", "%.4g %.4g %.4g\n"}) {
        std::string text;
        for (int e = 1; e <= kN; ++e) {
            const double theta = 0.41 * e, phi = 2.3 * e;
            char b[80];
            std::snprintf(b, sizeof b, format, std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi),
                          std::cos(theta));
            text += b;
        }
        normal_tables.push_back(text);
    }
    // 1.0009 and 0.9991 lie just inside the bounds; (0.6, 0.8, 0) and (0, 0.28, 0.96) are exact
    // unit vectors, e.g. 0.0784 + 0.9216 = 1.
    normal_tables.push_back("0 0 1.0009\n0 -0.9991 0\n0.6 0.8 0\n0 0 -1\n1 0 0\n0.6 0 -0.8\n0 0.28 0.96\n");
    // Shortened averages down to exactly 0.5, which shows the lower bound is inclusive; (0.59752,
    // 0, -0.79670) has length about 0.9959.
    normal_tables.push_back("0 -0.9985 0\n0.9987 0 0\n0 0 0.9971\n0.5 0 0\n0 0 -0.99589\n0.6 0.8 0\n"
                            "0.59752 0 -0.79670\n");
    normal_tables.push_back("0.001 0 1.000999500499376\n0.001 0 0.499998999999\n0.001 0.008 0.49993499577445066\n"
                            "0 0 1\n1 0 0\n0 1 0\n0 0 -1\n");
    for (const std::string& normals : normal_tables) {
        SCOPED_TRACE(normals);
        Files f = files(tables());
        // Only normal.dat is replaced; the other tables stay those of the fixture.
        f["normal.dat"] = normals;
        testsupport::TempDir d;
        write(d, f);
        chan::StatePtr p = configuration(true, true);
        textio::Capture cap;
        EXPECT_EQ(testsupport::stop_message([&] { testsupport::in_dir(d.path(), [&] { chan::lookup(*p); }); }),
                  "(no stop)");
    }
}

// Builds three ions on a line at y = 2 and calls lookup with each start kind. No table is read
// here, only the overlap check is exercised.
TEST(Lookup, OverlapStopAndContact) {
    // Two anions (contact distance 3), then the +1 cation 2.5 from the
    // second (contact 2.5). The message names the first ion in list order
    // that overlaps another, that other ion, and where the configuration
    // came from.
    using chan::StartFrom;
    struct Case {
        double gap, cation;
        StartFrom from;
        const char* msg;
    };
    // A gap equal to the contact distance (3 or 2.5) does not stop, while one just below does, so
    // the overlap test is strict. The last case overlaps at both pairs, and only the first pair is
    // reported.
    const Case cases[] = {
        {3.0, 2.5, StartFrom::c0, "(no stop)"},
        {2.9999999999, 2.5, StartFrom::c0,
         "lookup: Overlap in initial configuration: in conf/c0, ion 1 of species 1 (Cl) and ion 2 of species 1 (Cl) "
         "are 2.9999999999 A apart, closer than their contact distance 3 A"},
        {3.0, 2.4999999999, StartFrom::random,
         "lookup: Overlap in initial configuration: in the random start configuration, ion 2 of species 1 (Cl) and "
         "ion 1 of species 2 (Na) are 2.4999999999 A apart, closer than their contact distance 2.5 A"},
        {1.0, 0.5, StartFrom::c0,
         "lookup: Overlap in initial configuration: in conf/c0, ion 1 of species 1 (Cl) and ion 2 of species 1 (Cl) "
         "are 1 A apart, closer than their contact distance 3 A"},
    };
    for (const Case& c : cases) {
        chan::StatePtr p = chan::make_state();
        State& st = *p;
        efx::fill_species(st);
        testsupport::set_text(st.names.ionnam(1), "Cl");
        testsupport::set_text(st.names.ionnam(2), "Na");
        // The anions are c.gap apart and the cation is c.cation beyond the second anion; the shift
        // of -1 below moves all three together.
        const double xs[3] = {0.0, c.gap, c.gap + c.cation};
        const int sp[3] = {1, 1, 2};
        for (int i = 0; i < 3; ++i) {
            int j = ++st.conf.N(sp[i]);
            int slot = chan::home_slot(sp[i], j);
            st.conf.islot(sp[i], j) = slot;
            st.conf.x(slot) = xs[i] - 1.0;
            st.conf.y(slot) = 2.0;
        }
        // The StartFrom value picks the wording of where the configuration came from: "conf/c0" or
        // "the random start configuration".
        EXPECT_EQ(testsupport::stop_message([&] { chan::lookup(st, c.from); }), c.msg) << c.gap << " " << c.cation;
    }
}

// Exercises the overlap stop through the whole input stage, reading the start configuration from a
// file rather than building it in memory.
TEST(Lookup, OverlapInConfC0StopsTheInputStage) {
    // The example's own start configuration as conf/c0, with the second Na
    // ion moved to 1.5 A from the first (contact distance 2).
    testsupport::Workdir wd;
    {
        // The block ends before readin, so the state used to write conf/c0 is gone by then.
        chan::StatePtr st = testsupport::example_after_input(wd);
        auto& c = st->conf;
        const int p1 = c.islot(3, 1), p2 = c.islot(3, 2);
        // Na ion 2 is placed 1.5 A from Na ion 1 along x, closer than their contact distance of 2
        // A.
        c.x(p2) = c.x(p1) + 1.5;
        c.y(p2) = c.y(p1);
        c.z(p2) = c.z(p1);
        // wrcf writes conf/c.019 in the working directory, which is then copied to conf/c0.
        testsupport::in_dir(wd.path(), [&] { chan::wrcf(*st, 0); });
    }
    std::filesystem::copy_file(wd.path("conf/c.019"), wd.path("conf/c0"));
    // Setting lrest to T makes the input stage start from conf/c0 rather than generate a
    // configuration.
    wd.edit("in/in-simulation.dat", "   F              lrest", "   T              lrest");
    chan::StatePtr st = chan::make_state();
    const auto o = wd.readin(*st);
    EXPECT_EQ(o.message,
              "lookup: Overlap in initial configuration: in conf/c0, ion 1 of species 3 (Na) and ion 2 of species 3 "
              "(Na) are 1.5 A apart, closer than their contact distance 2 A");
}

TEST(Lookup, ExclusionStartsInsideTheBornRadius) {
    // At exactly the Born radius of 2 the ion still contributes; just inside it is excluded.
    for (double x : {2.0, 1.9999999}) {
        chan::StatePtr p = efx::make(efx::only(0));
        State& st = *p;
        const int k = 3;  // flagged
        // Element 3 is flagged in the fixture and is moved to the origin, so the ion at (x, 0, 0)
        // is x away from it.
        st.patch.xc(k) = st.patch.yc(k) = st.patch.zc(k) = 0.0;
        st.conf.N(1) = 1;
        st.conf.islot(1, 1) = 1;
        st.conf.x(1) = x;
        st.spec.epsi(1) = 50.0;
        // lookup_distances sets the exclusion flags and rhs without reading any table.
        chan::lookup_distances(st);
        const bool excluded = x < 2.0;
        EXPECT_EQ(st.patch.lpi(1, k), excluded) << x;
        double t = chan::source_term(st.patch, st.const_.pi, k, st.spec.qs(1), 50.0, x, 0.0, 0.0, x);
        // An excluded ion leaves rhs at 0; otherwise rhs holds the negated source term of the
        // single ion.
        EXPECT_EQ(st.patch.rhs(k), excluded ? 0.0 : -t) << x;
    }
}

// Reads the real 600-element tables of the polarisable example and checks that the stored factors,
// pivots and charges agree with the right-hand side.
TEST(Lookup, ReadsTheExampleTables) {
    chan::StatePtr p = configuration(true, false);
    State& st = *p;
    textio::Capture cap;
    testsupport::in_dir(std::string(CHANNEL_SOURCE_DIR) + "/examples/channel-polar", [&] { chan::lookup(st); });
    const auto& pt = st.patch;
    const int n = pt.npatch;
    ASSERT_EQ(n, 600);
    // The first pivot of the stored factors is exactly 1.
    EXPECT_EQ(pt.aa.at(1, 1), 1.0);
    // The factors reproduce the permuted right-hand side from the charges:
    // L (U sig) = P rhs.
    std::vector<double> y(n), b(pt.rhs.data(), pt.rhs.data() + n);
    for (int i = 1; i <= n; ++i) {
        // Swaps are applied in order i = 1..n, each with row indx(i), which turns rhs into P rhs.
        std::swap(b[i - 1], b[pt.indx(i) - 1]);
        double s = 0.0;
        // y = U sig, with U the upper triangle including the diagonal.
        for (int j = i; j <= n; ++j) s += pt.aa.at(i, j) * pt.sig(j);
        y[i - 1] = s;
    }
    double scale = 0.0;
    for (double v : b) scale = std::max(scale, std::fabs(v));
    ASSERT_GT(scale, 0.0);
    for (int i = 1; i <= n; ++i) {
        double s = y[i - 1];
        // L has an implied unit diagonal, so y(i) is taken as is and only the entries below the
        // diagonal are added.
        for (int j = 1; j < i; ++j) s += pt.aa.at(i, j) * y[j - 1];
        // The tolerance is relative to the largest entry of the permuted right-hand side, which is
        // checked above to be nonzero.
        EXPECT_NEAR(s, b[i - 1], 1e-12 * scale) << i;
    }
    Total tot = testsupport::total(st, testsupport::listed(st));
    // Every 37th element is checked against the independent sum, i.e. elements 1, 38, 75 and so on
    // up to 593.
    for (int i = 1; i <= n; i += 37) EXPECT_NEAR(pt.rhs(i), tot.rhs[i - 1], 1e-12 * scale) << i;
    EXPECT_NEAR(pt.area(1), 293.4200687413961, 0.0);
    EXPECT_EQ(pt.deps(600), 1.5555555555555556);
}
