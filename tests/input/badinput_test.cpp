// Input that the run refuses: the limits of the species table, inconsistent
// salt chemical potentials, the forbidden permittivity combination, values
// the records or the arithmetic cannot hold, and unreadable files. Each case
// edits a copy of the example's input files.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "example_input.hpp"
#include "model/units.hpp"
#include "support/example_state.hpp"
#include "support/stop.hpp"
#include "support/tmpdir.hpp"

namespace {

using inputtest::Edit;
using inputtest::ExampleDir;

// The beginnings of the example's species records.
const std::string kOx = "   8   400  1.0   0.0   -0.5";
// Each record starts with two right-aligned fields: the ion count in columns 1 to 4 and the
// displacement-entry count in columns 5 to 10. Edits rebuild a record as new fields plus substr(4)
// or substr(10). The second fields sum to ntry: 400 + 200 + 200 + 200 = 1000, the value shown in
// limits_end.
const std::string kCl = "  96   200  0.5   0.1   -1.0";
const std::string kNa = "  96   200  0.5   0.1    1.0";
const std::string kCa = "   2   200  0.5   0.1    2.0";
// Region-weight lines of in-simulation.dat: four weights and the species they belong to. Removing
// the Na and Ca lines is paired with cutting nspec to 2, so that the file still holds one line per
// free species.
const std::string kNaReg = "   0.25  0.25  0.25  0.25     Na\n";
const std::string kCaReg = "   0.25  0.25  0.25  0.25     Ca\n";
const std::string kClReg = "   0.25  0.25  0.25  0.25     Cl\n";
// The rule line after the salt consistency test, the last line before
// dat/chemp-eq.dat is written.
const std::string kRule(72, '_');
// The UTF-8 byte-order mark.
const std::string kMark = "\xEF\xBB\xBF";

// Each helper binds one of the three input files to a pair of texts: the text to find in the
// example's copy and the text that replaces it.
Edit ions(std::string from, std::string to) { return {"in-ions.dat", std::move(from), std::move(to)}; }
Edit sim(std::string from, std::string to) { return {"in-simulation.dat", std::move(from), std::move(to)}; }
Edit geo(std::string from, std::string to) { return {"in-geometry.dat", std::move(from), std::move(to)}; }

// An empty last_log_line stands for the ctrg echo line in MessageStops. LaterStagesStop always
// gives the line in full.
struct StopCase {
    const char* what;
    std::vector<Edit> edits;
    std::string message;        // of a message stop
    std::string last_log_line;  // the last line on standard output before the stop
};

// Each case runs the whole program on an edited copy of the example. It must end in a message
// stop, not an I/O failure, with the exact message and the exact last log line, and with no file
// written besides the log.
TEST(InputRefusal, MessageStops) {
    // The last of the three species-limit lines (nimax, ntot, ntry). A refusal found after the
    // limit block is echoed ends with it.
    const std::string limits_end = "   ntry =   1000   max =   2500";
    // Some messages trace their numbers through the code. With nspec = -2147483648, the six-wide
    // echo field overflows and prints asterisks. The net-charge fix sets the anion count from the
    // charge of the other species: by default 8 × (-0.5) + 96 × 1 + 2 × 2 = 96. With no Na or Ca
    // it gives -4, and with 400 Na and 3 Ca it gives 402. With an Ox valence of -4e9 and an
    // unrounded Na valence of 0.6, it gives -32e9 + 57.6 + 4 = -31999999938.4, reported as
    // -31999999938.
    const std::vector<StopCase> cases = {
        {"nspec above 7", {ions("\n 4\n", "\n 8\n")}, "nspec too large", "  nspec =      8   max =      7"},
        {"nspec below 1, at the end of the integer range",
         {ions("\n 4\n", "\n -2147483648\n")},
         "nspec = -2147483648 is below 1",
         "  nspec = ******   max =      7"},
        {"no species", {ions("\n 4\n", "\n 0\n")}, "nspec = 0 is below 1", "  nspec =      0   max =      7"},
        {"negative diameter", {ions("1.0   2.00   1.62", "1.0   -3     1.62")}, "diameter d(3) = -3 of Na is below 0",
         limits_end},
        {"pdisp above 1", {ions(kNa, "  96   200  2.0   0.1    1.0")}, "pdisp(3) = 2 of Na is outside [0, 1]",
         limits_end},
        {"negative pjump", {ions(kNa, "  96   200  0.5  -1.0    1.0")}, "pjump(3) = -1 of Na is outside [0, 1]",
         limits_end},
        {"pjump above 1 of a structural species", {ions(kOx, "   8   400  1.0   1.5   -0.5")},
         "pjump(1) = 1.5 of Ox is outside [0, 1]", limits_end},
        {"positive anion valence", {ions(kCl, "  96   200  0.5   0.1    1.0")},
         "valence 1 of the anion Cl (species 2) is not below 0; list the structural species first, then the anion, "
         "then the cations",
         limits_end},
        {"anion valence 0", {ions(kCl, "  96   200  0.5   0.1    0.0")},
         "valence 0 of the anion Cl (species 2) is not below 0; list the structural species first, then the anion, "
         "then the cations",
         limits_end},
        {"structural window upside down", {ions("Ox   -5.0   5.0", "Ox    5.0  -5.0")},
         "window of structural species 1 (Ox) from zst(1,1) = 5 to zst(2,1) = -5 is empty", limits_end},
        {"401 ions of the last species", {ions(kCa, " 401" + kCa.substr(4))}, "nimax too large", limits_end},
        {"nimax reported first when ntot and ntry are above too",
         {ions(kCl, "5905  2100" + kCl.substr(10))},
         "nimax too large",
         "   ntry =   2900   max =   2500"},
        {"2501 displacement entries", {ions(kOx, "   8  1901" + kOx.substr(10))}, "ntry too large",
         "   ntry =   2501   max =   2500"},
        {"negative ion count", {ions(kNa, "  -1" + kNa.substr(4))}, "ion count N(3) = -1 of Na is below 0",
         "   ntry =   1000   max =   2500"},
        {"negative displacement entries",
         {ions(kCa, "   2    -5" + kCa.substr(10))},
         "ntryi(4) = -5 of Ca is below 0",
         "   ntry =    795   max =   2500"},
        {"structural species after a free one",
         {ions("F    1.0  Na", "T    1.0  Na")},
         "species 3 (Na) is structural but follows a free species; list the structural species first, then the "
         "anion, then the cations",
         "   ntry =   1000   max =   2500"},
        {"structural species that would jump",
         {ions(kOx, kOx.substr(0, 18) + "0.2" + kOx.substr(21))},
         "pjump(1) = 0.2 of structural species Ox is above 0; structural ions do not jump",
         "   ntry =   1000   max =   2500"},
        {"four salts",
         {ions("\n 4\n", "\n 6\n"),
          ions("Ca    0.0   0.0   0.0\n",
               "Ca    0.0   0.0   0.0\n   0  10  0.5  0.1  1.0  2.0  1.6  0.0  F  1.0  K   0  0  0\n"
               "   0  10  0.5  0.1  1.0  2.0  1.6  0.0  F  1.0  Li  0  0  0\n")},
         "nsalt = 4 is above 3 (at most 4 free species: one anion, 3 cations)",
         "   ntry =   1020   max =   2500"},
        {"cation valence rounding to 4", {ions(kCa, kCa.substr(0, 24) + " 3.5")},
         "valence 3.5 of cation Ca rounds to 4, above 3 anions per salt group", limits_end},
        {"cation valence rounding below 0", {ions(kNa, kNa.substr(0, 24) + "-0.6")},
         "valence -0.6 of cation Na rounds to -1, below 0", limits_end},
        {"salt concentration 0", {ions("   0.001   -1.705", "   0.0     -1.705")},
         "salt concentration ctargs(2) = 0 of salt CaCl is not above 0", "  ctrg =   0.100000000000000     "},
        {"negative salt weight", {ions("1.0   CaCl", "-1.0  CaCl")},
         "psalt(2) = -1 of salt CaCl is negative; selection weights must be 0 or more",
         "  ctrg =   0.101000000000000     "},
        {"salt weights summing to zero", {ions("1.0   NaCl", "0.0   NaCl"), ions("1.0   CaCl", "0.0   CaCl")},
         "the salt weights psalt sum to zero", "  ctrg =   0.101000000000000     "},
        {"negative ion weight", {ions("F    1.0  Na", "F   -1.0  Na")},
         "pion(3) = -1 of Na is negative; selection weights must be 0 or more", "  ctrg =   0.101000000000000     "},
        {"ion weights summing to zero",
         {ions("F    1.0  Cl", "F    0.0  Cl"), ions("F    1.0  Na", "F    0.0  Na"), ions("F    1.0  Ca", "F    0.0  Ca")},
         "the ion weights pion of the free species sum to zero", "  ctrg =   0.101000000000000     "},
        {"five region names", {sim("   4\n   cent", "   5\n   cent")}, "nreg = 5 is above 4 region names", ""},
        {"three region names with cations",
         {sim("   4\n   cent", "   3\n   cent")},
         "nreg = 3 is below 4: the result files of the cations are named after four region names", ""},
        {"nprint 0", {sim("   5              nprint", "   0              nprint")}, "nprint = 0 is below 1", ""},
        {"more saves than the save history",
         {sim("   20             nprod", "   20001          nprod"), sim("   5              nprint", "   1 nprint")},
         "nprod/nprint = 20001 saves is above the 20000 of the save history", ""},
        {"nwint 0 with Widom sampling on", {sim("   500            nwint", "   0 nwint")},
         "nwint = 0 is below 1 while Widom sampling is on", ""},
        {"drg 0", {sim("   0.5   0.5      drg", "   0.0   0.5      drg")}, "drg = 0 is not above 0", ""},
        {"negative dzg0", {sim("   0.5   0.5      drg", "   0.5  -0.5      drg")}, "dzg0 = -0.5 is not above 0", ""},
        {"temperature 0", {sim("   298.15         T", "   0.0 T")}, "T = 0 is not above 0", ""},
        {"temperature so small that 1/kT overflows", {sim("   298.15         T", "   1e-300 T")},
         "q* = inf from T = 1e-300 is not finite", kRule},
        {"channel permittivity 0", {geo("   80.0   80.0   80.0   80.0", "   80.0   80.0   0.0   80.0")},
         "epsch = 0 is below 1; a relative permittivity is at least 1", ""},
        {"solvent permittivity below 0", {geo("   80.0   80.0   80.0   80.0", "   -80.0   80.0   80.0   80.0")},
         "epsw = -80 is below 1; a relative permittivity is at least 1", ""},
        {"protein permittivity between 0 and 1", {geo("   80.0   80.0   80.0   80.0", "   80.0   0.5   80.0   80.0")},
         "epspr = 0.5 is below 1; a relative permittivity is at least 1", ""},
        {"vestibule permittivity just below 1",
         {geo("   80.0   80.0   80.0   80.0", "   80.0   80.0   80.0   0.9999999")},
         "epsv = 0.9999999 is below 1; a relative permittivity is at least 1", ""},
        {"two species of one name", {ions("F    1.0  Ca", "F    1.0  Na")},
         "species 3 and 4 have the same name \"Na\"; their result files would overwrite each other",
         "   ntry =   1000   max =   2500"},
        {"a species name with a slash", {ions("F    1.0  Ca", "F    1.0  'C/'")},
         "name \"C/\" of species 4 holds '/', which cannot stand in a file name", "   ntry =   1000   max =   2500"},
        {"a salt name left unread by a slash", {ions("1.0   CaCl", "1.0   /")},
         "name \"\" of salt 2 holds a zero character, which cannot stand in the text of the log and the summary file",
         "  ctrg =   0.101000000000000     "},
        {"a salt name holding a zero byte", {ions("1.0   CaCl", std::string("1.0   C\0Cl", 11))},
         "name \"C\\0Cl\" of salt 2 holds a zero character, which cannot stand in the text of the log and the summary "
         "file",
         "  ctrg =   0.101000000000000     "},
        {"a species name holding a zero byte", {ions("F    1.0  Ca", std::string("F    1.0  C\0", 12))},
         "name \"C\" of species 4 holds a zero character, which cannot stand in a file name",
         "   ntry =   1000   max =   2500"},
        // A byte-order mark within a name, whole or cut by the name's width
        // (2 characters for a species, 4 for a salt or a region); the file
        // names and the log would hold bytes that are no text.
        {"a species name after a byte-order mark", {ions("F    1.0  Ca", "F    1.0  " + kMark + "Ca")},
         "name \"\\357\\273\" of species 4 holds a UTF-8 byte-order mark cut to its first 2 bytes by the name's "
         "width, which can stand only at the start of a file",
         "   ntry =   1000   max =   2500"},
        {"a species name before a byte-order mark", {ions("F    1.0  Ca", "F    1.0  'C" + kMark + "'")},
         "name \"C\\357\" of species 4 holds a UTF-8 byte-order mark cut to its first byte by the name's width, "
         "which can stand only at the start of a file",
         "   ntry =   1000   max =   2500"},
        {"a salt name after a byte-order mark", {ions("1.0   CaCl", "1.0   " + kMark + "CaCl")},
         "name \"\\357\\273\\277C\" of salt 2 holds a UTF-8 byte-order mark, which can stand only at the start "
         "of a file",
         "  ctrg =   0.101000000000000     "},
        {"a salt name with a byte-order mark after its first two letters", {ions("1.0   CaCl", "1.0   Ca" + kMark)},
         "name \"Ca\\357\\273\" of salt 2 holds a UTF-8 byte-order mark cut to its first 2 bytes by the name's "
         "width, which can stand only at the start of a file",
         "  ctrg =   0.101000000000000     "},
        {"a region name after a byte-order mark", {sim("   bulk\n", "   " + kMark + "bulk\n")},
         "name \"\\357\\273\\277b\" of region 4 holds a UTF-8 byte-order mark, which can stand only at the start "
         "of a file",
         ""},
        {"a species named like the charge map", {ions("F    1.0  Ca", "F    1.0  ch")},
         "species 4 is named \"ch\" like the charge map: both maps would be res/gin-ch.019", ""},
        {"two region names alike", {sim("   chan\n", "   filt\n")},
         "region names 2 and 3 are both \"filt\"; their result files would overwrite each other", ""},
        {"a region name with a slash", {sim("   bulk\n", "   '../b'\n")},
         "name \"../b\" of region 4 holds '/', which cannot stand in a file name", ""},
        {"nwint beyond a block with Widom sampling on", {sim("   500            nwint", "   1001 nwint")},
         "nwint = 1001 is above the 1000 steps of a block while Widom sampling is on: no test-particle pass would run",
         ""},
        {"salt steps without a salt",
         {ions("\n 4\n", "\n 2\n"), sim(kNaReg + kCaReg, "")},
         "pgcs = 0.3 is above 0 but there is no salt (nsalt = 0)",
         "  ctrg =   0.000000000000000E+000"},
        {"ion steps without a free species",
         {ions("\n 4\n", "\n 1\n"), sim(kClReg + kNaReg + kCaReg, ""), sim("   0.4   0.3   0.3", "   0.4   0.0   0.3")},
         "pgci = 0.3 is above 0 but there is no free species",
         "  ctrg =   0.000000000000000E+000"},
        {"no displacement entries while displacement steps happen",
         {ions(kOx, "   8     0" + kOx.substr(10)), ions(kCl, "  96     0" + kCl.substr(10)),
          ions(kNa, "  96     0" + kNa.substr(10)), ions(kCa, "   2     0" + kCa.substr(10))},
         "ntry = 0 while pgcs + pgci = 0.6 is below 1: displacement steps have no species to draw",
         ""},
        {"negative region weight", {sim(kNaReg, "   0.25 -0.25  0.25  0.25     Na\n")},
         "preg(2,3) = -0.25 of Na is negative; selection weights must be 0 or more", ""},
        {"region weights summing to zero", {sim(kCaReg, "   0 0 0 0   Ca\n")},
         "the region weights preg(1..4,4) of Ca sum to zero", ""},
        {"no cell from a negative ncell", {geo("T   100 ", "T   -100 ")},
         "cell radius rl(5) = nan from ncell = -100 and ctrg = 0.101 is not a positive finite length", kRule},
        {"no cell from ncell 0", {geo("T   100 ", "T   0 ")},
         "cell radius rl(5) = 0 from ncell = 0 and ctrg = 0.101 is not a positive finite length", kRule},
        {"no cell without a salt",
         {ions("\n 4\n", "\n 2\n"), sim(kNaReg + kCaReg, ""), sim("   0.4   0.3   0.3", "   1.0   0.0   0.0"),
          sim("   T              lwidom", "   F              lwidom")},
         "cell radius rl(5) = inf from ncell = 100 and ctrg = 0 is not a positive finite length",
         kRule},
        {"an anion without salt that single-ion steps select",
         {ions("\n 4\n", "\n 2\n"), sim(kNaReg + kCaReg, ""), sim("   0.4   0.3   0.3", "   0.4   0.0   0.3")},
         "bath concentration ctarg(2) = 0 of Cl: no salt holds this free species, but single-ion exchange selects it",
         kRule},
        {"an anion without salt under Widom sampling",
         {ions("\n 4\n", "\n 2\n"), sim(kNaReg + kCaReg, ""), sim("   0.4   0.3   0.3", "   1.0   0.0   0.0")},
         "bath concentration ctarg(2) = 0 of Cl: no salt holds this free species, but Widom sampling is on",
         kRule},
        {"a cation valence that rounds to 0",
         {ions(kNa, kNa.substr(0, 24) + " 0.4"), sim("   F              lchem", "   T              lchem")},
         "valence 0.4 of cation Na rounds to 0: its salt group would hold no anion and carry the cation's charge",
         limits_end},
        {"a salt concentration whose salt chemical potential underflows",
         {ions("   0.100   -0.55", "   1e-320  -0.55")},
         "chemical potential chemps(1) = -inf of salt NaCl from its concentration ctargs(1) = 1e-320 is not finite",
         kRule},
        {"a salt concentration whose ion chemical potential underflows",
         {ions("   0.100   -0.55", "   1e-321  -0.55")},
         "chemical potential chemp(3) = -inf of Na from its bath concentration ctarg(3) = 1e-321 is not finite",
         kRule},
        {"negative dmaxc", {sim("   0.3   1.0      dmaxc", "  -0.3   1.0      dmaxc")}, "dmaxc = -0.3 is below 0", ""},
        {"negative dmaxb", {sim("   0.3   1.0      dmaxc", "   0.3  -1.0      dmaxc")}, "dmaxb = -1 is below 0", ""},
        {"negative nprod", {sim("   20             nprod", "   -1 nprod")}, "nprod = -1 is below 0", ""},
        {"negative nequil", {sim("   5              nequil", "   -5 nequil")}, "nequil = -5 is below 0", ""},
        {"no Widom insertions with Widom sampling on", {sim("   10             nwtry", "   0 nwtry")},
         "nwtry = 0 is below 1 while Widom sampling is on", ""},
        {"pgcs above 1", {sim("   0.4   0.3   0.3", "   0.4   2.0   0.3")}, "pgcs = 2 is outside [0, 1]", ""},
        {"negative pgci", {sim("   0.4   0.3   0.3", "   0.4   0.3   -1")}, "pgci = -1 is outside [0, 1]", ""},
        {"pgcs + pgci above 1", {sim("   0.4   0.3   0.3", "   0.4   0.6   0.6")},
         "pgcs + pgci = 1.2 is above 1: the move probabilities leave nothing for the displacements", ""},
        {"zcen 0", {geo("   2.5                 zcen", "   0.0 zcen")},
         "zcen = 0 is not above 0: the centre region holds no ion", ""},
        {"negative zcen", {geo("   2.5                 zcen", "   -2.5 zcen")},
         "zcen = -2.5 is not above 0: the centre region holds no ion", ""},
        {"zcen beyond the filter", {geo("   2.5                 zcen", "   7.0 zcen")},
         "zcen = 7 is above zl(1) = 5: the centre region must lie within the filter", ""},
        {"zcen so large that the centre region's volume overflows", {geo("   2.5                 zcen", "   1e300 zcen")},
         "zcen = 1e+300 is above zl(1) = 5: the centre region must lie within the filter", ""},
        {"zeps1 above zeps2 with both dielectric zones in use",
         {geo("   80.0   80.0   80.0   80.0", "   80.0   80.0   2.0   40.0"),
          geo("   5.0   10.0          zeps1", "   12.0   10.0 zeps1")},
         "zeps1 = 12 is above zeps2 = 10, but both dielectric interfaces are in use (epsch, epsv and epsw all differ)",
         ""},
        {"negative zeps1 with dielectric zone 3 in use",
         {geo("   80.0   80.0   80.0   80.0", "   80.0   80.0   2.0   80.0"),
          geo("   5.0   10.0          zeps1", "   -5.0   10.0 zeps1")},
         "zeps1 = -5 is below 0, but dielectric zone 3 is in use (epsch = 2 differs from epsv = 80)", ""},
        {"a negative cell half-length", {geo("T   100 ", "F   100 "), geo("   5.0   60.0 ", "   5.0   -60.0 ")},
         "cell half-length zcell = -60 is not above zl(2) = zl(1) + rvest = 10: the baths beyond the membrane faces "
         "would have no length",
         ""},
        {"a cell of radius 0", {geo("T   100 ", "F   100 "), geo("   20.0   40.0", "   20.0   0.0")},
         "cell radius rl(5) = 0 is not above 0: the baths would have no width", ""},
        {"a negative vestibule radius", {geo("   5.0   3.0 ", "  -0.5   3.0 ")}, "vestibule radius rvest = -0.5 is below 0",
         ""},
        {"a negative curvature radius", {geo("   5.0   3.0 ", "   5.0  -1.0 ")}, "curvature radius rcurv = -1 is below 0",
         ""},
        {"a negative filter half-length", {geo("   5.0   60.0 ", "  -1.0   60.0 ")},
         "filter half-length zl(1) = -1 is below 0", ""},
        {"a negative filter radius", {geo("   3.5   20.0", "  -1.0   20.0")}, "filter radius rl(1) = -1 is below 0", ""},
        {"a negative outer cylinder radius", {geo("   3.5   20.0", "   3.5   -1.0")},
         "outer cylinder radius rl(4) = -1 is below 0", ""},
        {"a negative cell radius", {geo("T   100 ", "F   100 "), geo("20.0   40.0", "20.0   -40.0")},
         "cell radius rl(5) = -40 is not above 0: the baths would have no width", ""},
        {"a cell that ends inside the membrane", {geo("T   100 ", "F   100 "), geo("   5.0   60.0 ", "   5.0   8.0 ")},
         "cell half-length zcell = 8 is not above zl(2) = zl(1) + rvest = 10: the baths beyond the membrane faces "
         "would have no length",
         ""},
        {"a cell that ends at the membrane faces",
         {geo("T   100 ", "F   100 "), geo("   5.0   60.0 ", "   5.0   10.0 ")},
         "cell half-length zcell = 10 is not above zl(2) = zl(1) + rvest = 10: the baths beyond the membrane faces "
         "would have no length",
         ""},
        {"a filter of length 0 cannot hold the centre region", {geo("   5.0   60.0 ", "   0.0   60.0 ")},
         "zcen = 2.5 is above zl(1) = 0: the centre region must lie within the filter", ""},
        {"a Born radius of 0 with a dielectric boundary",
         {geo("   80.0   80.0   80.0   80.0", "   80.0   10.0   80.0   80.0"), ions("2.00   1.62", "2.00   0.0 ")},
         "Born radius rborn(3) = 0 of Na is not above 0, but the dielectric boundary gives every ion a Born energy",
         kRule},
        {"anion count from the charge fix below 0",
         {ions(kNa, "   0" + kNa.substr(4)), ions(kCa, "   0" + kCa.substr(4))},
         "anion count -4 from the net-charge fix is below 0",
         kRule},
        {"anion count from the charge fix above 400",
         {ions(kNa, " 400" + kNa.substr(4)), ions(kCa, "   3" + kCa.substr(4))},
         "anion count 402 from the net-charge fix is above 400",
         kRule},
        {"a structural valence so large that the anion count of the charge fix is no integer",
         {ions(kOx, "   8   400  1.0   0.0   1e300")},
         "anion count 8e+300 from the net-charge fix is outside -2147483648 to 2147483647: the most charge is on Ox, "
         "valence q(1) = 1e+300 with N(1) = 8 ions",
         kRule},
        {"the same below the integers, with a fractional valence that rounds",
         {ions(kOx, "   8   400  1.0   0.0   -4e9"), ions(kNa, "  96   200  0.5   0.1    0.6")},
         "anion count -31999999938 from the net-charge fix is outside -2147483648 to 2147483647: the most charge is "
         "on Ox, valence q(1) = -4e+09 with N(1) = 8 ions",
         kRule},
    };
    // Each case gets a fresh State and a fresh copy of the example, so no edit or value from an
    // earlier case carries over.
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto st = chan::make_state();
        ExampleDir dir;
        dir.edit(c.edits);
        auto o = dir.run(*st);
        // An I/O error here would mean the edit made a file unreadable rather than refused.
        // io_file names the file, which helps tell the two apart.
        ASSERT_FALSE(o.io_error) << o.io_file;
        ASSERT_TRUE(o.stopped);
        EXPECT_EQ(o.message, c.message);
        // Refusals of the simulation file come before anything of chemical_potentials
        // is printed.
        const std::string want_last = c.last_log_line.empty() ? "  ctrg =   0.101000000000000     " : c.last_log_line;
        EXPECT_EQ(inputtest::last_line(o.log), want_last);
        // Nothing is written but the log: refusals of the parameter files
        // come before dat/chemp-eq.dat.
        EXPECT_EQ(dir.written(), std::vector<std::string>{});
    }
}

