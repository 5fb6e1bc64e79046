/*
 * Checks textio::InFile on temporary files: each test writes text, opens it under a unit number
 * and reads typed items (int32, double, fixed-width Text, bool) in order. A read takes items
 * across line ends until all are filled, then drops the rest of its last line, so the order of
 * read and skip calls decides where each value comes from. Errors arrive as IoError, checked by
 * unit, what or line(). The ReaderFast tests check that plain numbers, read by a shorter path,
 * give the values and diagnostics of the general rules.
 */
#include "textio/reader.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "support/tmpdir.hpp"

namespace {

// The std::ofstream temporary closes the file at the end of the statement, before InFile opens the
// returned path.
std::string write_file(const testsupport::TempDir& d, const std::string& name, const std::string& text) {
    std::string p = d.path() + "/" + name;
    std::ofstream(p) << text;
    return p;
}

}  // namespace

TEST(Reader, RecordsCommasCommentsAndLines) {
    testsupport::TempDir d;
    std::string p = write_file(d, "a.dat",
                               "header line\n"
                               "  3, 4.5  comment here\n"
                               " 1.0d0\n"
                               "   2.5e-1 ' it''s ' T\n"
                               "7 8\n"
                               "9\n"
                               "Na  .FALSE.   xyz\n");
    textio::InFile f(21, p);
    f.skip();
    std::int32_t n = 0;
    double a = 0, b = 0, c = 0;
    // After 3 and 4.5 the read is done, so 'comment here' is dropped with the rest of the line.
    f.read(n, a);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(a, 4.5);
    // The quoted ' it''s ' holds a doubled quote that reads as one, and Text<4> keeps its first
    // four characters, " it'"; the T after it reads as true.
    textio::Text<4> t{};
    bool l = false;
    f.read(b, c, t, l);  // runs over two lines
    EXPECT_EQ(b, 1.0);
    EXPECT_EQ(c, 0.25);
    EXPECT_EQ(std::string(t.c, 4), " it'");
    EXPECT_TRUE(l);
    std::int32_t i = 0, j = 0;
    f.read(i);  // the rest of "7 8" is ignored
    f.read(j);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(j, 9);
    textio::Text<2> nm{};
    // An unquoted word fills Text<2> as is, .FALSE. with its dots reads as false, and xyz goes
    // with the rest of the line.
    f.read(nm, l);
    EXPECT_EQ(std::string(nm.c, 2), "Na");
    EXPECT_FALSE(l);
}

TEST(Reader, NullsRepeatsAndSlash) {
    testsupport::TempDir d;
    std::string p = write_file(d, "b.dat", "1,,3\n2*5.0 1\n4 / 9 9\n3*\n");
    textio::InFile f(22, p);
    // Targets start at -1 so a null value, which leaves its target unchanged, shows as -1; the
    // empty field between the two commas is one.
    std::int32_t a = -1, b = -1, c = -1;
    f.read(a, b, c);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, 3);
    double x = 0, y = 0;
    std::int32_t k = 0;
    f.read(x, y, k);
    EXPECT_EQ(x, 5.0);
    EXPECT_EQ(y, 5.0);
    EXPECT_EQ(k, 1);
    // The slash after 4 ends the record: v keeps -7 and the two 9s are never read.
    std::int32_t u = 0, v = -7;
    f.read(u, v);
    EXPECT_EQ(u, 4);
    EXPECT_EQ(v, -7);
    // A repeat count with no value, 3*, is three nulls, so the targets keep 1, 2 and 3.
    double p1 = 1, p2 = 2, p3 = 3;
    f.read(p1, p2, p3);
    EXPECT_EQ(p1, 1);
    EXPECT_EQ(p3, 3);
}

