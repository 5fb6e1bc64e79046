// Bad input must never crash the program. For every input file of short runs
// of the examples, each line is deleted or cut in half, each value is
// replaced by a word, a huge value, zero and a negative value (a whole number
// also by the lowest 32-bit value), and the file is emptied or removed; the deliverable channel-019 runs every such case (in
// the sanitizer build its sanitized deliverable). Each case must end as a
// normal run (status 0, nothing on standard error but at most six one-line
// warnings), or as a stop (status 1) or an input/output failure (status 2)
// with its message as one line on standard error, after at most the same
// warnings — never with a signal, a sanitizer report, an internal error or
// a hang. A run that has finished its input stage may be cut: a huge block
// count or number of Widom insertions makes a legitimately long run; so may
// one still placing a random start configuration, which takes a minute or
// more before it gives up.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/elements.hpp"
#include "support/stop.hpp"
#include "support/subprocess.hpp"
#include "support/tmpdir.hpp"
#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;
using testsupport::Workdir;

#if defined(CHANNEL_BOUNDS_CHECK)
// The sanitized program runs several times slower: the sanitizer build runs
// every second line or value change (and every file-level case), unless
// CHANNEL_SWEEP_FULL is set; the optimised build runs them all.
constexpr double kSlow = 3.0;
constexpr std::size_t kStride = 2;
#else
constexpr double kSlow = 1.0;
constexpr std::size_t kStride = 1;
#endif
constexpr double kInputBound = 120.0 * kSlow;  // seconds for a whole case
constexpr double kGrace = 2.0 * kSlow;         // seconds once the input stage is done
const std::string kEquilibration = "  Start equilibration\n";
// A random start configuration that cannot be placed is given up only after
// a thousand rounds of a million trials: a minute or more. A run still
// placing its ions some seconds after it began is cut there.
constexpr double kPlacementGrace = 3.0 * kSlow;
const std::string kPlacement = "  Making initial configuration \n";
const std::string kPlaced = "  Initial configuration made\n";
// The warnings a run may give: a charged group for each of at most 3 salts,
// a charged cell at the start, production blocks left unsaved, and results
// that are not finite.
constexpr std::size_t kMaxWarnings = 6;

// The files of a working directory (relative path -> content).
using Files = std::map<std::string, std::string>;

Files files_of(const Workdir& wd) {
    Files f;
    for (const char* d : {"in", "dat", "conf"})
        for (const auto& e : fs::directory_iterator(wd.path(d)))
            f[std::string(d) + "/" + e.path().filename().string()] = testsupport::read_text(e.path().string());
    return f;
}

// One line of text replaced, removed or cut.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines = testsupport::log_lines(text);
    if (!text.empty() && text.back() != '\n') lines.push_back(text.substr(text.rfind('\n') + 1));
    return lines;
}

std::string join_lines(const std::vector<std::string>& lines) {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
}

bool is_number(const std::string& t) {
    std::size_t k = 0, digits = 0;
    if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
    for (; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k) ++digits;
    if (k < t.size() && t[k] == '.')
        for (++k; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k) ++digits;
    if (digits == 0) return false;
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
        ++k;
        if (k < t.size() && (t[k] == '-' || t[k] == '+')) ++k;
        std::size_t e0 = k;
        for (; k < t.size() && std::isdigit(static_cast<unsigned char>(t[k])); ++k) {
        }
        if (k == e0) return false;
    }
    return k == t.size();
}

struct Token {
    std::size_t at, len;
    bool integer;
};

// The values of a line: its numbers up to the first word of more than four
// characters (the comments that follow the values in the input files).
std::vector<Token> values(const std::string& line) {
    std::vector<Token> v;
    std::size_t k = 0;
    while (k < line.size()) {
        while (k < line.size() && (line[k] == ' ' || line[k] == ',')) ++k;
        std::size_t b = k;
        while (k < line.size() && line[k] != ' ' && line[k] != ',') ++k;
        if (k == b) break;
        const std::string t = line.substr(b, k - b);
        if (is_number(t))
            v.push_back({b, k - b, t.find_first_of(".eE") == std::string::npos});
        else if (t.size() > 4)
            break;
    }
    return v;
}

