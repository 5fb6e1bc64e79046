#include "control/program.hpp"

#include <csignal>
#include <cstdint>
#include <string>
#include <vector>

#include "control/rundir.hpp"
#include "control/wrcf.hpp"
#include "control/zero.hpp"
#include "input/readi.hpp"
#include "input/readin.hpp"
#include "model/units.hpp"
#include "moves/moves.hpp"
#include "sampling/sampling.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

void run_program(State& st) {
    auto& out = textio::out();
    // Before anything is read or written: the folders the run writes to, and
    // the lock of this run number in this directory.
    check_output_directories();
    i32 nrun = 0;
    readi(nrun);
    Text<3> crun{};
    run_tag(nrun, crun);
    const RunLock lock(crun);

    textio::wlist(out, " Start MC for calcium channel");
    readin(st);
    // Every file the blocks will write, checked before the first of them:
    // a result name that cannot be written stops the run now, not after
    // the hours up to its first save. The tables the input stage has
    // written are listed too, so that no later file replaces them.
    std::vector<textio::OutputName> outputs{{unit::chempeq, kChempEqFile},
                                            {unit::vjz, kVjzFile},
                                            {unit::conf, conf_file_name(st)}};
    if (st.simp.nprod >= st.simp.nprint) {
        const std::vector<textio::OutputName> saved = save_file_names(st);
        outputs.insert(outputs.end(), saved.begin(), saved.end());
    }
    textio::check_outputs(outputs, {lock.path()});
    const std::string unsaved = unsaved_blocks_warning(st.simp.nprod, st.simp.nprint);
    if (!unsaved.empty()) textio::warn(unsaved);
    wrcf(st, 0);
    zero(st);
    textio::wlist(out, " Start equilibration");

    // The input stage has made sure that nprint >= 1, and nwint >= 1 when
    // Widom sampling is on.
    const int nprint = st.simp.nprint;
    // Block counters run in 64 bits so that a count of 2147483647 blocks ends;
    // each value they take fits the 32-bit block number of the records.
    for (std::int64_t ib64 = 1; ib64 <= st.simp.nequil; ++ib64) {
        const int ib = static_cast<int>(ib64);
        for (int step = 1; step <= kStepsPerBlock; ++step) tryeq(st);
        if (ib % nprint == 0) {
            wrcf(st, ib);
            textio::wlist(out, ib, " I am equilibrating");
        }
    }

    zero(st);
    textio::wlist(out, " Start simulation");
    const bool widom = st.widom.lwidom;
    const int nwint = st.simp.nwint;
    for (std::int64_t ib64 = 1; ib64 <= st.simp.nprod; ++ib64) {
        const int ib = static_cast<int>(ib64);
        for (int istep = 1; istep <= kStepsPerBlock; ++istep) {
            tryeq(st);
            accum(st);
            if (widom && istep % nwint == 0) testp(st);
        }
        hist(st);
        if (ib % nprint == 0) {
            saves(st, ib);
            wrcf(st, ib);
        }
    }
    textio::wlist(out, " End of simulation");
}

int program_main() {
    // A file-size limit (ulimit -f) then fails a write like a full disk, with
    // its diagnostic, instead of killing the run without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    return textio::run_guarded([] {
        StatePtr st = make_state();
        run_program(*st);
    });
}

}  // namespace chan
