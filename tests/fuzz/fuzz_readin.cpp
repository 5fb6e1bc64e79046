// Fuzz target: the whole input stage on arbitrary input files. The input is
// a set of files, each introduced by a line "@@ <path>" naming one of the
// files the stage reads (in/..., conf/c0, dat/...); text before the first
// such line, and files of other names, are ignored, and a file the input
// does not hold is missing from the working directory. The stage runs on a
// fresh State in a private working directory and must either return or end
// with a stop or an I/O diagnostic; anything else (a sanitizer report, a
// bounds failure, another exception) is a finding.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "input/readin.hpp"
#include "model/records.hpp"
#include "textio/io.hpp"

namespace {

namespace fs = std::filesystem;

constexpr const char* kInputs[] = {
    "in/in-ions.dat",  "in/in-simulation.dat", "in/in-geometry.dat", "in/in-chempots.dat",
    "conf/c0",         "dat/amx.dat",          "dat/indx.dat",       "dat/centers.dat",
    "dat/normal.dat",  "dat/area.dat",         "dat/3regio.dat",     "dat/deps.dat",
};

bool is_input(std::string_view path) {
    for (const char* p : kInputs)
        if (path == p) return true;
    return false;
}

// The working directory, made on first use and removed at exit (its name is
// kept in a plain array, which outlives the static strings).
char g_dir[4096];

const char* workdir() {
    if (!g_dir[0]) {
        std::string tmpl = (fs::temp_directory_path() / "channel-fuzz-readin-XXXXXX").string();
        if (tmpl.size() >= sizeof g_dir || !mkdtemp(tmpl.data())) std::abort();
        for (const char* d : {"in", "dat", "conf", "res", "wid"}) fs::create_directories(tmpl + "/" + d);
        tmpl.copy(g_dir, tmpl.size());
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(g_dir, ec);
        });
    }
    return g_dir;
}

// Writes the files of the input into the working directory, after removing
// those of the previous input.
void lay_out(std::string_view text) {
    const std::string dir = workdir();
    for (const char* p : kInputs) {
        std::error_code ec;
        fs::remove(dir + "/" + p, ec);
    }
    std::ofstream file;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, next - pos);
        if (line.substr(0, 3) == "@@ ") {
            std::string_view path = line.substr(3);
            while (!path.empty() && (path.back() == '\n' || path.back() == ' ')) path.remove_suffix(1);
            if (file.is_open()) file.close();
            if (is_input(path)) file.open(dir + "/" + std::string(path), std::ios::binary | std::ios::trunc);
        } else if (file.is_open()) {
            file.write(line.data(), static_cast<std::streamsize>(line.size()));
        }
        pos = next;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    lay_out(std::string_view(reinterpret_cast<const char*>(data), size));
    char old[4096];
    if (!getcwd(old, sizeof old) || chdir(workdir()) != 0) std::abort();
    {
        textio::Capture log;  // the echo log is not wanted here
        chan::StatePtr st = chan::make_state();
        try {
            // A start configuration that cannot be placed is given up after
            // two restarts rather than the run's thousand (minutes each).
            chan::readin(*st, 2);
        } catch (const textio::Stop&) {
        } catch (const textio::IoError&) {
        }
    }
    if (chdir(old) != 0) std::abort();
    return 0;
}
