// A working directory holding a copy of the example's input files, with
// textual edits of single files, and a run of the model part of the input
// stage (readin_model) on it that records the log and how the run ended.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "input/readin.hpp"
#include "support/outcome.hpp"
#include "support/tmpdir.hpp"

namespace inputtest {

// Replace the first occurrence of `from` by `to` in in/<file>.
struct Edit {
    std::string file;
    std::string from;
    std::string to;
};

using testsupport::Outcome;

class ExampleDir {
public:
    // A copy of examples/<example>/in.
    explicit ExampleDir(const std::string& example = "channel") {
        dir_.make_workdir();
        const std::string src = std::string(CHANNEL_SOURCE_DIR) + "/examples/" + example + "/in/";
        for (const char* f : {"in-ions.dat", "in-simulation.dat", "in-geometry.dat", "in-chempots.dat"})
            std::filesystem::copy_file(src + f, path("in/") + f);
    }
    std::string path(const std::string& rel) const { return dir_.path() + "/" + rel; }

    void edit(const Edit& e) {
        const std::string p = path("in/" + e.file);
        std::string text = testsupport::read_text(p);
        const auto at = text.find(e.from);
        ASSERT_NE(at, std::string::npos) << e.file << " holds no \"" << e.from << "\"";
        text.replace(at, e.from.size(), e.to);
        std::ofstream(p) << text;
    }
    void edit(const std::vector<Edit>& edits) {
        for (const Edit& e : edits) edit(e);
    }

    // readin_model on st, in this directory.
    Outcome run(chan::State& st) {
        chan::InputLocals loc;
        return run(st, loc);
    }
    // The same, keeping the stage's locals (the temperature among them).
    Outcome run(chan::State& st, chan::InputLocals& loc) {
        return testsupport::run_in(dir_.path(), [&] { chan::readin_model(st, loc); });
    }
    // The whole input stage on st, in this directory.
    Outcome run_readin(chan::State& st) {
        return testsupport::run_in(dir_.path(), [&] { chan::readin(st); });
    }

    // The files the run has left in dat/, conf/, res/ and wid/ (relative
    // paths, sorted).
    std::vector<std::string> written() const {
        std::vector<std::string> v;
        for (const char* d : {"dat", "conf", "res", "wid"})
            for (const auto& e : std::filesystem::directory_iterator(path(d)))
                v.push_back(std::string(d) + "/" + e.path().filename().string());
        std::sort(v.begin(), v.end());
        return v;
    }

private:
    testsupport::TempDir dir_;
};

// readin_model on st in a fresh copy of the example with the given edits.
inline Outcome run_edited(const std::vector<Edit>& edits, chan::State& st) {
    ExampleDir dir;
    dir.edit(edits);
    return dir.run(st);
}

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::size_t a = 0;
    while (a < text.size()) {
        std::size_t b = text.find('\n', a);
        if (b == std::string::npos) b = text.size();
        v.push_back(text.substr(a, b - a));
        a = b + 1;
    }
    return v;
}

// The last line of a log.
inline std::string last_line(const std::string& log) {
    auto v = lines_of(log);
    return v.empty() ? std::string() : v.back();
}

}  // namespace inputtest
