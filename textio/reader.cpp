#include "textio/reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace textio {

namespace {

// The UTF-8 byte-order mark (U+FEFF).
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_sep(char c) { return is_blank(c) || c == ',' || c == '/'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The form of a real value: [sign] digits [. digits] | [sign] . digits, then
// an optional exponent with a letter E, D or Q, or a signed exponent without
// letter. Returns false when s is not of this form; else sets t to the same
// number in the form strtod reads.
bool real_form(const std::string& s, std::string& t) {
    t.clear();
    std::size_t k = 0;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) t.push_back(s[k++]);
    std::size_t nd = 0;
    while (k < s.size() && is_digit(s[k])) {
        t.push_back(s[k++]);
        ++nd;
    }
    if (k < s.size() && s[k] == '.') {
        t.push_back(s[k++]);
        while (k < s.size() && is_digit(s[k])) {
            t.push_back(s[k++]);
            ++nd;
        }
    }
    if (nd == 0) return false;
    if (k < s.size()) {
        char c = s[k];
        if (c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q') {
            ++k;
        } else if (c != '+' && c != '-') {
            return false;
        }
        t.push_back('e');
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) t.push_back(s[k++]);
        std::size_t ne = 0;
        while (k < s.size() && is_digit(s[k])) {
            t.push_back(s[k++]);
            ++ne;
        }
        if (ne == 0 || k != s.size()) return false;
    }
    return true;
}

// The form of a logical value: T or F, optionally after a point (the rest of
// the word is ignored). Returns false when s is not of this form; else sets v.
bool logical_form(const std::string& s, bool& v) {
    std::size_t k = 0;
    if (k < s.size() && s[k] == '.') ++k;
    if (k >= s.size()) return false;
    if (s[k] == 'T' || s[k] == 't') {
        v = true;
    } else if (s[k] == 'F' || s[k] == 'f') {
        v = false;
    } else {
        return false;
    }
    return true;
}

// Whether a read of a record would take `line` as one: its first value is a
// number (with flags, also a logical), a null value (a comma), a slash, or a
// repeat r* or r*value. Blank lines and lines whose first value is a word
// are not records; a value between apostrophes or quotes counts by its text.
bool reads_as_record(const std::string& line, bool flags) {
    std::size_t k = 0;
    while (k < line.size() && is_blank(line[k])) ++k;
    if (k == line.size()) return false;
    if (line[k] == ',' || line[k] == '/') return true;
    std::size_t j = k;
    while (j < line.size() && is_digit(line[j])) ++j;
    if (j > k && j < line.size() && line[j] == '*') return true;
    std::string value;
    if (line[k] == '\'' || line[k] == '"') {
        const std::size_t close = line.find(line[k], k + 1);
        value = line.substr(k + 1, close == std::string::npos ? std::string::npos : close - k - 1);
    } else {
        j = k;
        while (j < line.size() && !is_sep(line[j])) ++j;
        value = line.substr(k, j - k);
    }
    std::string form;
    bool flag = false;
    return real_form(value, form) || (flags && logical_form(value, flag));
}

std::string quote(const std::string& s) {
    std::string q = "\"";
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126)
            q += '?';
        else
            q += c;
        if (q.size() > 60) {
            q += "...";
            break;
        }
    }
    return q + "\"";
}

}  // namespace

InFile::InFile(int unit, std::string path) : unit_(unit), path_(std::move(path)), f_(nullptr) {
    if (path_.find('\0') != std::string::npos)
        throw IoError{unit_, path_, "cannot open the file: its name holds a zero character"};
    // The open must not block: a named pipe in the file's place would wait
    // for a writer forever. Only a regular file is read (a device could
    // deliver lines without end).
    const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw IoError{unit_, path_, std::string("cannot open the file: ") + std::strerror(errno)};
    std::string refused = not_regular(fd);
    if (refused.empty()) {
        // Reads of the regular file wait as usual again (a network file
        // system may honour the flag).
        const int flags = ::fcntl(fd, F_GETFL);
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || !(f_ = ::fdopen(fd, "r")))
            refused = std::strerror(errno);
    }
    if (!refused.empty()) {
        ::close(fd);
        throw IoError{unit_, path_, "cannot open the file: " + refused};
    }
}

