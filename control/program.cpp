#include "control/program.hpp"

#include "control/zero.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

void run_program(State& st) {
    auto& out = textio::out();
    textio::wlist(out, " Start MC for calcium channel");
    zero(st);
    textio::wlist(out, " Start equilibration");
    zero(st);
    textio::wlist(out, " Start simulation");
    textio::wlist(out, " End of simulation");
}

int program_main() {
    return textio::run_guarded([] {
        StatePtr st = make_state();
        run_program(*st);
    });
}

}  // namespace chan
