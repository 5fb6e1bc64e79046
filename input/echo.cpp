// Echo of the temperature, the cell geometry, the permittivities and the
// species table on the log.
#include "input/readin.hpp"
#include "textio/format.hpp"
#include "textio/io.hpp"

namespace chan {

// Only reads st and loc and writes to the log; the temperature comes from loc because it is a
// value of the input stage, not a record member.
void echo_parameters(State& st, const InputLocals& loc) {
    using textio::Fixed;
    using textio::wlist;
    auto& out = textio::out();
    const auto& g = st.geom;

    wlist(out);
    wlist(out, " SIMULATION PARAMETERS IN SI UNITS");
    wlist(out);
    textio::wfixed(out, Fixed().lit(" T [K]       = ").F(10, 5, loc.T));
    wlist(out);
    textio::wrule(out, 72, '_');
    // The radii and lengths are printed by their 1-based geometry index, rl(1..5) and then
    // zl(1..4), with each group fenced by a 72-character rule of underscores.
    wlist(out, "           filter radius rl(1) = ", g.rl(1));
    wlist(out, "  vestibule outer radius rl(2) = ", g.rl(2));
    wlist(out, "  flat wall outer radius rl(3) = ", g.rl(3));
    wlist(out, "   outer cylinder radius rl(4) = ", g.rl(4));
    wlist(out, "    cell cylinder radius rl(5) = ", g.rl(5));
    textio::wrule(out, 72, '_');
    wlist(out, "           filter length zl(1) = ", g.zl(1));
    wlist(out, "          channel length zl(2) = ", g.zl(2));
    wlist(out, "   outer cylinder length zl(3) = ", g.zl(3));
    wlist(out, "             cell length zl(4) = ", g.zl(4));
    textio::wrule(out, 72, '_');
    wlist(out, "              vestibule radius = ", g.rvest);
    wlist(out, "              curveture radius = ", g.rcurv);
    textio::wrule(out, 72, '_');
    wlist(out, "    eps solvent = ", g.epsw);
    wlist(out, "    eps protein = ", g.epspr);
    textio::wrule(out, 72, '_');
    wlist(out);
    // The table below lists every species 1..nspec, not only the nstr structural ones counted on
    // this line.
    wlist(out, " Number of structural ion species = ", st.spec.nstr);
    textio::wfixed(out, Fixed().X(12).lit("   N   ").lit("  q [e]  ").lit("  d [A]  "));
    // readin calls this before start_configuration, so N(s) shows the counts as readin_model left
    // them, before the start configuration is placed or read.
    for (int s = 1; s <= st.spec.nspec; ++s)
        textio::wfixed(out, Fixed()
                                .lit("  ion   ")
                                .I(1, s)
                                .X(1)
                                .I(7, st.conf.N(s))
                                .X(2)
                                .F(5, 2, st.spec.q(s))
                                .X(2)
                                .X(2)
                                .F(8, 4, st.spec.d(s)));
    wlist(out);
}

}  // namespace chan