// Refusals of the later stages of the input, after the chemical potentials
// (dat/chemp-eq.dat is written, and dat/vjz.dat with the bin volumes
// before the Widom slabs): derived volumes, the start configuration, jump
// zones, grids and Widom slabs.
TEST(InputRefusal, LaterStagesStop) {
    // These cases pass the parameter checks and fail at a derived quantity. With drg = 1e-9 and
    // rl(4) = 20, the r-cell count is (20 + 10)/1e-9 + 1 = 30000000001. A 2e9 vestibule makes
    // zl(2) = 2e9 + 5, and nzslc = 8000000020 is four times that. Each count is refused against
    // its array limit by name, before any conversion to an integer.
    const std::vector<StopCase> cases = {
        {"a cell length so large that the insertion volumes overflow",
         {geo("T   100 ", "F   100 "), geo("   5.0   60.0 ", "   5.0   1e300 ")},
         "insertion volume vgcs(4,1) = inf of salt NaCl in region 4 is not finite",
         "  vgcs =            4           1                Infinity"},
        {"a cell radius so small that the bulk slabs' volume underflows",
         {geo("T   100 ", "F   100 "), geo("   20.0   40.0", "   20.0   1e-200")},
         "volume vbk = 0 of the bulk slabs is not above 0", kRule},
        {"a salt concentration that leaves the ions no room: refused before any placement",
         {ions("   0.100   -0.55", "   1000.0  -0.55")},
         "initc: the hard spheres of the 202 ions fill 2885 A^3, more than the densest packing (0.7405) of the 1797 "
         "A^3 in which they can stand (rl(5) = 2.364, zl(4) = 14.73): the start configuration cannot be placed",
         "  N(Ca)=           2"},
        {"a channel of radius 0 for ions that jump", {ions(kOx, "   0" + kOx.substr(4)), geo("   5.0   3.0 ", "   0.0   3.0 "), geo("   3.5   20.0", "   0.0   20.0")},
         "jump zones of species 2 (Cl): the channel zone volume vjin = 0 and the bath zone volume vjout = "
         "257001.7597430196 (each over 2 pi) must be finite and above 0",
         "  Initial configuration made"},
        {"a grid spacing so large that the pair-distribution shells overflow",
         {sim("   0.5   0.5      drg", "   1e200   0.5      drg")},
         "grids: the outermost radial-distribution shell of width drg = 1e+200 has volume inf, not a finite volume",
         std::string(40, '_')},
        {"a grid spacing so large that the (z,r) cells overflow",
         {sim("   0.5   0.5      drg", "   1e200   0.5      drg"), sim("   T              lrdf", "   F              lrdf")},
         "calv: (z,r) cell volume inf of ring 1 (drg = 1e+200) is not a finite volume above 0",
         std::string(40, '_')},
        // Values that would give counts beyond the range of an integer are
        // refused by their names, before any count is converted.
        {"a grid spacing so small that the (z,r) grid has more r cells than integers",
         {sim("   0.5   0.5      drg", "   1e-9   0.5      drg")},
         "grids: rl(4) = 20 and drg = 1e-09 give the (z,r) grid nrgr = 30000000001 r cells, more than nrgmx = 500",
         "  Initial configuration made"},
        {"an outer cylinder radius whose whole angstroms are no integer",
         {geo("   3.5   20.0   40.0", "   3.5   1e300   40.0")},
         "grids: rl(4) = 1e+300 is too large for the (z,r) grid: int(rl(4) + 10) = 1e+300 is above 2147483647",
         "  Initial configuration made"},
        {"a z-bin width so small that a species has more z-bins than integers",
         {sim("   0.5   0.5      drg", "   0.5   1e-12      drg")},
         "grids: dzg0 = 1e-12 cuts the z-regions of species 1 (Ox) up to region 1 from -zl(4) = -111.53194005777002 "
         "to -(zl(2) + d(1)/2) = -11.39 into 100141940057771 z-bins, more than nzgmx = 4000",
         "3 nrg in z dimension=       82 drg =   0.5000"},
        {"a cell so wide that the Widom entrance regions have more rings than integers",
         {geo("T   100 ", "F   100 "), geo("   3.5   20.0   40.0", "   3.5   20.0   1e10")},
         "Widom region 2: nrslc = 3333333332 from rbk = 6666666666.666667 (2/3 of rl(5)), more than 100 rings",
         " " + std::string(47, '=')},
        {"a vestibule so large that the Widom channel region has more slices than integers",
         {ions(kOx, "   0" + kOx.substr(4)), geo("   5.0   3.0 ", "   2e9   3.0 "),
          sim("   0.5   0.5      drg", "   1e8   1e8      drg")},
         "Widom region 3: nzslc = 8000000020 from zl(2) = 2000000005, more than 100 slices",
         " " + std::string(47, '=')},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto st = chan::make_state();
        ExampleDir dir;
        dir.edit(c.edits);
        const auto t0 = std::chrono::steady_clock::now();
        // run_readin stops after the input stage, so a case that passes every check would not go
        // on into the simulation.
        auto o = dir.run_readin(*st);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ASSERT_FALSE(o.io_error) << o.io_file;
        ASSERT_TRUE(o.stopped);
        EXPECT_EQ(o.message, c.message);
        // Each expected last line shows which stage was reached. An example is "Initial
        // configuration made" for the jump-zone and grid refusals, which come after placement.
        EXPECT_EQ(inputtest::last_line(o.log), c.last_log_line);
        // dat/vjz.dat is written with the bin volumes, before the Widom
        // slabs.
        std::vector<std::string> files{"dat/chemp-eq.dat"};
        // dat/vjz.dat exists only once the bin volumes are written, and that happens before the
        // Widom slabs are announced. The slab heading in the log is therefore the sign that the
        // file must be there too.
        if (o.log.find(" Slabs for calculating") != std::string::npos) files.push_back("dat/vjz.dat");
        EXPECT_EQ(dir.written(), files);
        // The time bound catches checks that would come only after a long placement attempt. The
        // packing case must be refused by its volume estimate before any ion is placed.
        EXPECT_LT(seconds, 5.0);
    }
}