TEST(Reader, Failures) {
    testsupport::TempDir d;
    struct Case {
        const char* text;
        const char* expect;  // part of the diagnostic
    };
    // Every case reads two integers: a word, a real and a value past int32 are refused, and an
    // empty file or one holding a single value ends too soon.
    const Case cases[] = {
        {"x1\n", "bad integer \"x1\""},
        {"1.5\n", "bad integer \"1.5\""},
        {"99999999999\n", "out of range"},
        {"", "end of file"},
        {"3\n", "end of file"},
    };
    for (const Case& c : cases) {
        std::string p = write_file(d, "c.dat", c.text);
        textio::InFile f(23, p);
        std::int32_t a = 0, b = 0;
        try {
            f.read(a, b);
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.unit, 23);
            // Only the cause and the file path are fixed, matched as substrings of line().
            EXPECT_NE(e.line().find(c.expect), std::string::npos) << e.line();
            EXPECT_NE(e.line().find(p), std::string::npos) << e.line();
        }
    }
    // In r.dat a real read fails on abc at once; after Text<3> takes abc, the next real, 1e999, is
    // out of range.
    std::string p = write_file(d, "r.dat", "abc 1e999 .x\n");
    {
        textio::InFile f(24, p);
        double x;
        EXPECT_THROW(f.read(x), textio::IoError);
    }
    {
        textio::InFile f(24, p);
        textio::Text<3> t;
        double x;
        try {
            f.read(t, x);
            ADD_FAILURE();
        } catch (const textio::IoError& e) {
            EXPECT_NE(e.line().find("out of range"), std::string::npos) << e.line();
        }
    }
    {
        textio::InFile f(24, p);
        textio::Text<3> t;
        double x;
        bool l;
        // In l.dat abc and 1 read, so the throw comes from .x, which does not read as a logical.
        std::string q = write_file(d, "l.dat", "abc 1 .x\n");
        textio::InFile g(25, q);
        EXPECT_THROW(g.read(t, x, l), textio::IoError);
    }
    // A failed open throws from the constructor, before any read, with the unit, the path and the
    // system's reason after "cannot open the file".
    try {
        textio::InFile f(26, d.path() + "/missing.dat");
        ADD_FAILURE();
    } catch (const textio::IoError& e) {
        EXPECT_EQ(e.line(), "channel: unit 26, file " + d.path() +
                                "/missing.dat: cannot open the file: No such file or directory");
    }
    try {
        textio::InFile f(26, d.path());
        ADD_FAILURE();
    } catch (const textio::IoError& e) {
        EXPECT_EQ(e.line(), "channel: unit 26, file " + d.path() + ": cannot open the file: not a regular file");
    }
}

TEST(Reader, ByteOrderMarkAtTheStartIsReadPast) {
    // A file that begins with the UTF-8 byte-order mark reads as without it:
    // values on its first line (plain, quoted, after a comma, the fast and
    // the general paths), a first line that is skipped, a mark alone on the
    // first line. The line numbers stay those of the file. Anywhere else the
    // mark is no blank: a value that begins with it is refused.
    const std::string bom = "\xEF\xBB\xBF";
    const struct {
        std::string text;
        const char* what;  // the diagnostic, or "" when a read of 3, 0.5, 'Na' from the values gives them
        int skips;         // lines skipped before the read
    } cases[] = {
        {bom + "3 0.5 Na\n", "", 0},
        {bom + "3,0.5,'Na'\n", "", 0},
        {bom + "+3 5d-1 Na\n", "", 0},
        {bom + ",0.5 Na\n", "", 0},  // a null value: the integer keeps 3
        {bom + "header\n3 0.5 Na\n", "", 1},
        {bom + "\n3 0.5 Na\n", "", 1},
        {bom, "end of file after line 1 while reading item 1", 0},
        {"\n" + bom + "3 0.5 Na\n", "line 2: bad integer \"???3\" for item 1", 1},
        {"3 " + bom + "0.5 Na\n", "line 1: bad real number \"???0.5\" for item 2", 0},
        {bom + bom + "3 0.5 Na\n", "line 1: bad integer \"???3\" for item 1", 0},
    };
    testsupport::TempDir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        textio::InFile f(46, write_file(d, "m.dat", c.text));
        for (int k = 0; k < c.skips; ++k) f.skip();
        // n starts at 3 so the case ',0.5 Na', whose null value leaves n as it was, passes the
        // same checks as the rest.
        std::int32_t n = 3;
        double x = 0.0;
        textio::Text<2> t{};
        try {
            f.read(n, x, t);
            EXPECT_STREQ(c.what, "");
            EXPECT_EQ(n, 3);
            EXPECT_EQ(x, 0.5);
            EXPECT_EQ(std::string(t.c, 2), "Na");
            EXPECT_EQ(f.line_number(), c.skips + 1);
        } catch (const textio::IoError& e) {
            EXPECT_EQ(e.what, c.what);
        }
    }
}

