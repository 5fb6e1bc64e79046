// Sequential formatted text files, the standard-output log, I/O diagnostics
// and run stops.
//
// Every file the program opens is a numbered unit with a path. A failure to
// open, read or write one throws IoError, which the main program reports as a
// single line on standard error naming the unit, the file and the failure,
// and ends the run with a non-zero status. A stop (Stop) ends the run with
// status 1, after its message (if any) has been written alone on standard
// error. Open files are closed by their destructors while the exception
// unwinds.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace textio {

// An input or output failure of a unit.
struct IoError {
    int unit;
    std::string file;
    std::string what;
    std::string line() const;  // the one-line diagnostic
};

// A stop of the run: message written alone on standard error, or nothing.
struct Stop {
    std::string message;
    bool silent;
};

[[noreturn]] void stop(std::string message);
[[noreturn]] void stop_silent();

// Exit statuses of the program.
constexpr int kExitStop = 1;
constexpr int kExitIo = 2;
constexpr int kExitInternal = 3;

// Runs body, turning stops, I/O failures and any other exception into the
// program's exit status and its one-line message on standard error. Returns 0
// when body returns normally.
template <class F>
int run_guarded(F&& body);

// Destination of formatted lines: a file or the standard-output log.
class Sink {
public:
    virtual ~Sink() = default;
    virtual void line(std::string_view text) = 0;
};

// The standard-output log (unit 6). Lines go to stdout unless a test has
// redirected them with Capture.
Sink& out();

// Collects the standard-output log in a string while it lives (for tests).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    const std::string& text() const { return text_; }
    void clear() { text_.clear(); }

private:
    friend class StdoutSink;
    std::string text_;
    Capture* prev_;
};

// A sequential output file, created or replaced when opened.
class OutFile : public Sink {
public:
    OutFile(int unit, std::string path);
    ~OutFile() override;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    void line(std::string_view text) override;
    void close();  // flushes and closes; throws IoError on a write failure

    int unit() const { return unit_; }
    const std::string& path() const { return path_; }

private:
    [[noreturn]] void fail(const std::string& what);
    int unit_;
    std::string path_;
    std::FILE* f_;
};

// Builds a file name from fixed-width pieces: the pieces are joined as they
// are and only trailing blanks are removed.
std::string file_name(std::string_view joined);

}  // namespace textio

#include "textio/io_impl.hpp"