// A single record makes all three limits fail: nimax = 5905 > 400, ntot = 5905 + 8 + 96 + 2 = 6011
// > 6000, and ntry = 2100 + 400 + 200 + 200 = 2900 > 2500. All three lines are echoed before the
// stop, which names only nimax.
TEST(InputRefusal, SpeciesLimitLinesComeFirst) {
    auto st = chan::make_state();
    auto o = inputtest::run_edited({ions(kCl, "5905  2100" + kCl.substr(10))}, *st);
    ASSERT_TRUE(o.stopped);
    EXPECT_EQ(o.message, "nimax too large");
    EXPECT_NE(o.log.find("  nimax =   5905   max =    400\n"
                         "   ntot =   6011   max =   6000\n"
                         "   ntry =   2900   max =   2500\n"),
              std::string::npos)
        << o.log;
}

TEST(InputRefusal, InconsistentSaltChemicalPotentials) {
    // Both salts are off; only the first one is reported, in the log as two
    // free-format lines and as the one-line message of the stop (the values
    // in full). dat/chemp-eq.dat keeps what it held.
    ExampleDir dir;
    // Both salt chemical potentials are edited. The stop must name salt 1 only, so checking ends
    // at the first inconsistent salt.
    dir.edit({ions("-0.5512773732001712", "-0.55"), ions("-1.705349737280965", "-1.7")});
    // The marker content shows that the inconsistency stop comes before dat/chemp-eq.dat is opened
    // for writing, so the old file is neither truncated nor rewritten.
    std::ofstream(dir.path("dat/chemp-eq.dat")) << "previous\n";
    auto st = chan::make_state();
    auto o = dir.run(*st);
    ASSERT_TRUE(o.stopped);
    // The stop message carries both values at full precision: the one computed from the ion terms
    // and the one edited into the file.
    EXPECT_EQ(o.message, "Bummer! Salt. chem. pots of 1 are -0.5512773732001712 and -0.55");
    const auto lines = inputtest::lines_of(o.log);
    ASSERT_GE(lines.size(), 2u);
    // The second value does not fit the 80 columns and starts a new line.
    EXPECT_EQ(lines[lines.size() - 2], "  Bummer! Salt. chem. pots of            1  are  -0.551277373200171     ");
    EXPECT_EQ(lines[lines.size() - 1], " -0.550000000000000     ");
    EXPECT_EQ(testsupport::read_text(dir.path("dat/chemp-eq.dat")), "previous\n");
}