struct Case {
    bool file_level;                     // the file emptied or removed
    std::string label;                   // file, line and change
    const Files* base;                   // the unchanged input
    std::string file;                    // the changed file
    std::optional<std::string> content;  // its new content; none: the file is missing
};

// Line changes of `file` for the lines `which` (1-based; all lines when
// empty); the values of the lines `passed` (lines the reader passes over) are
// left alone.
void line_cases(std::vector<Case>& cases, const Files& base, const std::string& file, std::vector<int> which = {},
                const std::vector<int>& passed = {}) {
    const std::vector<std::string> lines = split_lines(base.at(file));
    if (which.empty())
        for (int n = 1; n <= static_cast<int>(lines.size()); ++n) which.push_back(n);
    auto add = [&](int n, const std::string& what, std::vector<std::string> changed) {
        cases.push_back({false, file + " line " + std::to_string(n) + ": " + what, &base, file, join_lines(changed)});
    };
    for (int n : which) {
        const std::string& line = lines.at(static_cast<std::size_t>(n - 1));
        std::vector<std::string> changed = lines;
        changed.erase(changed.begin() + (n - 1));
        add(n, "deleted", changed);
        if (line.size() >= 2) {
            changed = lines;
            changed[static_cast<std::size_t>(n - 1)] = line.substr(0, line.size() / 2);
            add(n, "cut to \"" + line.substr(0, line.size() / 2) + "\"", changed);
        }
        if (std::find(passed.begin(), passed.end(), n) != passed.end()) continue;
        for (const Token& t : values(line)) {
            const std::string old = line.substr(t.at, t.len);
            const bool zero = std::strtod(old.c_str(), nullptr) == 0.0;
            std::vector<std::string> subs = {"x", t.integer ? "2147483647" : "1e300"};
            if (!zero) subs.push_back(t.integer ? "0" : "0.0");
            if (!zero && old[0] != '-') subs.push_back("-" + old);
            if (t.integer) subs.push_back("-2147483648");
            for (const std::string& s : subs) {
                changed = lines;
                changed[static_cast<std::size_t>(n - 1)] = line.substr(0, t.at) + s + line.substr(t.at + t.len);
                add(n, old + " -> " + s, changed);
            }
        }
    }
}

void file_cases(std::vector<Case>& cases, const Files& base, const std::string& file) {
    cases.push_back({true, file + ": empty", &base, file, std::string()});
    cases.push_back({true, file + ": missing", &base, file, std::nullopt});
}

struct Verdict {
    bool ok = true;
    std::string why;
};

Verdict judge(const testsupport::RunResult& r) {
    const bool input_done = r.out.find(kEquilibration) != std::string::npos;
    for (const char* bad : {"runtime error", "Sanitizer", "outside bounds", "internal error", "terminate"})
        if (r.err.find(bad) != std::string::npos) return {false, std::string("report \"") + bad + "\""};
    if (r.signal != 0) return {false, "signal " + std::to_string(r.signal)};
    if (r.timed_out) {
        const bool placing = r.out.find(kPlacement) != std::string::npos && r.out.find(kPlaced) == std::string::npos;
        return input_done || placing ? Verdict{} : Verdict{false, "no end within the input stage"};
    }
    // Standard error: at most kMaxWarnings warnings, then nothing on a
    // normal end, and exactly one line, the message, on a stop or an
    // input/output failure.
    if (!r.err.empty() && r.err.back() != '\n') return {false, "standard error does not end with a line end"};
    const std::vector<std::string> lines = testsupport::log_lines(r.err);
    std::size_t warnings = 0;
    while (warnings < lines.size() && lines[warnings].rfind("warning: ", 0) == 0) ++warnings;
    if (warnings > kMaxWarnings) return {false, std::to_string(warnings) + " warnings"};
    const std::size_t rest = lines.size() - warnings;
    if (r.exit_code == 0) return rest == 0 ? Verdict{} : Verdict{false, "status 0 with standard error"};
    if (r.exit_code != 1 && r.exit_code != 2) return {false, "status " + std::to_string(r.exit_code)};
    if (rest == 0) return {false, "status " + std::to_string(r.exit_code) + " without a message"};
    if (rest != 1 || lines.back().size() < 5) return {false, "not one line on standard error"};
    return {};
}

