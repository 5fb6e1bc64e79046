// Helpers of the input stage for refusing input that the records or the
// arithmetic cannot hold, and for warning of input that a model may mean but
// a run should not pass over: one-line messages that name the value and its
// bound.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/array.hpp"
#include "model/records.hpp"
#include "textio/io.hpp"

namespace chan::input {

// A real as the messages show it: the shortest text that reads back as the
// same value.
inline std::string num(double x) {
    if (x != x) return "nan";  // whatever the sign bit of the NaN
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// A charge in e as the warnings show it: 6 significant digits, with its sign.
inline std::string charge(double q) {
    char buf[40];
    auto r = std::to_chars(buf, buf + sizeof buf, q, std::chars_format::general, 6);
    return (q > 0.0 ? "+" : "") + std::string(buf, r.ptr);
}

// Whether a charge summed from valences, the magnitudes of whose terms add
// up to `size`, is 0. The valences are read from decimal texts, each within
// a relative 1.1e-16 of what was written, and every addition rounds by as
// much again: a sum of terms that cancel exactly comes out within some
// 1e-15 of `size`. Within 1e-12 of it the sum is taken as 0; a charge that
// a model means is far larger.
inline bool zero_charge(double sum, double size) { return std::fabs(sum) <= 1e-12 * size; }

// A count that is a whole number taken in reals (one that may lie beyond
// the range of an integer): all its digits while they are exact, else as
// num gives it. A count of -0 prints as 0.
inline std::string count(double n) {
    if (!(std::fabs(n) < 1e15)) return num(n);
    char buf[24];
    std::snprintf(buf, sizeof buf, "%.0f", n + 0.0);
    return buf;
}

// A name as stored, without the trailing blanks (and the zero characters
// of a name left unread); a zero character within it shows as \0, so that
// the message stays one line of text.
template <int N>
std::string name(const Text<N>& t) {
    int n = N;
    while (n > 0 && (t.c[n - 1] == ' ' || t.c[n - 1] == '\0')) --n;
    std::string s;
    for (int k = 0; k < n; ++k) s += t.c[k] == '\0' ? std::string("\\0") : std::string(1, t.c[k]);
    return s;
}

// A UTF-8 byte-order mark (bytes EF BB BF) belongs at the very start of a
// file, where the reader passes over it; anywhere else it is part of a
// value. Within a name it is no letter: the name's width cuts it to bytes
// that are no text at all (a species name written as the mark and "Na" is
// stored as EF BB, and its z-profile file is named res/gz-\357\273.019).
// Stops when the name holds the mark, or the part of it that the width
// leaves at the end of the name; the message shows each byte outside
// printable ASCII as a backslash and three octal digits (a zero character
// as \0), as directory listings show them. `what` names the item in the
// message ("species 1").
template <int N>
void check_no_byte_order_mark(const Text<N>& t, const std::string& what) {
    static constexpr unsigned char mark[3] = {0xEF, 0xBB, 0xBF};
    for (int k = 0; k < N; ++k) {
        int m = 0;
        while (m < 3 && k + m < N && static_cast<unsigned char>(t.c[k + m]) == mark[m]) ++m;
        if (m == 0 || (m < 3 && k + m < N)) continue;
        std::string shown;
        for (char ch : name(t)) {
            const auto b = static_cast<unsigned char>(ch);
            char oct[5];
            std::snprintf(oct, sizeof oct, "\\%03o", static_cast<unsigned>(b));
            shown += b >= 32 && b < 127 ? std::string(1, ch) : std::string(oct);
        }
        textio::stop("name \"" + shown + "\" of " + what + " holds a UTF-8 byte-order mark" +
                     (m == 3 ? std::string()
                             : m == 1 ? std::string(" cut to its first byte by the name's width")
                                      : " cut to its first " + std::to_string(m) + " bytes by the name's width") +
                     ", which can stand only at the start of a file");
    }
}

// Species and region names become parts of result file names ("res/gz-" +
// species name, "res/a" + region name + "-" + cation name): such a name may
// hold neither '/', which would lead into another directory, nor a zero
// character, which no file name can hold, nor a byte-order mark. The
// species names of in/in-ions.dat and the region names of
// in/in-simulation.dat are checked with it; `what` names the item in the
// message ("species 3", "region 2"). Salt names name no file and have
// check_printed_name.
template <int N>
void check_file_name_piece(const Text<N>& t, const std::string& what) {
    for (char ch : t.c) {
        if (ch == '/' || ch == '\0')
            textio::stop("name \"" + name(t) + "\" of " + what + " holds " +
                         (ch == '/' ? std::string("'/'") : std::string("a zero character")) +
                         ", which cannot stand in a file name");
    }
    check_no_byte_order_mark(t, what);
}

// Salt names go into no file name, but the log and the summary file print
// them as they are stored: a zero character (a name left unread by a slash
// or a null value holds four, or a zero byte of the file) would put a byte
// that is no text into them, and so would a byte-order mark. `what` names
// the item in the message ("salt 1").
template <int N>
void check_printed_name(const Text<N>& t, const std::string& what) {
    for (char ch : t.c)
        if (ch == '\0')
            textio::stop("name \"" + name(t) + "\" of " + what +
                         " holds a zero character, which cannot stand in the text of the log and the summary file");
    check_no_byte_order_mark(t, what);
}

// Stops unless the selection weights w[0..n-1] are all 0 or more with a
// positive sum. label(k) names weight k with its value ("pion(3) = -1 of
// Na"); zero_sum is the message for weights that add up to zero.
template <class Label>
void check_weights(const double* w, int n, const std::string& zero_sum, Label label) {
    if (n < 1) return;
    double sum = 0.0;
    for (int k = 0; k < n; ++k) {
        if (w[k] < 0.0) textio::stop(label(k) + " is negative; selection weights must be 0 or more");
        sum += w[k];
    }
    if (!(sum > 0.0)) textio::stop(zero_sum);
}

}  // namespace chan::input
