// A working directory holding a copy of one of the examples (in/ and, when
// the example has them, the boundary-element tables in dat/), with textual
// edits of its files, and runs of the input stage or the whole program in it.
#pragma once

#include <string>
#include <vector>

#include "model/records.hpp"
#include "support/outcome.hpp"
#include "support/tmpdir.hpp"

namespace testsupport {

class Workdir {
public:
    explicit Workdir(const std::string& example = "channel");
    Workdir(const Workdir&) = delete;
    Workdir& operator=(const Workdir&) = delete;

    const std::string& path() const { return dir_.path(); }
    std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }

    // Replaces the first occurrence of `from` by `to` in the file rel.
    void edit(const std::string& rel, const std::string& from, const std::string& to);
    // Replaces line n (1-based) of the file rel.
    void set_line(const std::string& rel, int n, const std::string& text);

    // Run lengths and intervals of in/in-simulation.dat.
    void set_run(int nprod, int nequil, int nprint);

    // The whole input stage on st, in this directory.
    Outcome readin(chan::State& st);
    // The whole program on st, in this directory.
    Outcome program(chan::State& st);

private:
    TempDir dir_;
};

// The input stage of an example into a fresh state (the test fails when the
// stage does not end normally).
chan::StatePtr example_after_input(Workdir& wd);

}  // namespace testsupport
