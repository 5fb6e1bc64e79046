// Sequential formatted text files, the standard-output log, I/O diagnostics
// and run stops.
//
// Every file the program opens is a numbered unit with a path. A failure to
// open, read or write one throws IoError, which the main program reports as a
// single line on standard error naming the unit, the file and the failure,
// and ends the run with a non-zero status. A stop (Stop) ends the run with
// status 1, after its message has been written alone on standard error (a
// stop that also explains itself in the log writes its lines there first).
// Open files are closed by their destructors while the exception
// unwinds.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace textio {

// An input or output failure of a unit.
struct IoError {
    int unit;
    std::string file;
    std::string what;
    std::string line() const;  // the one-line diagnostic
};

// A stop of the run: its message is written alone on standard error.
struct Stop {
    std::string message;
};

// Writes a warning as one line on standard error; the run goes on.
void warn(const std::string& line);

[[noreturn]] void stop(std::string message);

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
    // Called by the writers of textio/format.hpp before they write a record
    // or line that holds a real that is not finite (printed as Infinity,
    // -Infinity, NaN, Inf, -Inf or, in a narrow field, asterisks). The log
    // ignores it; an output file remembers it.
    virtual void note_nonfinite() {}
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

// A sequential output file that creates or replaces the file at `path`.
//
// The text goes to a temporary file beside it (same directory, a hidden name
// ".<name>.<pid>-<random>.tmp", with <name> cut where the whole would exceed
// the directory's name limit), which close() flushes and renames over
// `path`: a reader, a kill or a full disk at any moment finds either the
// previous file whole or the new one whole, never a cut one. A `path` that
// is a symbolic link, live or dangling, is written through: the temporary
// file goes beside the last target of its chain of links and replaces that
// file, and the links stay. Only a regular file is replaced: a name that is,
// or leads to, a named pipe, a device, a socket, a directory, the run's own
// standard output or error, or a file the system would not let the run
// replace (append-only or immutable, another user's in a sticky folder, one
// the run may not write) is refused when the file is opened, and the node is
// left as it is. close() looks again just before the rename: a node, a link
// or the run's log put in the file's place while the text was written is
// kept and the new text given up; only something put there in the instant
// between that look and the rename is replaced. With Sync::data the text is
// also forced to the disk before the rename, and the rename after it, so that
// a crash of the machine cannot leave the name pointing at lost data. A file
// destroyed without close() (a stop or an I/O failure while it was being
// written) removes its temporary file and leaves the previous one in place.
class OutFile : public Sink {
public:
    enum class Sync { none, data };
    OutFile(int unit, std::string path, Sync sync = Sync::none);
    ~OutFile() override;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    void line(std::string_view text) override;
    void note_nonfinite() override { nonfinite_ = true; }
    // Whether a line written so far holds a real that is not finite.
    bool holds_nonfinite() const { return nonfinite_; }
    // Flushes, closes and puts the file in place; throws IoError on a
    // failure, with the previous file left as it was.
    void close();

    int unit() const { return unit_; }
    const std::string& path() const { return path_; }
    // The temporary file the text goes to until close().
    const std::string& temp_path() const { return temp_; }

private:
    [[noreturn]] void fail(const std::string& what);
    void discard();  // closes and removes the temporary file
    int unit_;
    std::string path_;
    std::string target_;  // the file replaced: path_, or the last target of its links
    std::string temp_;
    Sync sync_;
    std::FILE* f_;
    bool nonfinite_ = false;
};

// Gives the name of a temporary file for the file `target`, beside it.
using TempNamer = std::function<std::string(const std::string& target)>;

// How many names create_temp tries before it gives up.
constexpr int kTempAttempts = 100;

// Creates a new, empty file beside `target` under a hidden temporary name,
// exclusively: a link, a named pipe or any other node already at a name is
// never opened (so that nothing planted there is followed or waited on), and
// the next name is tried. The names come from `namer`, by default
// ".<name>.<pid>-<random>.tmp" as OutFile describes. Returns the descriptor
// and sets `temp` to the name, or returns -1 with errno set.
int create_temp(const std::string& target, std::string& temp, const TempNamer& namer = {});

// An output file of the run: its unit and its name.
struct OutputName {
    int unit;
    std::string path;
};

// Checks, before any of them is written, that each of `files` can be written
// as OutFile writes it: its name leads (through symbolic links, to their last
// target) to a regular file OutFile may replace, or to no file, and the
// temporary file the writer would make for it can be made and removed (each
// name is tried with one, removed at once); and that no two of them, nor
// one of them and one of the files of `held` (files the run keeps open and
// no output may replace, as its lock file), lead to one file, which the
// later write would replace. Throws the IoError that OutFile would throw for
// the first that cannot, or one that names both files, so that a run stops
// before its work rather than at its first save.
void check_outputs(const std::vector<OutputName>& files, const std::vector<std::string>& held = {});

// Creates and removes, in `dir`, a hidden temporary file made as OutFile
// makes its own: exclusively, under a name no other process can foresee, so
// that a link or a named pipe planted in the directory is never opened; a
// folder marked append-only or immutable is refused without one. Returns an
// empty text when that works, or what kept it from working.
std::string probe_directory(const std::string& dir);

// The mark a file system keeps on the regular file or folder `name` that
// forbids renaming over it or removing from it, read from the file's flags:
// "immutable", "append-only", or an empty text when it has neither or they
// cannot be read (no such file, not readable, or flags the file system does
// not keep). The output checks read the marks through the status query and
// come here where that does not report them.
std::string mark_from_flags(const std::string& name);

// What keeps the open file `fd` from serving as a data file: "not a regular
// file" for a named pipe, a device or a directory, the failure of the status
// query, or an empty text for a regular file. Files opened without waiting
// (O_NONBLOCK), so that a named pipe in a file's place cannot hang the run,
// are checked with it before use.
std::string not_regular(int fd);

// Builds a file name from fixed-width pieces: the pieces are joined as they
// are and only trailing blanks are removed.
std::string file_name(std::string_view joined);

}  // namespace textio

#include "textio/io_impl.hpp"
