/*
 * Copies one example's input files into a fresh temporary directory, edits them as text, and runs
 * the input stage or the whole program there, returning the run's Outcome. Each edit reads the
 * whole file, changes it in memory and writes the whole text back.
 */
#include "support/workdir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "control/program.hpp"
#include "input/readin.hpp"

namespace testsupport {

namespace fs = std::filesystem;

Workdir::Workdir(const std::string& example) {
    dir_.make_workdir();
    const fs::path src = fs::path(CHANNEL_SOURCE_DIR) / "examples" / example;
    for (const char* sub : {"in", "dat"}) {
        // An example without the folder is skipped, not an error.
        if (!fs::exists(src / sub)) continue;
        for (const auto& e : fs::directory_iterator(src / sub))
            fs::copy_file(e.path(), fs::path(path()) / sub / e.path().filename());
    }
}

void Workdir::edit(const std::string& rel, const std::string& from, const std::string& to) {
    std::string text = read_text(path(rel));
    auto at = text.find(from);
    // Only the first occurrence changes; a missing text throws rather than leaving the file as it
    // was.
    if (at == std::string::npos) throw std::runtime_error(rel + " holds no \"" + from + "\"");
    text.replace(at, from.size(), to);
    std::ofstream(path(rel)) << text;
}

void Workdir::set_line(const std::string& rel, int n, const std::string& text) {
    std::istringstream in(read_text(path(rel)));
    std::ostringstream out;
    std::string line;
    // When the file has fewer than n lines, nothing is replaced.
    for (int k = 1; std::getline(in, line); ++k) out << (k == n ? text : line) << '\n';
    std::ofstream(path(rel)) << out.str();
}

void Workdir::set_run(int nprod, int nequil, int nprint) {
    // set_run(100, 20, 10) writes "   100   nprod" as the fourth line.
    set_line("in/in-simulation.dat", 4, "   " + std::to_string(nprod) + "   nprod");
    set_line("in/in-simulation.dat", 5, "   " + std::to_string(nequil) + "   nequil");
    set_line("in/in-simulation.dat", 6, "   " + std::to_string(nprint) + "   nprint");
}

Outcome Workdir::readin(chan::State& st) {
    return run_in(path(), [&] { chan::readin(st); });
}

Outcome Workdir::program(chan::State& st) {
    return run_in(path(), [&] { chan::run_program(st); });
}

chan::StatePtr example_after_input(Workdir& wd) {
    chan::StatePtr st = chan::make_state();
    Outcome o = wd.readin(*st);
    // EXPECT rather than ASSERT, so the state is still returned after a failure.
    EXPECT_FALSE(o.stopped) << o.message;
    EXPECT_FALSE(o.io_error) << o.io_line;
    return st;
}

}  // namespace testsupport
