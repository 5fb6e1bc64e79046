// Free-format ("list") and fixed-format writing of text lines.
//
// Free format: wlist(sink, items...) writes one record. Integers take 12
// columns, reals 24 (15 significant digits in fixed notation followed by 5
// blanks for magnitudes from 0.1 to below 1e15, otherwise one digit, the
// point, 15 decimals and a three-digit exponent), logicals " T" or " F"; a
// text item gets one blank in front when it starts a line or follows a
// number; lines hold at most 80 characters and an item that does not fit
// starts a new line; a record without items is a line holding one blank.
//
// Fixed format: Fixed().lit(..).I(w, v).F(w, d, x)... builds one line; a value
// that does not fit its field gives w asterisks.
//
// Both writers tell the sink (Sink::note_nonfinite) when a record or line
// holds a real that is not finite, before they write it. Only the reals
// count: a text item or literal that reads "NaN" is text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "textio/io.hpp"
#include "textio/text.hpp"

namespace textio {

// One free-format item.
struct Item {
    enum Kind { Int, Real, Logical, Text } kind;
    long long i = 0;
    double r = 0.0;
    bool b = false;
    std::string_view t;
};

inline Item item(int v) { return Item{Item::Int, v, 0.0, false, {}}; }
inline Item item(long v) { return Item{Item::Int, v, 0.0, false, {}}; }
inline Item item(long long v) { return Item{Item::Int, v, 0.0, false, {}}; }
inline Item item(double v) { return Item{Item::Real, 0, v, false, {}}; }
inline Item item(bool v) { return Item{Item::Logical, 0, 0.0, v, {}}; }
inline Item item(std::string_view v) { return Item{Item::Text, 0, 0.0, false, v}; }
inline Item item(const char* v) { return Item{Item::Text, 0, 0.0, false, std::string_view(v)}; }
inline Item item(const std::string& v) { return Item{Item::Text, 0, 0.0, false, std::string_view(v)}; }
template <int N>
Item item(const Text<N>& v) {
    return Item{Item::Text, 0, 0.0, false, std::string_view(v.c, N)};
}

// The text of one item as the writer prints it (without a separating blank).
std::string int12(long long v);
std::string real24(double x);

// Lays the items of one record out into lines.
std::vector<std::string> list_lines(const std::vector<Item>& items);

void write_items(Sink& sink, const std::vector<Item>& items);

template <class... T>
void wlist(Sink& sink, const T&... v) {
    std::vector<Item> items{item(v)...};
    write_items(sink, items);
}

// Builder of one fixed-format line.
class Fixed {
public:
    Fixed& lit(std::string_view s) {
        s_.append(s);
        return *this;
    }
    Fixed& X(int n) {
        s_.append(static_cast<std::size_t>(n), ' ');
        return *this;
    }
    Fixed& I(int w, long long v);
    Fixed& F(int w, int d, double x);
    Fixed& E(int w, int d, double x);
    Fixed& A(int w, std::string_view s);
    template <int N>
    Fixed& A(int w, const Text<N>& t) {
        return A(w, std::string_view(t.c, N));
    }
    // n copies of the character c (rule lines)
    Fixed& rule(int n, char c) {
        s_.append(static_cast<std::size_t>(n), c);
        return *this;
    }
    const std::string& str() const { return s_; }
    // Whether an F or E field was given a real that is not finite.
    bool nonfinite() const { return nonfinite_; }

private:
    std::string s_;
    bool nonfinite_ = false;
};

inline void wfixed(Sink& sink, const Fixed& f) {
    if (f.nonfinite()) sink.note_nonfinite();
    sink.line(f.str());
}

// The rule line of n characters c as a fixed-format write.
inline void wrule(Sink& sink, int n, char c) { sink.line(std::string(static_cast<std::size_t>(n), c)); }

// Field editors, exposed for tests.
std::string fmt_I(int w, long long v);
std::string fmt_F(int w, int d, double x);
std::string fmt_E(int w, int d, double x);
std::string fmt_A(int w, std::string_view s);

}  // namespace textio
