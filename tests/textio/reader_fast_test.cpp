// Plain numbers are read by a short path; every value must come out as the
// general rules give it, and every malformed value must give the same
// diagnostic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tmpdir.hpp"
#include "textio/reader.hpp"

namespace {

// Returns the path of a new file in the temporary directory holding text; the std::ofstream
// temporary closes the file at the end of the statement, before InFile opens it.
std::string write_file(const testsupport::TempDir& d, const std::string& name, const std::string& text) {
    std::string p = d.path() + "/" + name;
    std::ofstream(p) << text;
    return p;
}

}  // namespace

TEST(ReaderFast, RealsEqualTheirDecimalValue) {
    // Plain forms, forms that need the general rules (sign, exponent letter
    // D, signed exponent without letter, repeats, commas) and values at the
    // ends of the range.
    const char* vals[] = {"1.5",       "-0.25e-3",   ".5",      "5.",        "1E5",    "+3.0",
                          "1d3",       "2.5-1",      "0.1",     "-0.0",      "4.9e-324", "1e-320",
                          "1e-400",    "1.7976931348623157e308", "123456789012345678901234567890",
                          "0.30000000000000004441", "9007199254740993"};
    // Parallel to vals: only the forms std::strtod reads differently are rewritten, 1d3 as 1e3 and
    // 2.5-1 as 2.5e-1.
    const char* expect[] = {"1.5",       "-0.25e-3",   ".5",      "5.",        "1E5",    "+3.0",
                            "1e3",       "2.5e-1",     "0.1",     "-0.0",      "4.9e-324", "1e-320",
                            "1e-400",    "1.7976931348623157e308", "123456789012345678901234567890",
                            "0.30000000000000004441", "9007199254740993"};
    std::string text;
    // The trailing word must be dropped with the rest of the line, so that each read(i, x) starts
    // at the next 7.
    for (const char* v : vals) text += std::string("  7 ") + v + "   tail\n";
    // 3*2.25 fills a, b and c; then 1 and 2 go to i1 and i2 across the comma, and 4.5 goes to g
    // after the blank before ',4.5'.
    text += "3*2.25 1, 2 ,4.5\n";
    testsupport::TempDir d;
    std::string p = write_file(d, "n.dat", text);
    textio::InFile f(41, p);
    int k = 0;
    for (const char* e : expect) {
        std::int32_t i = 0;
        double x = 0.0;
        f.read(i, x);
        EXPECT_EQ(i, 7);
        // EXPECT_EQ asks for the exact nearest double, with no tolerance, and the signbit check is
        // needed because -0.0 == 0.0 would pass with a lost sign.
        double want = std::strtod(e, nullptr);
        EXPECT_EQ(x, want) << vals[k];
        EXPECT_EQ(std::signbit(x), std::signbit(want)) << vals[k];
        ++k;
    }
    double a = 0, b = 0, c = 0, g = 0;
    std::int32_t i1 = 0, i2 = 0;
    f.read(a, b, c, i1, i2, g);
    EXPECT_EQ(a, 2.25);
    EXPECT_EQ(c, 2.25);
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(i2, 2);
    EXPECT_EQ(g, 4.5);
}

// -0 must overwrite the initial 5 with 0; each failing case must throw IoError for unit 43 with
// the exact text, with items counted from 1 within the read.
TEST(ReaderFast, IntegersAndDiagnostics) {
    testsupport::TempDir d;
    std::string p = write_file(d, "i.dat", "-2147483648 +2147483647 000000000012 -0\n1 2\n");
    textio::InFile f(42, p);
    std::int32_t a = 0, b = 0, c = 0, z = 5;
    f.read(a, b, c, z);
    EXPECT_EQ(a, -2147483647 - 1);
    EXPECT_EQ(b, 2147483647);
    EXPECT_EQ(c, 12);
    EXPECT_EQ(z, 0);

    struct Case {
        const char* text;
        const char* what;
    };
    const Case cases[] = {
        {"1 2 1.5x\n", "line 1: bad real number \"1.5x\" for item 3"},
        {"1 2 1.5e\n", "line 1: bad real number \"1.5e\" for item 3"},
        {"1 2 .\n", "line 1: bad real number \".\" for item 3"},
        {"1 2 1e999\n", "line 1: real number \"1e999\" out of range for item 3"},
        {"1 2x 0.5\n", "line 1: bad integer \"2x\" for item 2"},
        {"1 2147483648 0.5\n", "line 1: integer \"2147483648\" out of range for item 2"},
        {"1 2\n", "end of file after line 1 while reading item 3"},
        {"1 2\n\n 0.5 x\n3 3 y\n", ""},  // continues over lines: no failure
    };
    for (const Case& c : cases) {
        std::string q = write_file(d, "e.dat", c.text);
        textio::InFile g(43, q);
        std::int32_t i = 0, j = 0;
        double x = 0.0;
        if (*c.what == '\0') {
            g.read(i, j, x);
            EXPECT_EQ(x, 0.5);
            g.read(i, j);
            EXPECT_EQ(i, 3);
            continue;
        }
        try {
            g.read(i, j, x);
            ADD_FAILURE() << c.text;
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.unit, 43);
            EXPECT_EQ(e.what, c.what) << c.text;
        }
    }
}