InFile::~InFile() {
    if (f_) std::fclose(f_);
    std::free(lbuf_);
}

void InFile::close() {
    if (f_) std::fclose(f_);
    f_ = nullptr;
}

void InFile::fail(const std::string& what) {
    throw IoError{unit_, path_, "line " + std::to_string(lineno_) + ": " + what};
}

bool InFile::next_line() {
    if (!f_) fail("read from a closed file");
    buf_.clear();
    pos_ = 0;
    errno = 0;
    ssize_t r = ::getline(&lbuf_, &lcap_, f_);
    if (r < 0 || std::ferror(f_)) {
        int err = errno;
        if (std::ferror(f_) || !std::feof(f_))
            throw IoError{unit_, path_, std::string("read failed: ") + std::strerror(err)};
        return false;
    }
    std::size_t len = static_cast<std::size_t>(r);
    if (len > 0 && lbuf_[len - 1] == '\n') --len;
    // Editors on some systems begin a UTF-8 text with a byte-order mark; it
    // is no part of the first line's values.
    std::size_t from = 0;
    if (lineno_ == 0 && std::string_view(lbuf_, len).substr(0, kByteOrderMark.size()) == kByteOrderMark)
        from = kByteOrderMark.size();
    buf_.assign(lbuf_ + from, len - from);
    ++lineno_;
    return true;
}

void InFile::skip() {
    if (!next_line()) {
        throw IoError{unit_, path_, "end of file after line " + std::to_string(lineno_)};
    }
}

long InFile::next_record_line(Record kind) {
    while (next_line())
        if (reads_as_record(buf_, kind == Record::flags)) return lineno_;
    return 0;
}

void InFile::begin_read() {
    skip();
    slash_ = false;
    repeat_ = 0;
    sep_pending_ = false;
    item_no_ = 0;
}

void InFile::end_read() {
    pos_ = buf_.size();
    repeat_ = 0;
}

bool InFile::next_value() {
    for (;;) {
        while (pos_ < buf_.size() && is_blank(buf_[pos_])) ++pos_;
        if (pos_ >= buf_.size()) {
            // The end of a line separates values like a blank.
            if (!next_line()) {
                throw IoError{unit_, path_,
                              "end of file after line " + std::to_string(lineno_) + " while reading item " +
                                  std::to_string(item_no_)};
            }
            continue;
        }
        char c = buf_[pos_];
        if (c == ',') {
            ++pos_;
            if (sep_pending_) {
                sep_pending_ = false;
                continue;
            }
            return false;  // null value
        }
        if (c == '/') {
            slash_ = true;
            return false;
        }
        return true;
    }
}

std::string InFile::token() {
    std::size_t b = pos_;
    while (pos_ < buf_.size() && !is_sep(buf_[pos_])) ++pos_;
    return buf_.substr(b, pos_ - b);
}