// The two edited values bracket the tolerance of the salt consistency check. -1.7053497372 differs
// from the sum by about 8.1e-11 and passes, while -1.7053497371 differs by about 1.8e-10 and
// stops.
TEST(InputRefusal, SaltConsistencyTolerance) {
    // chexi(Cl)*2 + chexi(Ca) = -1.705349737280965 (to 16 digits).
    const struct {
        const char* chexs;
        const char* message;
    } cases[] = {{"-1.7053497372", "(no stop)"},
                 {"-1.7053497371", "Bummer! Salt. chem. pots of 2 are -1.705349737280965 and -1.7053497371"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chexs);
        auto st = chan::make_state();
        auto o = inputtest::run_edited({ions("-1.705349737280965", c.chexs)}, *st);
        // A run that does not stop maps to the text "(no stop)", so both outcomes compare as a
        // single string.
        EXPECT_EQ(o.stopped ? o.message : "(no stop)", c.message);
        if (o.stopped) {
            const auto lines = inputtest::lines_of(o.log);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[lines.size() - 2].substr(0, 42), "  Bummer! Salt. chem. pots of            2");
            // The edited value is echoed in list-directed format, padded to 15 significant digits
            // with trailing zeros.
            EXPECT_EQ(lines[lines.size() - 1], "  -1.70534973710000     ");
        }
    }
}

