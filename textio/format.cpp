/*
 * Turns integers, reals, logicals and text into the fixed-width strings of free-format records and
 * fixed-format fields. real24 picks fixed or scientific notation from the exponent a value has
 * after rounding to 15 digits, and list_lines packs item strings into lines of at most 80
 * characters. write_items tells the sink about a non-finite real before it passes on any line. The
 * fmt_ editors fill a field of width w, or give w asterisks, and Fixed appends their results to
 * one line while remembering whether an F or E field got a non-finite real.
 */
#include "textio/format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace textio {

namespace {

// Pads on the left with blanks; a string already w long or longer comes back whole, never cut.
std::string right(std::string s, int w) {
    if (static_cast<int>(s.size()) >= w) return s;
    return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

// Decimal exponent E of x rounded to `sig` significant digits, so that the
// rounded value lies in [10^E, 10^(E+1)). x must be finite and non-zero.
int rounded_exponent(double x, int sig) {
    char buf[64];
    // With sig-1 decimals, %e rounds to sig significant digits, so its exponent already holds any
    // carry: 999.9999999999999 at 15 digits prints as 1.00000000000000e+03, giving 3.
    std::snprintf(buf, sizeof buf, "%.*e", sig - 1, x);
    const char* e = std::strchr(buf, 'e');
    return std::atoi(e + 1);
}

}  // namespace

std::string int12(long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", v);
    return right(buf, 12);
}

std::string real24(double x) {
    if (std::isnan(x)) return right("NaN", 24);
    if (std::isinf(x)) return right(x > 0 ? "Infinity" : "-Infinity", 24);
    char buf[64];
    if (x != 0.0) {
        // The rounded exponent decides the notation, so a value that carries up to 1e15 goes to
        // scientific notation.
        int e = rounded_exponent(x, 15);
        if (e >= -1 && e <= 14) {
            // Fixed notation: 15 significant digits, then 5 blanks.
            std::snprintf(buf, sizeof buf, "%.*f", 14 - e, x);
            std::string f = buf;
            if (e == 14) f.push_back('.');  // no decimals left: the point stays
            // 19 columns of digits plus 5 blanks make the 24 columns of a real item.
            return right(f, 19) + "     ";
        }
    }
    // Scientific: d.ddddddddddddddd E+xxx (three-digit exponent).
    std::snprintf(buf, sizeof buf, "%.15e", x);
    char* ep = std::strchr(buf, 'e');
    int ex = std::atoi(ep + 1);
    *ep = '\0';
    char out[80];
    // 1.5e20 gives 1.500000000000000E+020, 22 characters, padded to 24.
    std::snprintf(out, sizeof out, "%sE%c%03d", buf, ex < 0 ? '-' : '+', ex < 0 ? -ex : ex);
    return right(out, 24);
}

std::vector<std::string> list_lines(const std::vector<Item>& items) {
    std::vector<std::string> lines;
    if (items.empty()) {
        lines.emplace_back(" ");
        return lines;
    }
    std::string cur;
    bool at_start = true;
    bool prev_number = false;
    for (const Item& it : items) {
        std::string s;
        switch (it.kind) {
            case Item::Int: s = int12(it.i); break;
            case Item::Real: s = real24(it.r); break;
            case Item::Logical: s = it.b ? " T" : " F"; break;
            case Item::Text: s = std::string(it.t); break;
        }
        bool text = it.kind == Item::Text;
        // Text gets a leading blank at the start of the record or after a number, but not after
        // text or a logical.
        std::string piece = (text && (at_start || prev_number)) ? " " + s : s;
        // The first item is never moved, so a lone item longer than 80 stays on one overlong line;
        // with 70 characters placed, a 24-column real (94 in all) starts a new line.
        if (!at_start && cur.size() + piece.size() > 80) {
            lines.push_back(cur);
            cur.clear();
            // Text that starts a new line always gets its blank.
            piece = text ? " " + s : s;
        }
        cur += piece;
        at_start = false;
        prev_number = it.kind == Item::Int || it.kind == Item::Real;
    }
    lines.push_back(cur);
    return lines;
}

void write_items(Sink& sink, const std::vector<Item>& items) {
    for (const Item& it : items)
        if (it.kind == Item::Real && !std::isfinite(it.r)) {
            sink.note_nonfinite();
            break;
        }
    for (const std::string& l : list_lines(items)) sink.line(l);
}

std::string fmt_I(int w, long long v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%lld", v);
    if (static_cast<int>(std::strlen(buf)) > w) return stars(w);
    return right(buf, w);
}

std::string fmt_F(int w, int d, double x) {
    if (!std::isfinite(x)) {
        std::string s = std::isnan(x) ? "NaN" : (x > 0 ? "Inf" : "-Inf");
        if (static_cast<int>(s.size()) > w) return stars(w);
        return right(s, w);
    }
    // Large magnitudes are printed in full by %f; the field check below
    // turns them into asterisks.
    if (std::fabs(x) >= 1e300) return stars(w);
    std::string s;
    {
        // The first call only measures; one extra byte holds the terminator, which the last resize
        // drops.
        int n = std::snprintf(nullptr, 0, "%.*f", d, x);
        s.resize(static_cast<std::size_t>(n) + 1);
        std::snprintf(s.data(), s.size(), "%.*f", d, x);
        s.resize(static_cast<std::size_t>(n));
        if (d == 0) s.push_back('.');  // Fw.0 keeps the decimal point
    }
    if (static_cast<int>(s.size()) <= w) return right(s, w);
    // Drop the zero before the point when that makes it fit.
    bool neg = s[0] == '-';
    std::size_t z = neg ? 1 : 0;
    // fmt_F(4, 3, 0.5): "0.500" needs 5 columns, ".500" fits in 4; -0.5 becomes "-.500".
    if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') {
        s.erase(z, 1);
        if (static_cast<int>(s.size()) <= w) return right(s, w);
    }
    return stars(w);
}