TEST(Reader, LinesAfterTheLastRecord) {
    // A table of one record (1.5, or T for flags), then the lines that
    // follow it: the first one a read of one more record would take, or 0.
    using R = textio::InFile::Record;
    // next_record_line looks past the table for the first line another record of that kind would
    // take: for numbers, blank lines, words, quoted text and e5 are passed over, but a sign, a
    // leading dot, a quoted number, a comma, a slash or a repeat starts one.
    const struct {
        R kind;
        const char* rest;
        long line;
    } cases[] = {
        {R::numbers, "", 0},
        {R::numbers, "\n  \t\nend\n--- end of table ---\nend 7\n'end of table'\n e5\nT\n", 0},
        {R::numbers, "end\n\t 0.5\n", 3},
        {R::numbers, "-2\n", 2},
        {R::numbers, "+.5e3 comment\n", 2},
        {R::numbers, "1d0\n", 2},
        {R::numbers, "1.5-3\n", 2},
        {R::numbers, "'7.5'\n", 2},
        {R::numbers, " , 2\n", 2},
        {R::numbers, "/\n", 2},
        {R::numbers, "3*\n", 2},
        {R::numbers, "2*0.5\n", 2},
        {R::flags, "end\n\n", 0},
        {R::flags, "\n.false.\n", 3},
        {R::flags, "t\n", 2},
        {R::flags, "The end\n", 2},  // read as a logical: true
        {R::flags, "0\n", 2},
    };
    testsupport::TempDir d;
    for (const auto& c : cases) {
        const bool flags = c.kind == R::flags;
        SCOPED_TRACE(std::string(flags ? "flags: " : "numbers: ") + c.rest);
        textio::InFile f(45, write_file(d, "t.dat", std::string(flags ? "T\n" : "1.5\n") + c.rest));
        double x = 0.0;
        bool l = false;
        if (flags)
            f.read(l);
        else
            f.read(x);
        EXPECT_EQ(f.next_record_line(c.kind), c.line);
    }
}

// Plain numbers are read by a short path; every value must come out as the
// general rules give it, and every malformed value must give the same
// diagnostic.
TEST(ReaderFast, RealsEqualTheirDecimalValue) {
    // Plain forms, forms that need the general rules (sign, exponent letter
    // D, signed exponent without letter, repeats, commas) and values at the
    // ends of the range.
    const char* vals[] = {"1.5",       "-0.25e-3",   ".5",      "5.",        "1E5",    "+3.0",
                          "1d3",       "2.5-1",      "0.1",     "-0.0",      "4.9e-324", "1e-320",
                          "1e-400",    "1.7976931348623157e308", "123456789012345678901234567890",
                          "0.30000000000000004441", "9007199254740993"};
    // Entries line up with vals; std::strtod of each gives the expected double, so only the D
    // exponent and the exponent without a letter are rewritten.
    const char* expect[] = {"1.5",       "-0.25e-3",   ".5",      "5.",        "1E5",    "+3.0",
                            "1e3",       "2.5e-1",     "0.1",     "-0.0",      "4.9e-324", "1e-320",
                            "1e-400",    "1.7976931348623157e308", "123456789012345678901234567890",
                            "0.30000000000000004441", "9007199254740993"};
    std::string text;
    for (const char* v : vals) text += std::string("  7 ") + v + "   tail\n";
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

TEST(ReaderFast, IntegersAndDiagnostics) {
    testsupport::TempDir d;
    // The record covers both int32 ends, leading zeros and -0, which must replace the starting 5
    // in z with 0.
    std::string p = write_file(d, "i.dat", "-2147483648 +2147483647 000000000012 -0\n1 2\n");
    textio::InFile f(42, p);
    std::int32_t a = 0, b = 0, n = 0, z = 5;
    f.read(a, b, n, z);
    EXPECT_EQ(a, -2147483647 - 1);
    EXPECT_EQ(b, 2147483647);
    EXPECT_EQ(n, 12);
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