// The geometry line holds epsw, epspr, epsch and epsv in that order, as the single-value cases in
// MessageStops show. Setting only epsw to 2 leaves epsch = epsv = 80, which is the forbidden
// combination.
TEST(InputRefusal, ForbiddenPermittivities) {
    // Channel and vestibule alike while the vestibule differs from the
    // solvent. The lines follow the last salt of the chemical-potential echo,
    // and no "regio3 = " line comes.
    const std::vector<std::string> tail = {" " + std::string(50, '-'), "  epsch=epsv and epsv.ne.epsw ",
                                           "  Change epsilons so that ", "         epsch.ne.epsw and epsv=epsw!"};
    // The one-line stop message joins the log's message lines with a colon and drops the padding.
    const std::string kMessage = "epsch=epsv and epsv.ne.epsw: Change epsilons so that epsch.ne.epsw and epsv=epsw!";
    // The stop comes after dat/chemp-eq.dat is written, as its log lines
    // come after the chemical potentials. With a Born radius of 0 as well it
    // is still this stop: Born radii are checked for an allowed dielectric
    // boundary only.
    const Edit forbidden = geo("   80.0   80.0   80.0   80.0", "   2.0   80.0   80.0   80.0");
    // The second run also sets the Na Born radius to 0. The permittivity stop must still win,
    // because Born radii are checked only for an allowed dielectric boundary.
    for (const std::vector<Edit>& edits :
         {std::vector<Edit>{forbidden}, std::vector<Edit>{forbidden, ions("2.00   1.62", "2.00   0.0 ")}}) {
        auto st = chan::make_state();
        ExampleDir dir;
        dir.edit(edits);
        auto o = dir.run(*st);
        ASSERT_TRUE(o.stopped);
        EXPECT_EQ(o.message, kMessage);
        const auto lines = inputtest::lines_of(o.log);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()), tail);
        // The stop comes after the chemical potentials, so dat/chemp-eq.dat is written but no
        // later file is.
        EXPECT_EQ(dir.written(), std::vector<std::string>{"dat/chemp-eq.dat"});
    }
    {
        // A difference of exactly 1e-5 counts as neither equal nor
        // different. Only permittivities below 1 differ by exactly 1e-5 (two
        // doubles of 1 or more differ by a multiple of 2^-52), and the input
        // refuses those, so the switch rule is run on its own here.
        // (2e-5 - 1e-5 is exactly 1e-5: doubling is exact.)
        auto st = chan::make_state();
        // The switch rule is run directly on the example geometry, outside the file reader,
        // because input of this kind would be refused as below 1 before the rule is reached.
        chan::InputLocals loc;
        testsupport::example_channel(*st, loc);
        // epsch - epsv = 2e-5 - 1e-5 is exactly 1e-5, the boundary value that counts as neither
        // equal nor different. With epsv equal to epsw, the rule still reaches the forbidden stop.
        st->geom.epsw = 0.00001;
        st->geom.epspr = 0.0;
        st->geom.epsch = 0.00002;
        st->geom.epsv = 0.00001;
        textio::Capture cap;
        EXPECT_EQ(testsupport::stop_message([&] { chan::derive_geometry(*st, loc); }), kMessage);
        // derive_geometry prints only the three message lines. The dashed rule in tail belongs to
        // the chemical-potential echo that comes before it in a full run.
        EXPECT_EQ(inputtest::lines_of(cap.text()), std::vector<std::string>(tail.begin() + 1, tail.end()));
    }
}

