// The global records of the program: parameters and model tables, the
// particle store, the boundary elements and induced charges, the trial
// buffers, the move counters and the accumulators.
//
// Each record is a plain struct named after the record, with members named as
// the program names them. Indices that reach a file or a message keep their
// natural bounds (species 1..7, slots 1..6000, regions 1..4, bins 1..n).
// Storage is row-major (last index fastest), and the index order of the hot
// tables is chosen for the loops that read them:
//   - rij(p, q): row p of the pair distances is contiguous over q;
//   - dpi(p, k), wpi(p, k), lpi(p, k): the element distances, patch weights
//     and flags of one ion are contiguous;
//   - the LU factors are packed in the order the substitution walks them.
//
// All records live in one aggregate, State, made by make_state(): it is
// zero-filled by the allocator, so the large tables cost no resident memory
// until a run touches them.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "model/array.hpp"

namespace chan {

// Capacities of the records.
constexpr int kMaxSpec = 7;
constexpr int kMaxSlot = 6000;
constexpr int kMaxList = 4000;     // positions of a species list
constexpr int kSlotRange = 400;    // slots per species below the last
constexpr int kMaxSalt = 3;
constexpr int kMaxGroup = 4;       // members of a salt group
constexpr int kMaxTry = 2500;
constexpr int kSelect = 1000;      // entries of a selection table
constexpr int kMaxPatch = 2000;
constexpr int kMaxGrid = 500;      // (z,r) cells per direction
constexpr int kMaxZBins = 4000;
constexpr int kMaxRdfBins = 500;
constexpr int kMaxSaves = 20000;
constexpr int kMaxSlices = 100;    // Widom slices or rings per region
constexpr int kTermTile = 8;       // elements per tile of the test-point terms of the other ions

using i32 = std::int32_t;

// LU factors of the boundary-element matrix, packed in the order lubksb
// reads them: the strictly lower rows of L (row i holds columns 1..i-1),
// then the rows of U from the last up (row i holds columns i..n, the
// diagonal first). One solve is one sequential pass over n*n values.
struct LuFactors {
    i32 n;
    double v[static_cast<std::size_t>(kMaxPatch) * kMaxPatch];