// The processors this test may run on.
unsigned processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
    return std::thread::hardware_concurrency();
}

// Runs the cases on all processors, and fails the test for each case that
// ends badly.
void run_cases(const std::vector<Case>& all) {
    const std::string program = testsupport::deliverable("019");
    std::vector<Case> cases;
    const std::size_t stride = std::getenv("CHANNEL_SWEEP_FULL") ? 1 : kStride;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i].file_level || i % stride == 0) cases.push_back(all[i]);
    // A sanitized program keeps a smaller quarantine of freed blocks and
    // shorter allocation stacks, and makes no leak check at its end (the
    // suite's own tests check the same code for leaks): every other report
    // is still made, and a run costs a third of the time.
    std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
    setenv("ASAN_OPTIONS",
           ((asan.empty() ? "" : asan + ":") + "quarantine_size_mb=16:malloc_context_size=4:detect_leaks=0").c_str(), 1);
    std::atomic<std::size_t> next{0};
    std::mutex mu;
    std::vector<std::string> failures;
    std::map<std::string, int> messages;  // distinct stop messages, for CHANNEL_SWEEP_VERBOSE
    std::vector<std::pair<double, std::string>> times;
    auto worker = [&] {
        for (std::size_t i; (i = next++) < cases.size();) {
            const Case& c = cases[i];
            testsupport::TempDir dir;
            dir.make_workdir();
            for (const auto& [rel, text] : *c.base)
                if (rel != c.file) std::ofstream(dir.path() + "/" + rel) << text;
            if (c.content) std::ofstream(dir.path() + "/" + c.file) << *c.content;
            auto t0 = std::chrono::steady_clock::now();
            testsupport::RunOptions opt;
            opt.seconds = kInputBound;
            opt.cuts = {{kEquilibration, kGrace}, {kPlacement, kPlacementGrace, kPlaced}};
            testsupport::RunResult r = testsupport::run_program(program, dir.path(), opt);
            double el = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            Verdict v = judge(r);
            std::lock_guard<std::mutex> lock(mu);
            times.emplace_back(el, c.label);
            ++messages[r.timed_out ? "(cut after the input stage)" : r.err.empty() ? "(status " + std::to_string(r.exit_code) + ")" : r.err];
            if (!v.ok) {
                std::string tail = r.out.size() > 300 ? r.out.substr(r.out.size() - 300) : r.out;
                failures.push_back(c.label + ": " + v.why + "\n--- stderr:\n" + r.err.substr(0, 2000) +
                                   "--- end of log:\n" + tail);
            }
        }
    };
    unsigned n = std::max(2u, processors());
    std::vector<std::thread> pool;
    for (unsigned k = 0; k < n; ++k) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    if (std::getenv("CHANNEL_SWEEP_VERBOSE")) {
        for (const auto& [m, count] : messages) std::printf("%5d  %s%s", count, m.c_str(), m.back() == '\n' ? "" : "\n");
        std::sort(times.rbegin(), times.rend());
        double sum = 0;
        for (auto& t : times) sum += t.first;
        std::printf("%zu cases, %.1f s in all\n", times.size(), sum);
        for (std::size_t k = 0; k < 15 && k < times.size(); ++k) std::printf("%8.2f s  %s\n", times[k].first, times[k].second.c_str());
    }
    for (const std::string& f : failures) ADD_FAILURE() << f;
}