// Reads one value's text. Returns false when the item keeps its value (a
// null value or a slash).
bool InFile::text_value(std::string& s) {
    bool quoted = false;
    {
        if (slash_) return false;
        if (repeat_ > 0) {
            --repeat_;
            if (repeat_null_) return false;
            s = repeat_tok_;
            return true;
        }
        if (!next_value()) return false;
        // Repeat count r*value or r* (r null values).
        std::size_t j = pos_;
        while (j < buf_.size() && is_digit(buf_[j])) ++j;
        int r = 1;
        if (j > pos_ && j < buf_.size() && buf_[j] == '*') {
            std::string digits = buf_.substr(pos_, j - pos_);
            long rv = digits.size() > 9 ? -1 : std::strtol(digits.c_str(), nullptr, 10);
            if (rv <= 0) fail("bad repeat count " + quote(digits));
            r = static_cast<int>(rv);
            pos_ = j + 1;
            if (pos_ >= buf_.size() || is_sep(buf_[pos_])) {
                repeat_ = r - 1;
                repeat_null_ = true;
                sep_pending_ = true;
                return false;
            }
        }
        char c = buf_[pos_];
        if (c == '\'' || c == '"') {
            ++pos_;
            s.clear();
            for (;;) {
                if (pos_ >= buf_.size()) fail("text string without its closing " + std::string(1, c));
                if (buf_[pos_] == c) {
                    if (pos_ + 1 < buf_.size() && buf_[pos_ + 1] == c) {
                        s.push_back(c);
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                s.push_back(buf_[pos_++]);
            }
            quoted = true;
        } else {
            s = token();
        }
        sep_pending_ = true;
        if (r > 1) {
            repeat_ = r - 1;
            repeat_null_ = false;
            repeat_tok_ = s;
            repeat_quoted_ = quoted;
        }
        return true;
    }
}

bool InFile::fast_int(std::int32_t& v) {
    if (slash_ || repeat_ > 0) return false;
    while (pos_ < buf_.size() && is_blank(buf_[pos_])) ++pos_;
    const char* b = buf_.data() + pos_;
    const char* e = buf_.data() + buf_.size();
    const char* c = b;
    bool neg = false;
    if (c < e && (*c == '+' || *c == '-')) neg = *c++ == '-';
    const char* d0 = c;
    std::int32_t val = 0;
    while (c < e && is_digit(*c) && c - d0 < 9) val = val * 10 + (*c++ - '0');
    if (c == d0 || (c < e && !is_sep(*c))) return false;
    v = neg ? -val : val;
    pos_ += static_cast<std::size_t>(c - b);
    sep_pending_ = true;
    return true;
}

bool InFile::fast_real(double& v) {
    if (slash_ || repeat_ > 0) return false;
    while (pos_ < buf_.size() && is_blank(buf_[pos_])) ++pos_;
    const char* b = buf_.data() + pos_;
    const char* e = buf_.data() + buf_.size();
    const char* c = b;
    if (c < e && *c == '-') ++c;
    std::size_t nd = 0;
    while (c < e && is_digit(*c)) ++c, ++nd;
    if (c < e && *c == '.') {
        ++c;
        while (c < e && is_digit(*c)) ++c, ++nd;
    }
    if (nd == 0) return false;
    if (c < e && (*c == 'e' || *c == 'E')) {
        ++c;
        if (c < e && (*c == '+' || *c == '-')) ++c;
        const char* x0 = c;
        while (c < e && is_digit(*c)) ++c;
        if (c == x0) return false;
    }
    if (c < e && !is_sep(*c)) return false;
    double x;
    std::from_chars_result r = std::from_chars(b, c, x);
    if (r.ec != std::errc() || r.ptr != c || !std::isfinite(x)) return false;
    v = x;
    pos_ += static_cast<std::size_t>(c - b);
    sep_pending_ = true;
    return true;
}

void InFile::item(std::int32_t& v) {
    ++item_no_;
    if (fast_int(v)) return;
    std::string s;
    if (!text_value(s)) return;
    std::size_t k = 0;
    bool neg = false;
    if (k < s.size() && (s[k] == '+' || s[k] == '-')) neg = s[k++] == '-';
    if (k >= s.size()) fail("bad integer " + quote(s) + " for item " + std::to_string(item_no_));
    long long val = 0;
    for (; k < s.size(); ++k) {
        if (!is_digit(s[k])) fail("bad integer " + quote(s) + " for item " + std::to_string(item_no_));
        val = val * 10 + (s[k] - '0');
        if (val > 2147483648LL) fail("integer " + quote(s) + " out of range for item " + std::to_string(item_no_));
    }
    if (neg) val = -val;
    if (val > std::numeric_limits<std::int32_t>::max() || val < std::numeric_limits<std::int32_t>::min())
        fail("integer " + quote(s) + " out of range for item " + std::to_string(item_no_));
    v = static_cast<std::int32_t>(val);
}

void InFile::item(double& v) {
    ++item_no_;
    if (fast_real(v)) return;
    std::string s;
    if (!text_value(s)) return;
    std::string t;
    if (!real_form(s, t)) fail("bad real number " + quote(s) + " for item " + std::to_string(item_no_));
    errno = 0;
    double x = std::strtod(t.c_str(), nullptr);
    if (!std::isfinite(x)) fail("real number " + quote(s) + " out of range for item " + std::to_string(item_no_));
    v = x;
}

void InFile::item(bool& v) {
    ++item_no_;
    std::string s;
    if (!text_value(s)) return;
    if (!logical_form(s, v)) fail("bad logical " + quote(s) + " for item " + std::to_string(item_no_));
}

}  // namespace textio
