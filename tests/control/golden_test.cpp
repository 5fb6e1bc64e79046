// Golden runs: short runs of both examples must give the same output files
// and log, byte for byte, as the fingerprints recorded in golden/. A change
// of any printed digit, any draw of the random stream or any file layout
// shows here. After an intended change of results, rerun this test with
// CHANNEL_UPDATE_GOLDEN=1 in the environment to record new fingerprints.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "support/workdir.hpp"

namespace {

namespace fs = std::filesystem;

std::uint64_t fnv1a(const std::string& s) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return h;
}

std::string fingerprints(const testsupport::Workdir& wd, const std::string& log) {
    std::map<std::string, std::string> files;
    files["log"] = log;
    for (const char* d : {"dat", "conf", "res", "wid"})
        for (const auto& e : fs::directory_iterator(wd.path(d))) {
            std::string name = e.path().filename().string();
            if (std::string(d) == "conf" && name.rfind("lock.", 0) == 0) continue;  // the run's lock
            if (std::string(d) == "dat" && name.find(".dat") != std::string::npos && name != "chemp-eq.dat" &&
                name != "vjz.dat")
                continue;  // boundary-element tables are input
            files[std::string(d) + "/" + name] = testsupport::read_text(e.path().string());
        }
    std::ostringstream out;
    for (const auto& [name, text] : files) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(fnv1a(text)));
        out << buf << "  " << name << "\n";
    }
    return out.str();
}

void golden_run(const std::string& example, int nprod, int nequil, const char* nwtry) {
    testsupport::Workdir wd(example);
    wd.set_run(nprod, nequil, 1);
    wd.set_line("in/in-simulation.dat", 10, std::string("   ") + nwtry + "   nwtry");
    auto st = chan::make_state();
    auto o = wd.program(*st);
    ASSERT_FALSE(o.stopped || o.io_error) << o.message << o.io_line;
    const std::string got = fingerprints(wd, o.log);
    const std::string path = std::string(CHANNEL_SOURCE_DIR) + "/tests/control/golden/" + example + ".txt";
    const char* update = std::getenv("CHANNEL_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream(path) << got;
        return;
    }
    EXPECT_EQ(got, testsupport::read_text(path)) << "outputs of " << example << " changed";
}

TEST(Golden, HomogeneousExample) { golden_run("channel", 3, 1, "5"); }

TEST(Golden, DielectricExample) { golden_run("channel-polar", 1, 1, "1"); }

}  // namespace
