#include "textio/format.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using textio::fmt_A;
using textio::fmt_E;
using textio::fmt_F;
using textio::fmt_I;
using textio::int12;
using textio::real24;

TEST(FreeFormat, Reals) {
    struct Case {
        double x;
        const char* text;
    };
    const double below01 = std::nextafter(0.1, 0.0);
    const double below1 = std::nextafter(1.0, 0.0);
    const double below1e15 = std::nextafter(1e15, 0.0);
    const Case cases[] = {
        {0.0, "  0.000000000000000E+000"},
        {-0.0, " -0.000000000000000E+000"},
        {1.0, "   1.00000000000000     "},
        {-1.0, "  -1.00000000000000     "},
        {0.1, "  0.100000000000000     "},
        {below01, "  0.100000000000000     "},  // rounds to 15 digits into the fixed range
        {0.09999999999999, "  9.999999999999000E-002"},
        {below1, "   1.00000000000000     "},
        {1660.5392767355124, "   1660.53927673551     "},
        {123456789012345.0, "   123456789012345.     "},
        {below1e15, "  9.999999999999999E+014"},
        {1e15, "  1.000000000000000E+015"},
        {-2.5e-7, " -2.500000000000000E-007"},
        {1.5e300, "  1.500000000000000E+300"},
        {4.9e-324, "  4.940656458412465E-324"},
        {std::numeric_limits<double>::infinity(), "                Infinity"},
        {-std::numeric_limits<double>::infinity(), "               -Infinity"},
        {std::nan(""), "                     NaN"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(real24(c.x), c.text) << c.x;
        EXPECT_EQ(real24(c.x).size(), 24u);
    }
}

TEST(FreeFormat, Integers) {
    EXPECT_EQ(int12(0), "           0");
    EXPECT_EQ(int12(-5), "          -5");
    EXPECT_EQ(int12(123456789012LL), "123456789012");
}

TEST(FreeFormat, RecordLayout) {
    using textio::item;
    using textio::list_lines;
    // A write with no items is a line holding one blank.
    EXPECT_EQ(list_lines({}), std::vector<std::string>{" "});
    // Text starting a line gets a blank; text after a number gets a blank;
    // text after text gets none.
    EXPECT_EQ(list_lines({item(" tosi = "), item(1660.5392767355124)}),
              std::vector<std::string>{"  tosi =    1660.53927673551     "});
    EXPECT_EQ(list_lines({item(" isalt("), item(1), item(") = "), item(4)}),
              std::vector<std::string>{"  isalt(           1 ) =            4"});
    EXPECT_EQ(list_lines({item(2), item(" I am equilibrating")}),
              std::vector<std::string>{"           2  I am equilibrating"});
    EXPECT_EQ(list_lines({item("regio3 = "), item(true)}), std::vector<std::string>{" regio3 =  T"});
    EXPECT_EQ(list_lines({item("ab"), item("cd")}), std::vector<std::string>{" abcd"});
    // Four or more reals: three on the first line, the rest on the next.
    auto four = list_lines({item(1.0), item(2.0), item(3.0), item(4.0)});
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0].size(), 72u);
    EXPECT_EQ(four[1], "   4.00000000000000     ");
    // One integer with two reals fits one line; four integers and a real
    // fill 72 columns, the fifth item wraps.
    EXPECT_EQ(list_lines({item(1), item(2.0), item(3.0)}).size(), 1u);
    auto g = list_lines({item(1), item(5), item(1.0), item(2.0), item(3.0)});
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[1], "   3.00000000000000     ");
    // A text that does not fit starts a new line with its blank.
    auto t = list_lines({item(1.0), item(2.0), item(3.0), item("abcdefghij")});
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1], " abcdefghij");
}

