// Free-format ("list") reading of sequential text files.
//
// Each read starts on a new line, takes as many values as its items need
// (running over several lines when a line holds too few) and ignores the rest
// of its last line. Values are separated by blanks or commas; two commas in a
// row leave an item unchanged (a null value), r*v repeats a value r times and
// r* gives r null values; a slash ends the read and the items not yet read
// keep their values. A text item takes a word without blanks, commas or
// slashes, or a string between apostrophes (or quotes), cut or blank-padded to
// its width. A logical takes T or F (optionally after a point; the rest of the
// word is ignored). A read without items consumes one line.
//
// A missing file, an end of file inside a read or a value that cannot be read
// throws IoError naming the unit, the file, the line and what went wrong.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "textio/io.hpp"
#include "textio/text.hpp"

namespace textio {

class InFile {
public:
    InFile(int unit, std::string path);
    ~InFile();
    InFile(const InFile&) = delete;
    InFile& operator=(const InFile&) = delete;

    // A read without items: consumes one line.
    void skip();

    // One read statement with the given items.
    template <class... T>
    void read(T&... items) {
        begin_read();
        (item(items), ...);
        end_read();
    }

    // The kind of a table's records, by their first value: a number, or a
    // flag (a logical).
    enum class Record { numbers, flags };

    // The number of the first line after the last one read that a read of
    // such a record would take as one: its first value is a number (for
    // flags also a logical), a null value, a repeat r* or a slash. 0 when the
    // rest of the file holds only blank lines and lines that start with a
    // word (a closing "end"). Reads the rest of the file.
    long next_record_line(Record kind);

    void close();

    int unit() const { return unit_; }
    const std::string& path() const { return path_; }
    long line_number() const { return lineno_; }

private:
    void begin_read();
    void end_read();
    void item(std::int32_t& v);
    void item(double& v);
    void item(bool& v);
    template <int N>
    void item(Text<N>& t) {
        ++item_no_;
        std::string s;
        if (text_value(s)) {
            for (int k = 0; k < N; ++k)
                t.c[k] = k < static_cast<int>(s.size()) ? s[static_cast<std::size_t>(k)] : ' ';
        }
    }

    bool next_line();                        // false at end of file
    // Fast forms of a plain value standing on the current line (no null,
    // repeat, quote or slash pending, no sign or exponent letter that needs
    // the general rules): they read it and return true, or leave the
    // position where the general path expects it and return false.
    bool fast_int(std::int32_t& v);
    bool fast_real(double& v);
    [[noreturn]] void fail(const std::string& what);
    // Positions at the next value of the current read; false for a null
    // value or after a slash (the item keeps its value).
    bool next_value();
    std::string token();                     // an undelimited value
    bool text_value(std::string& s);
    void after_value();

    int unit_;
    std::string path_;
    std::FILE* f_;
    char* lbuf_ = nullptr;     // line buffer of getline
    std::size_t lcap_ = 0;
    std::string buf_;
    std::size_t pos_ = 0;
    long lineno_ = 0;
    bool slash_ = false;       // a slash ended the current read
    int repeat_ = 0;           // values still to repeat
    bool repeat_null_ = false; // the repeated value is null
    std::string repeat_tok_;   // the repeated value's text
    bool repeat_quoted_ = false;
    bool sep_pending_ = false; // a value was read; a following comma is its separator
    int item_no_ = 0;
};

}  // namespace textio