std::string fmt_E(int w, int d, double x) {
    if (!std::isfinite(x)) {
        std::string s = std::isnan(x) ? "NaN" : (x > 0 ? "Inf" : "-Inf");
        if (static_cast<int>(s.size()) > w) return stars(w);
        return right(s, w);
    }
    // 0.ddddE+xx: d significant digits after "0.".
    std::string digits;
    int ex = 0;
    bool neg = std::signbit(x);
    if (x == 0.0) {
        digits.assign(static_cast<std::size_t>(d), '0');
        ex = 0;
    } else {
        char buf[512];
        // d.ddd e±xx with d-1 decimals gives d significant digits.
        std::snprintf(buf, sizeof buf, "%.*e", d > 0 ? d - 1 : 0, std::fabs(x));
        char* ep = std::strchr(buf, 'e');
        int e10 = std::atoi(ep + 1);
        *ep = '\0';
        for (char* p = buf; *p; ++p)
            if (*p >= '0' && *p <= '9') digits.push_back(*p);
        if (d == 0) digits.clear();
        ex = e10 + 1;
    }
    std::string exp;
    int ae = ex < 0 ? -ex : ex;
    char eb[16];
    if (ae <= 99) {
        std::snprintf(eb, sizeof eb, "E%c%02d", ex < 0 ? '-' : '+', ae);
    } else if (ae <= 999) {
        // An exponent of three digits takes the place of the E, as in 0.123+123.
        std::snprintf(eb, sizeof eb, "%c%03d", ex < 0 ? '-' : '+', ae);
    } else {
        return stars(w);
    }
    exp = eb;
    std::string body = "." + digits + exp;
    std::string sign = neg ? "-" : "";
    std::string full = sign + "0" + body;
    if (static_cast<int>(full.size()) <= w) return right(full, w);
    // Without the leading zero when the full form does not fit.
    std::string shortv = sign + body;
    if (static_cast<int>(shortv.size()) <= w) return right(shortv, w);
    return stars(w);
}

std::string fmt_A(int w, std::string_view s) {
    // Longer text keeps its leftmost w characters.
    if (static_cast<int>(s.size()) >= w) return std::string(s.substr(0, static_cast<std::size_t>(w)));
    return right(std::string(s), w);
}

Fixed& Fixed::I(int w, long long v) {
    s_ += fmt_I(w, v);
    return *this;
}
Fixed& Fixed::F(int w, int d, double x) {
    // The flag stays set for the rest of the line, whatever later fields hold.
    if (!std::isfinite(x)) nonfinite_ = true;
    s_ += fmt_F(w, d, x);
    return *this;
}
Fixed& Fixed::E(int w, int d, double x) {
    if (!std::isfinite(x)) nonfinite_ = true;
    s_ += fmt_E(w, d, x);
    return *this;
}
Fixed& Fixed::A(int w, std::string_view s) {
    s_ += fmt_A(w, s);
    return *this;
}

}  // namespace textio
