// The input stage: its order of steps, the constants and the run number.
#include "input/readin.hpp"

#include "input/lookup.hpp"
#include "input/readi.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

// Each step uses what earlier ones set: lookup takes the positions of the start configuration, and
// grids takes dzg0 from loc, so the steps keep this order.
void readin(State& st, int max_restarts) {
    InputLocals loc;
    readin_model(st, loc);
    echo_parameters(st, loc);
    start_configuration(st, loc, max_restarts);
    clear_region_counts(st);
    // The origin only chooses the wording of an overlap stop: conf/c0 on a restart, the random
    // placement otherwise.
    lookup(st, loc.lrest ? StartFrom::c0 : StartFrom::random);
    fill_region_lists(st);
    jump_zones(st);
    grids(st, loc);
    widom_slabs(st);
}

void readin_model(State& st, InputLocals& loc) {
    input_constants(st);
    input_run_number(st);
    read_species(st, loc);
    read_simulation(st, loc);
    read_geometry(st, loc);
    salt_makeup(st);
    chemical_potentials(st, loc);
    // Runs before write_chemical_potentials, so a refusal stops the run before dat/chemp-eq.dat is
    // written.
    check_derivable(st, loc);
    write_chemical_potentials(st);
    derive_geometry(st, loc);
    derive_regions(st);
    derive_bulk_and_charge_scale(st, loc);
    derive_species_tables(st, loc);
    net_charge_check(st, loc);
    warn_charged_cell(st, loc);
}

void input_constants(State& st) {
    st.const_.pi = 3.141592653589793;
    st.const_.twopi = 6.283185307179586;
    // 1e27 cubic angstrom in a litre, divided by Avogadro's number 6.02214076e23.
    st.const_.tosi = 1660.5392767355124;  // cubic angstrom per ion at 1 mol/L
    textio::wlist(textio::out(), " tosi = ", st.const_.tosi);
}

void run_tag(i32 n, Text<3>& crun) {
    // Three characters from the digits of n; from 1000 on the first
    // character runs past '9' (':' for 1000..1099 and so on).
    char* c = crun.c;
    if (n <= 9) {
        c[0] = '0';
        c[1] = '0';
        c[2] = static_cast<char>(48 + n);
    } else if (n <= 99) {
        c[0] = '0';
        c[1] = static_cast<char>(48 + n / 10);
        c[2] = static_cast<char>(48 + n % 10);
    } else {
        // n = 123 gives "123"; n = 42 gives "042" and n = 7 gives "007" in the branches above.
        c[0] = static_cast<char>(48 + n / 100);
        c[1] = static_cast<char>(48 + (n % 100) / 10);
        c[2] = static_cast<char>(48 + n % 10);
    }
}

void input_run_number(State& st) {
    auto& out = textio::out();
    readi(st.spec.nrun);
    // Each run number gets its own seed: run 1 seeds 12584211, run 2 seeds 12584212.
    st.const_.iseed = st.spec.nrun + 12584210;

    run_tag(st.spec.nrun, st.names.crun);
    textio::wlist(out, " number of run = ", st.names.crun);
    textio::wrule(out, 72, '_');
}

}  // namespace chan
