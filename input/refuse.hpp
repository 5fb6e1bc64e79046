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

// Species and region names become parts of result file names ("res/gz-" +
// species name, "res/a" + region name + "-" + cation name): such
// a name may hold neither '/', which would lead into another directory, nor
// a zero character, which no file name can hold. read_species checks the
// species names with it, read_simulation the region names; `what` names the
// item in the message ("species 3", "region 2"). Salt names name no file
// and have check_printed_name.
template <int N>
void check_file_name_piece(const Text<N>& t, const std::string& what) {
    for (char ch : t.c) {
        if (ch == '/' || ch == '\0')
            textio::stop("name \"" + name(t) + "\" of " + what + " holds " +
                         (ch == '/' ? std::string("'/'") : std::string("a zero character")) +
                         ", which cannot stand in a file name");
    }
}

// Salt names go into no file name, but the log and the summary file print
// them as they are stored: a zero character (a name left unread by a slash
// or a null value holds four, or a zero byte of the file) would put a byte
// that is no text into them. `what` names the item in the message
// ("salt 1").
template <int N>
void check_printed_name(const Text<N>& t, const std::string& what) {
    for (char ch : t.c)
        if (ch == '\0')
            textio::stop("name \"" + name(t) + "\" of " + what +
                         " holds a zero character, which cannot stand in the text of the log and the summary file");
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