TEST(Sweep, VerdictsOnHowARunEnds) {
    const std::string done = "  tosi = ...\n" + kEquilibration;
    const struct {
        const char* what;
        testsupport::RunResult r;
        bool ok;
    } cases[] = {
        {"normal end", {0, 0, false, done, ""}, true},
        {"stop", {1, 0, false, "", "nspec too large\n"}, true},
        {"input failure", {2, 0, false, "", "channel: unit 21, file in/in-ions.dat: end of file after line 3\n"}, true},
        {"stop without a message", {1, 0, false, " Bummer! ...\n", ""}, false},
        {"stop with an empty line", {1, 0, false, "", "\n"}, false},
        {"stop with a message without a line end", {1, 0, false, "", "nspec too large"}, false},
        {"stop after a warning", {1, 0, false, done, "warning: the last 1 of nprod = 1 ...\nnspec too large\n"}, true},
        {"stop with only a warning", {1, 0, false, done, "warning: the last 1 of nprod = 1 ...\n"}, false},
        {"stop with a warning after the message", {1, 0, false, done, "nspec too large\nwarning: the last 1 ...\n"},
         false},
        {"cut after the input stage", {-1, 0, true, done, ""}, true},
        {"cut within the input stage", {-1, 0, true, "  tosi = ...\n", ""}, false},
        {"cut while placing the ions", {-1, 0, true, "  tosi = ...\n" + kPlacement + "  N(Na)=  4\n", ""}, true},
        {"cut after placing the ions", {-1, 0, true, "  tosi = ...\n" + kPlacement + kPlaced, ""}, false},
        {"normal end with a warning", {0, 0, false, done, "warning: the last 1 of nprod = 1 ...\n"}, true},
        {"normal end with two warnings",
         {0, 0, false, done, "warning: the last 1 of nprod = 1 ...\nwarning: wid/bchs-1-Na.019 holds ...\n"},
         true},
        {"normal end with six warnings",
         {0, 0, false, done, "warning: a\nwarning: b\nwarning: c\nwarning: d\nwarning: e\nwarning: f\n"},
         true},
        {"normal end with seven warnings",
         {0, 0, false, done, "warning: a\nwarning: b\nwarning: c\nwarning: d\nwarning: e\nwarning: f\nwarning: g\n"},
         false},
        {"stop after six warnings",
         {1, 0, false, done, "warning: a\nwarning: b\nwarning: c\nwarning: d\nwarning: e\nwarning: f\nnspec too large\n"},
         true},
        {"normal end with a warning and more", {0, 0, false, done, "warning: the last 1 ...\nmore\n"}, false},
        {"signal", {-1, 11, false, "", ""}, false},
        {"bounds failure", {-1, 6, false, "", "index 401 outside bounds 1..400\n"}, false},
        {"sanitizer report with a stop status", {1, 0, false, "", "x.cpp:3:5: runtime error: overflow\n"}, false},
        {"two lines", {1, 0, false, "", "one\ntwo\n"}, false},
        {"normal end with a message", {0, 0, false, done, "warning\n"}, false},
        {"internal error", {3, 0, false, "", "internal error: vector\n"}, false},
        {"input failure without a message", {2, 0, false, "", ""}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(c.r).ok, c.ok) << c.what;
}

// The example with short run lengths: one production block with its save and
// one Widom pass of one insertion per cell, coarse z-bins and (z,r) cells.
void shorten(Workdir& wd) {
    wd.set_run(1, 0, 1);
    wd.set_line("in/in-simulation.dat", 2, "   2.0   5.0      drg dzg0");
    wd.set_line("in/in-simulation.dat", 10, "   1              nwtry");
    wd.set_line("in/in-simulation.dat", 11, "   1000           nwint");
}

TEST(Sweep, ParameterFiles) {
    Workdir wd("channel");
    shorten(wd);
    const Files base = files_of(wd);
    wd.set_line("in/in-simulation.dat", 14, "   T              lchem");
    const Files with_chempots = files_of(wd);
    std::vector<Case> cases;
    for (const char* f : {"in/in-ions.dat", "in/in-simulation.dat", "in/in-geometry.dat"}) {
        line_cases(cases, base, f);
        file_cases(cases, base, f);
    }
    line_cases(cases, with_chempots, "in/in-chempots.dat");
    file_cases(cases, with_chempots, "in/in-chempots.dat");
    run_cases(cases);
}

TEST(Sweep, StartConfiguration) {
    // A neutral configuration of eight ions written by a run, read back as
    // conf/c0.
    constexpr int kCounts[4] = {2, 3, 2, 1};  // Ox, Cl, Na, Ca
    Workdir wd("channel");
    shorten(wd);
    const char* const counts[4] = {"   8", "  96", "  96", "   2"};
    const char* const records[4] = {"   400  1.0   0.0   -0.5", "   200  0.5   0.1   -1.0",
                                    "   200  0.5   0.1    1.0", "   200  0.5   0.1    2.0"};
    for (int s = 0; s < 4; ++s)
        wd.edit("in/in-ions.dat", std::string("\n") + counts[s] + records[s],
                "\n   " + std::to_string(kCounts[s]) + records[s]);
    wd.set_run(0, 0, 1);
    auto st = chan::make_state();
    auto o = wd.program(*st);
    ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_line;
    fs::copy_file(wd.path("conf/c.019"), wd.path("conf/c0"));
    fs::remove(wd.path("conf/c.019"));
    for (const char* f : {"dat/chemp-eq.dat", "dat/vjz.dat"}) fs::remove(wd.path(f));
    wd.set_run(1, 0, 1);
    wd.set_line("in/in-simulation.dat", 3, "   T              lrest");
    const Files base = files_of(wd);
    ASSERT_EQ(split_lines(base.at("conf/c0")).size(), 43u);
    std::vector<Case> cases;
    // The geometry of lines 2 to 6 and the grid sizes of each species (the
    // line after its count) are written for the reader of the file and are
    // not read back.
    std::vector<int> passed = {2, 3, 4, 5, 6};
    for (int line = 8, s = 0; s < 4; line += 4 + kCounts[s], ++s) passed.push_back(line + 1);
    line_cases(cases, base, "conf/c0", {}, passed);
    file_cases(cases, base, "conf/c0");
    run_cases(cases);
}

TEST(Sweep, BoundaryElementFiles) {
    // The dielectric example on a set of 20 elements. Lines of one kind are
    // alike, so the changes go to the header and the first, second and last
    // lines of each kind.
    constexpr int n = 20;
    Workdir wd("channel-polar");
    for (const auto& e : fs::directory_iterator(wd.path("dat"))) fs::remove(e.path());
    testsupport::write_small_elements(wd.path(), n);
    shorten(wd);
    const Files base = files_of(wd);
    std::vector<Case> cases;
    // dat/amx.dat: npatch, header, row 1 (its first and last values and its
    // end line), row 2 (a factor of L, the diagonal), the last value and the
    // last end line.
    const int row = n + 1;
    line_cases(cases, base, "dat/amx.dat", {1, 2, 3, 2 + n, 2 + row, 3 + row, 4 + row, 1 + n * row, 2 + n * row});
    for (const char* f : {"dat/indx.dat", "dat/centers.dat", "dat/normal.dat", "dat/area.dat", "dat/3regio.dat",
                          "dat/deps.dat"})
        line_cases(cases, base, f, {1, 2, n});
    for (const char* f : {"dat/amx.dat", "dat/indx.dat", "dat/centers.dat", "dat/normal.dat", "dat/area.dat",
                          "dat/3regio.dat", "dat/deps.dat"})
        file_cases(cases, base, f);
    run_cases(cases);
}

}  // namespace