    static std::size_t l_offset(i32 i) {  // row i of L, i = 1..n
        return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(i - 2) / 2;
    }
    std::size_t u_offset(i32 i) const {  // row i of U, i = 1..n
        std::size_t nn = static_cast<std::size_t>(n);
        std::size_t m = static_cast<std::size_t>(n - i);
        return nn * (nn - 1) / 2 + m * (m + 1) / 2;
    }
    // Element (i, j) of the combined factor matrix, 1-based (for set-up and
    // tests; the substitution walks the rows directly).
    double& at(i32 i, i32 j) { return j < i ? v[l_offset(i) + static_cast<std::size_t>(j - 1)] : v[u_offset(i) + static_cast<std::size_t>(j - i)]; }
    double at(i32 i, i32 j) const { return j < i ? v[l_offset(i) + static_cast<std::size_t>(j - 1)] : v[u_offset(i) + static_cast<std::size_t>(j - i)]; }
};

namespace rec {

// ---------------------------------------------------------------- const
struct const_ {
    double pi;
    double twopi;
    double tosi;
    i32 iseed;
};

// ---------------------------------------------------------------- simp
struct simp {
    i32 nprod;
    i32 nequil;
    i32 nprint;
    i32 nwint;
    bool lmstat;
};

// ---------------------------------------------------------------- spec
struct spec {
    Arr<double, B<1, 7>> d;
    Arr<double, B<1, 7>, B<1, 7>> dd;
    Arr<double, B<1, 7>, B<1, 7>> dd2;
    Arr<double, B<1, 7>> q;
    Arr<double, B<1, 7>> qs;
    Arr<double, B<1, 7>> rborn;
    Arr<double, B<1, 7>> pdisp;
    Arr<double, B<1, 7>> pjump;
    double pmov;
    double pgcs;
    double pgci;
    Arr<double, B<1, kMaxSlot>> epsi;
    double qstar;
    Arr<i32, B<1, 7>> ntryi;
    Arr<bool, B<1, 7>> lstr;
    i32 nspec;
    Arr<i32, B<1, kMaxTry>> itry;
    i32 ntry;
    i32 nstr;
    i32 nrun;
    Arr<i32, B<1, 7>> nmax;
    Arr<i32, B<1, kSelect>> ispt;
    Arr<i32, B<1, kSelect>> isat;
    Arr<i32, B<1, 7>, B<1, kSelect>> iregt;
};

// ---------------------------------------------------------------- gc
struct gc {
    Arr<double, B<1, 3>> chemps;
    Arr<double, B<1, 3>> ctargs;
    Arr<double, B<1, 4>, B<1, 3>> vgcs;
    Arr<double, B<1, 4>, B<1, 4>> dgrp;
    Arr<double, B<1, 7>> chemp;
    Arr<double, B<1, 7>> ctarg;
    Arr<double, B<1, 4>, B<1, 7>> vgci;
    Arr<double, B<1, 4>> xnew;
    Arr<double, B<1, 4>> ynew;
    Arr<double, B<1, 4>> znew;
    Arr<double, B<1, 4>> rnew;
    Arr<double, B<1, 4>> epsnew;
    Arr<double, B<1, 3>> chexs;
    Arr<double, B<1, 7>> chexi;
    Arr<double, B<1, 3>> psalt;
    Arr<double, B<1, 7>> pion;
    Arr<double, B<1, 4>, B<1, 7>> preg;
    Arr<double, B<1, 4>, B<1, 7>> zgs1;
    Arr<double, B<1, 4>, B<1, 7>> zgs2;
    Arr<double, B<1, 4>, B<1, 7>> rgs;
    Arr<double, B<1, 4>, B<1, 7>> zgi1;
    Arr<double, B<1, 4>, B<1, 7>> zgi2;
    Arr<double, B<1, 4>, B<1, 7>> rgi;
    Arr<i32, B<1, 4>> idel;
    Arr<i32, B<1, 3>, B<0, 3>> isg;
    Arr<i32, B<1, 3>> nzs;
    Arr<i32, B<1, 3>> isalt;
    i32 nsalt;
    i32 ntot;
};

// ---------------------------------------------------------------- geom
struct geom {
    Arr<double, B<1, 4>> zl;
    Arr<double, B<1, 5>> rl;
    double rvest;
    double rcurv;
    Arr<double, B<1, 2>, B<1, 7>> zst;
    double epsw;
    double epspr;
    double epsch;
    double epsv;
    double zeps1;
    double zeps2;
    Arr<double, B<1, 7>> zstk;
};

// ---------------------------------------------------------------- moove
struct moove {
    double dmaxc;
    double dmaxb;
    Arr<double, B<1, 7>> vjin;
    Arr<double, B<1, 7>> vjout;
    Arr<double, B<1, 7>> rjmp;
    Arr<double, B<1, 7>> zjmp;
};

// ---------------------------------------------------------------- reg3
struct reg3 {
    bool regio3;
    bool regio4;
    bool lhomo;
    bool lpol;
    double rg3par;
    Arr<bool, B<1, kMaxPatch>> l3reg;
};

// ---------------------------------------------------------------- names
struct names {
    Arr<Text<2>, B<1, 10>> ionnam;
    Arr<Text<4>, B<1, 3>> saltnm;
    Text<3> crun;
};

// ---------------------------------------------------------------- conf
struct conf {
    Arr<double, B<1, kMaxSlot>> x;
    Arr<double, B<1, kMaxSlot>> y;
    Arr<double, B<1, kMaxSlot>> z;
    Arr<double, B<1, kMaxSlot>> rxy;
    Arr<i32, B<1, 7>, B<1, kMaxList>> islot;
    Arr<double, B<1, kMaxSlot>, B<1, kMaxSlot>> rij;  // row p contiguous over q
    Arr<i32, B<1, 7>> N;
    Arr<i32, B<1, kMaxSlot>> ipos;
};

// ---------------------------------------------------------------- patch
struct patch {
    Arr<double, B<1, kMaxPatch>> xc;
    Arr<double, B<1, kMaxPatch>> yc;
    Arr<double, B<1, kMaxPatch>> zc;
    Arr<double, B<1, kMaxPatch>> sig;
    Arr<double, B<1, kMaxPatch>> xn;
    Arr<double, B<1, kMaxPatch>> yn;
    Arr<double, B<1, kMaxPatch>> zn;
    Arr<double, B<1, kMaxPatch>> area;
    LuFactors aa;
    Arr<double, B<1, kMaxPatch>> rhs;
    Arr<double, B<1, kMaxPatch>> deps;
    Arr<double, B<1, kMaxSlot>, B<1, kMaxPatch>> dpi;  // row p contiguous over k
    // Patch weights area(k)*qs/(2*dpi(p,k)) of the ion in slot p (qs of its
    // species), written with its distances, so that the energy sums of a
    // trial need no division per ion and element.
    Arr<double, B<1, kMaxSlot>, B<1, kMaxPatch>> wpi;  // row p contiguous over k
    Arr<bool, B<1, kMaxSlot>, B<1, kMaxPatch>> lpi;
    i32 npatch;
    Arr<i32, B<1, kMaxPatch>> indx;
};

// ---------------------------------------------------------------- bufer
struct bufer {
    Arr<double, B<1, kMaxPatch>> sigold;
    Arr<double, B<1, kMaxPatch>> rhsold;
    Arr<double, B<1, 7>, B<1, kMaxPatch>> rnp;
    Arr<double, B<1, 7>, B<1, kMaxPatch>> wnp;  // patch weights of the rows of rnp
    Arr<double, B<1, 7>, B<1, kMaxSlot>> rni;
    Arr<double, B<1, kMaxPatch>> drhs;
    Arr<double, B<1, kMaxPatch>> dsig;
    Arr<bool, B<1, kMaxGroup>, B<1, kMaxPatch>> lnp;  // only trial rows 1..4 exist
    // Sum of the energy changes dUc + dUi of every accepted trial (kT): the
    // change of the total energy that the incremental bookkeeping implies,
    // kept so that it can be checked against energies computed afresh.
    double duacc;
};

// ---------------------------------------------------------------- adj
struct adj {
    Arr<double, B<1, 2>, B<1, 7>> nmove;
    Arr<double, B<1, 2>, B<1, 7>> njump;
    Arr<double, B<1, 2>, B<1, 7>> njin;
    Arr<double, B<1, 2>, B<1, 7>> njout;
    Arr<double, B<1, 4>, B<1, 3>> ncres;
    Arr<double, B<1, 4>, B<1, 3>> nacres;
    Arr<double, B<1, 4>, B<1, 3>> ndess;
    Arr<double, B<1, 4>, B<1, 3>> nadess;
    Arr<double, B<1, 4>, B<1, 7>> ncrei;
    Arr<double, B<1, 4>, B<1, 7>> nacrei;
    Arr<double, B<1, 4>, B<1, 7>> ndesi;
    Arr<double, B<1, 4>, B<1, 7>> nadesi;
};

// ---------------------------------------------------------------- accu
struct accu {
    Arr<double, B<1, 7>> avn;
    Arr<double, B<1, kMaxPatch>> avq;
    Arr<double, B<1, 4>, B<1, 7>> avn4;
    Arr<double, B<1, 4>, B<1, 7>> zga1;
    Arr<double, B<1, 4>, B<1, 7>> zga2;
    Arr<double, B<1, 4>, B<1, 7>> rga;
    Arr<double, B<1, 7>> cbulk;
    double zcen;
    Arr<i32, B<1, 3>, B<1, 7>, B<1, kMaxList>> lstreg;
    Arr<i32, B<1, 4>, B<1, 7>> ninreg;
    i32 nreg;
    Arr<Text<4>, B<1, 4>> regnam;
};

// ---------------------------------------------------------------- occ
struct occ {
    Arr<double, B<1, 3>, B<0, 4>, B<0, 4>, B<0, 4>, B<0, 4>> hocc;
    i32 nfree;
};

// ---------------------------------------------------------------- radf
struct radf {
    Arr<double, B<1, 3>, B<1, 7>, B<1, 7>, B<0, kMaxRdfBins>> hrdf;
    double drdf;
    i32 nbrdf;
    bool lrdf;
};

// ---------------------------------------------------------------- profl
struct profl {
    double nblk;
    double nstep;
    Arr<double, B<1, 10>, B<1, 7>> dzg;
    double drg;
    Arr<double, B<1, 7>, B<1, kMaxZBins>> vgz;
    Arr<double, B<1, 7>, B<1, kMaxGrid>, B<1, kMaxGrid>> vgin;
    Arr<double, B<1, 7>, B<1, kMaxZBins>> zgz;
    Arr<double, B<1, 7>, B<1, kMaxZBins>> hgz;
    Arr<double, B<1, 7>, B<1, kMaxGrid>, B<1, kMaxGrid>> hgin;
    double zgmin;
    double rgmax;
    Arr<double, B<1, 11>, B<1, 7>> zb;
    Arr<double, B<1, 7>, B<1, kMaxZBins>> dzgz;
    Arr<i32, B<1, 10>, B<1, 7>> nzg;
    i32 nrg;
    i32 nrgr;
    i32 nrgz;
    Arr<i32, B<1, 7>> nzgtot;
    Arr<i32, B<1, 7>> nzreg;
    bool lgin;
};

// ---------------------------------------------------------------- bulk
struct bulk {
    double zbk1;
    double zbk2;
    double rbk;
    double vbk;
    Arr<double, B<1, 7>, B<1, 6>, B<1, kMaxSaves>> runav;
    Arr<double, B<1, 7>, B<1, 4>, B<1, kMaxSaves>> blkav;
    i32 nsav;
};

// ---------------------------------------------------------------- widom
// The per-cell sums are indexed (s, k, j, l): free-species ordinal, Widom
// region, slice, ring.
struct widom {
    double nwpass;
    Arr<double, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wcnt;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> whs;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wchs;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wchsi;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wself;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wmfi;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wmfp;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wacc;
    Arr<double, B<1, 7>, B<1, 5>, B<1, kMaxSlices>, B<1, kMaxSlices>> wnum;
    Arr<double, B<1, 10>> zslab1;
    Arr<double, B<1, 10>> zslab2;
    Arr<double, B<1, 10>> delz;
    Arr<double, B<1, 10>> rslab2;
    Arr<double, B<1, 10>> delr;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wz1;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wz2;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wdz;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wr1;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wr2;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wdr;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wr1sq;
    Arr<double, B<1, 10>, B<1, kMaxSlices>> wr2sq;
    i32 nwtry;
    i32 nwreg;
    Arr<i32, B<1, 10>> nzslc;
    Arr<i32, B<1, 10>> nrslc;
    bool lwidom;
};

// ---------------------------------------------------------------- np, epsg
// Records of the auxiliary routines calcom and intves.
struct np {
    Arr<double, B<1, 10000>, B<1, 7>> npc5;
    Arr<double, B<1, 10000>, B<1, 7>> npc6;
    Arr<double, B<1, 10000>, B<1, 7>> npc7;
    Arr<double, B<1, 10000>, B<1, 7>> npc8;
    Arr<double, B<1, 10000>, B<1, 7>> npc9;
    Arr<double, B<1, 10000>, B<1, 7>> npc10;
};

struct epsg {
    Arr<double, B<1, 7>, B<1, 100>> xg;
    Arr<double, B<1, 7>, B<1, 100>> yg;
    Arr<double, B<1, 7>, B<1, 100>, B<1, 100>> gtab;
    Arr<double, B<1, 7>> dxg;
    Arr<double, B<1, 7>> dyg;
};

// ---------------------------------------------------------------- work arrays
// Work arrays of the routines of a run, kept here so that nothing is
// allocated during a run and no routine keeps data of its own between calls.

// Element accumulators A_k of the induced part of an energy change, element
// k at index k-1: the energy sums run ion by ion over the elements, so each
// A_k collects its own terms in ion order.
struct ergwork {
    alignas(64) double acck[kMaxPatch];
};

// Work arrays of the test-particle energy. Indexed by the free-species
// ordinal s = 1..nfree.
struct tpwork {
    Arr<double, B<1, 7>> EPSEFI;
    Arr<double, B<1, kMaxPatch>> RIONP;
    Arr<bool, B<1, 7>, B<1, kMaxPatch>> OVRLIP;
    Arr<double, B<1, 7>, B<1, kMaxPatch>> DCNEW;
    Arr<double, B<1, kMaxPatch>> DH;
    Arr<double, B<1, 7>, B<1, kMaxPatch>> DHTP;
    Arr<double, B<1, 7>> UOTHER;
    // The terms of the other ions, a tile of kTermTile elements at a time,
    // 0-based over the ions of the cell in species and list order: the
    // element-distance row of each ion (its row of dpi), its scaled charge,
    // and the terms of free species s (0-based), ion m, element jj of the
    // tile at ionterm[(s*nion + m)*kTermTile + jj].
    const double* iondpi[kMaxSlot];
    double ionqs[kMaxSlot];
    alignas(64) double ionterm[kMaxSpec * kMaxSlot * kTermTile];
};

// Working arrays of the result writer, recomputed at every save.
struct savew {
    Arr<double, B<1, 7>> CZOCC;
    Arr<double, B<1, 7>> CFILT;
    Arr<double, B<1, 7>> CCHAN;
    Arr<double, B<1, 7>> CTOT;
    Arr<double, B<1, 7>, B<1, kMaxZBins>> CZ;
};

}  // namespace rec

// All records of one run.
struct State {
    rec::const_ const_;
    rec::simp simp;
    rec::spec spec;
    rec::gc gc;
    rec::geom geom;
    rec::moove moove;
    rec::reg3 reg3;
    rec::names names;
    rec::conf conf;
    rec::patch patch;
    rec::bufer bufer;
    rec::adj adj;
    rec::accu accu;
    rec::occ occ;
    rec::radf radf;
    rec::profl profl;
    rec::bulk bulk;
    rec::widom widom;
    rec::np np;
    rec::epsg epsg;
    rec::ergwork ergwork;
    rec::tpwork tpwork;
    rec::savew savew;
};

struct StateFree {
    void operator()(State* s) const;
};
using StatePtr = std::unique_ptr<State, StateFree>;

// A fresh State with every member zero (false, characters of code 0). The
// memory comes straight from fresh zero pages; nothing is written,
// so untouched tables stay out of the resident set.
StatePtr make_state();

}  // namespace chan