TEST(FixedFormat, Fields) {
    EXPECT_EQ(fmt_F(10, 5, 298.15), " 298.15000");
    EXPECT_EQ(fmt_F(10, 5, 123456.0), "**********");
    EXPECT_EQ(fmt_F(7, 5, 0.5), "0.50000");
    EXPECT_EQ(fmt_F(6, 5, 0.5), ".50000");
    EXPECT_EQ(fmt_F(7, 5, -0.5), "-.50000");
    EXPECT_EQ(fmt_F(10, 0, 42.0), "       42.");
    EXPECT_EQ(fmt_F(10, 0, 0.0), "        0.");
    EXPECT_EQ(fmt_F(8, 3, 2.0005), "   2.001");  // 2.0005 is stored above the half
    EXPECT_EQ(fmt_E(15, 10, 12.3456789), ".1234567890E+02");
    EXPECT_EQ(fmt_E(16, 10, 12.3456789), "0.1234567890E+02");
    EXPECT_EQ(fmt_E(15, 10, 0.0), ".0000000000E+00");
    EXPECT_EQ(fmt_E(15, 10, -12.3456789), "***************");
    EXPECT_EQ(fmt_E(15, 10, 0.099999999999), ".1000000000E+00");
    EXPECT_EQ(fmt_E(15, 10, 1.5e-120), ".1500000000-119");
    EXPECT_EQ(fmt_I(1, 9), "9");
    EXPECT_EQ(fmt_I(1, 10), "*");
    EXPECT_EQ(fmt_I(6, -12345), "-12345");
    EXPECT_EQ(fmt_I(5, -12345), "*****");
    EXPECT_EQ(fmt_A(4, "Na"), "  Na");
    EXPECT_EQ(fmt_A(2, "NaCl"), "Na");
    textio::Fixed f;
    f.lit("  nspec = ").I(6, 4).lit("   max = ").I(6, 7);
    EXPECT_EQ(f.str(), "  nspec =      4   max =      7");
}

namespace {

// A sink that records its lines, and a line "(not finite)" where it is told
// of a real that is not finite.
struct Recorder : textio::Sink {
    std::vector<std::string> got;
    void line(std::string_view text) override { got.emplace_back(text); }
    void note_nonfinite() override { got.emplace_back("(not finite)"); }
};

}  // namespace

// Both writers tell the sink of a real that is not finite, once per record
// and before its line; texts that read like such values, integers and finite
// reals (printed as asterisks or not) are not counted. The lines themselves
// stay as they are printed.
TEST(NonFinite, WritersTellTheSinkBeforeTheLine) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double huge = std::numeric_limits<double>::max();
    struct Case {
        const char* what;
        std::function<void(textio::Sink&)> write;
        std::vector<std::string> got;
    };
    const std::string kInf = "                Infinity";
    const Case cases[] = {
        {"finite reals and an integer", [&](textio::Sink& f) { textio::wlist(f, 1.5, huge, -huge, 7); },
         {"   1.50000000000000       1.797693134862316E+308 -1.797693134862316E+308", "           7"}},
        {"plus infinity", [&](textio::Sink& f) { textio::wlist(f, 2, inf); },
         {"(not finite)", "           2" + kInf}},
        {"minus infinity and NaN in one record, told once", [&](textio::Sink& f) { textio::wlist(f, -inf, nan); },
         {"(not finite)", "               -Infinity                     NaN"}},
        {"a record over two lines, told before the first", [&](textio::Sink& f) { textio::wlist(f, 1.0, 1.0, 1.0, inf); },
         {"(not finite)", "   1.00000000000000        1.00000000000000        1.00000000000000     ", kInf}},
        {"texts that read like values", [&](textio::Sink& f) { textio::wlist(f, "NaN ", "Infinity", 0.5); },
         {" NaN Infinity  0.500000000000000     "}},
        {"a fixed-format line with an infinite F field",
         [&](textio::Sink& f) { textio::wfixed(f, textio::Fixed().lit(" x = ").F(10, 5, inf)); },
         {"(not finite)", " x =        Inf"}},
        {"an E field given NaN", [&](textio::Sink& f) { textio::wfixed(f, textio::Fixed().E(15, 10, nan)); },
         {"(not finite)", "            NaN"}},
        {"an infinite value in a field too narrow for it",
         [&](textio::Sink& f) { textio::wfixed(f, textio::Fixed().F(2, 0, -inf)); }, {"(not finite)", "**"}},
        {"a finite value too large for its field and literal texts",
         [&](textio::Sink& f) {
             textio::wfixed(f, textio::Fixed().F(10, 5, 1e300).lit("NaN").A(4, "Inf ").E(15, 10, -12.5));
         },
         {"**********NaNInf ***************"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Recorder r;
        c.write(r);
        EXPECT_EQ(r.got, c.got);
    }
}

TEST(FileName, TrailingBlanksOnly) {
    EXPECT_EQ(textio::file_name("res/gz-K .019"), "res/gz-K .019");
    EXPECT_EQ(textio::file_name("res/abulk-Na.019  "), "res/abulk-Na.019");
}