// Each case must end as an I/O failure and not as a message stop. The failure must name the unit
// number and the path of the file that could not be read.
TEST(InputRefusal, ReadFailures) {
    const struct {
        const char* what;
        std::vector<Edit> edits;
        const char* remove;
        int unit;
        const char* file;
    } cases[] = {
        {"missing geometry file", {}, "in-geometry.dat", chan::unit::geometry, "in/in-geometry.dat"},
        {"missing trailing line of the species file", {ions(" end of species file\n", "")}, nullptr,
         chan::unit::ions, "in/in-ions.dat"},
        {"unreadable temperature", {sim("298.15", "abc")}, nullptr, chan::unit::simulation, "in/in-simulation.dat"},
        {"missing chemical-potential file when it is asked for",
         {sim("   F              lchem", "   T              lchem")},
         "in-chempots.dat",
         chan::unit::chempots,
         "in/in-chempots.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExampleDir dir;
        dir.edit(c.edits);
        // Removal happens after the edits, so a case can both change one file and take another
        // away.
        if (c.remove) std::filesystem::remove(dir.path(std::string("in/") + c.remove));
        auto st = chan::make_state();
        auto o = dir.run(*st);
        // A missing or cut file must never be turned into a refusal message: the reader itself
        // reports it.
        EXPECT_FALSE(o.stopped) << o.message;
        ASSERT_TRUE(o.io_error);
        // The unit tells which reader failed. For the chempots case, this shows that the file is
        // opened only once lchem is true.
        EXPECT_EQ(o.io_unit, c.unit);
        EXPECT_EQ(o.io_file, c.file);
    }
}

// Input at the edges that passes.
TEST(InputRefusal, AcceptedAtTheBounds) {
    // Each case sits just inside a limit that MessageStops shows refused. Examples are 7 species
    // against 8, 400 ions against 401, 1900 + 600 = 2500 displacement entries against 2501, 20000
    // saves against 20001, zcen = zl(1) = 5 against 7, and a cell half-length one double above
    // zl(2) = 10 against exactly 10. A negative cell radius and half-length pass when ncell is
    // given, because the cell from ncell replaces them.
    const struct {
        const char* what;
        std::vector<Edit> edits;
    } cases[] = {
        {"seven species", {ions("\n 4\n", "\n 7\n"),
                           ions(kOx, "   0   0  1.0  0.0  0.0  2.78  1.40  0.0  T  0.0  Oa  -5.0  5.0  0.0\n"
                                     "   0   0  1.0  0.0  0.0  2.78  1.40  0.0  T  0.0  Ob  -5.0  5.0  0.0\n"
                                     "   0   0  1.0  0.0  0.0  2.78  1.40  0.0  T  0.0  Oc  -5.0  5.0  0.0\n" +
                                         kOx)}},
        {"400 ions of a species", {ions(kCl, " 400" + kCl.substr(4)), ions(kNa, " 400" + kNa.substr(4))}},
        {"2500 displacement entries", {ions(kOx, "   8  1900" + kOx.substr(10))}},
        {"20000 saves", {sim("   20             nprod", "   20000          nprod"), sim("   5              nprint", "   1 nprint")}},
        {"nwint 0 with Widom sampling off",
         {sim("   500            nwint", "   0 nwint"), sim("   T              lwidom", "   F              lwidom")}},
        {"no displacement entries with only exchange steps",
         {ions(kOx, "   8     0" + kOx.substr(10)), ions(kCl, "  96     0" + kCl.substr(10)),
          ions(kNa, "  96     0" + kNa.substr(10)), ions(kCa, "   2     0" + kCa.substr(10)),
          sim("   0.4   0.3   0.3", "   0.0   0.5   0.5")}},
        {"an anion without bath concentration that no step exchanges (no salt; only displacements)",
         {ions("\n 4\n", "\n 2\n"), ions(kOx, "   8   400  1.0   0.0    0.5"), sim(kNaReg + kCaReg, ""),
          sim("   0.4   0.3   0.3", "   1.0   0.0   0.0"),
          sim("   T              lwidom", "   F              lwidom"), geo("T   100 ", "F   100 ")}},
        {"pgcs + pgci 1 up to rounding", {sim("   0.4   0.3   0.3", "   0.0   0.7   0.3")}},
        {"zcen at the end of the filter", {geo("   2.5                 zcen", "   5.0 zcen")}},
        {"zeps1 above zeps2 while only dielectric zone 3 is in use",
         {geo("   80.0   80.0   80.0   80.0", "   80.0   80.0   2.0   80.0"),
          geo("   5.0   10.0          zeps1", "   12.0   10.0 zeps1")}},
        {"a negative zeps1 without dielectric zones",
         {geo("   5.0   10.0          zeps1", "   -5.0   10.0 zeps1")}},
        {"a Born radius of 0 in a homogeneous dielectric", {ions("2.00   1.62", "2.00   0.0 ")}},
        {"a salt concentration of 1e-100 (its chemical potentials finite)", {ions("   0.001   -1.705", "   1e-100  -1.705")}},
        {"a species named like the charge map, without maps",
         {ions("F    1.0  Ca", "F    1.0  ch"), sim("   T              lgin", "   F              lgin")}},
        {"lip and curvature radii of 0 (sharp edges)", {geo("   5.0   3.0 ", "   0.0   0.0 ")}},
        {"filter and outer cylinder radii of 0 (a closed filter)", {geo("   3.5   20.0", "   0.0    0.0")}},
        {"a cell just beyond the membrane faces",
         {geo("T   100 ", "F   100 "), geo("   5.0   60.0 ", "   5.0   10.000000000000002 "),
          sim("   T              lwidom", "   F              lwidom")}},
        {"a negative cell radius and half-length that the cell from ncell replaces",
         {geo("   5.0   60.0 ", "   5.0   -60.0 "), geo("20.0   40.0", "20.0   -40.0")}},
        {"salt names with a slash (no file name holds them)",
         {ions("1.0   NaCl", "1.0   'N/Cl'"), ions("1.0   CaCl", "1.0   '../x'")}},
        {"zero weights next to positive ones", {ions("F    1.0  Cl", "F    0.0  Cl"), sim(kNaReg, "   0 0 0 1   Na\n")}},
        // Letters of UTF-8 are no mark, nor is a character that begins with
        // the mark's first byte (a fullwidth '!', EF BC 81, cut to EF BC).
        {"names of UTF-8 letters",
         {ions("F    1.0  Ca", "F    1.0  \xC3\xA9"), ions("F    1.0  Na", "F    1.0  \xEF\xBC\x81"),
          ions("1.0   CaCl", "1.0   \xC3\x89\xEF\xBC"), sim("   bulk\n", "   Zo\xC3\xAB\n")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto st = chan::make_state();
        // run_edited applies the edits to a fresh copy of the example and runs the program on the
        // given State.
        auto o = inputtest::run_edited(c.edits, *st);
        // The message is printed only on failure, so a wrongly refused case shows its reason in
        // the test output.
        EXPECT_FALSE(o.stopped) << o.message;
        EXPECT_FALSE(o.io_error) << o.io_file;
    }
}

}  // namespace
