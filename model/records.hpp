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
constexpr int kStepsPerBlock = 1000;  // Monte Carlo steps of a block
constexpr int kMaxPatch = 2000;
constexpr int kMaxGrid = 500;      // (z,r) cells per direction
constexpr int kMaxZBins = 4000;
constexpr int kMaxRdfBins = 500;
constexpr int kMaxSaves = 20000;
constexpr int kMaxSlices = 100;    // Widom slices or rings per region
constexpr int kTermTile = 8;       // elements per tile of the test-point terms of the other ions
constexpr int kAvRegions = 3;      // averaging regions (centre, filter, channel)
constexpr int kRegions = 4;        // exchange regions: the averaging regions and the whole cell
constexpr int kIonNames = 10;      // entries of the ion-name table
constexpr int kZLevels = 4;        // heights zl of the cell geometry
constexpr int kRadii = 5;          // radii rl of the cell geometry
constexpr int kMaxZRegions = 10;   // z-regions of a species' concentration profile
constexpr int kWidomRegions = 5;   // regions of the Widom sums
constexpr int kWidomSlabs = 10;    // entries of the Widom slab geometry
constexpr int kMaxOcc = 4;         // ions of one species an occupancy bin counts
constexpr int kHistories = 6;      // running-average histories per species
constexpr int kBlockHistories = 4; // block-average histories per species
constexpr int kCalcomBins = 10000; // bins per species of calcom
constexpr int kTableNodes = 100;   // nodes per direction of an intves table

using i32 = std::int32_t;

// Index ranges of the records.
using SpeciesIx = B<1, kMaxSpec>;        // species; also the free-species ordinal 1..nfree
using SaltIx = B<1, kMaxSalt>;           // salts
using MemberIx = B<1, kMaxGroup>;        // members of a salt group, the rows of a trial
using MemberOrdIx = B<0, kMaxGroup - 1>; // member ordinal: 0 the cation, 1.. its anions
using AvRegionIx = B<1, kAvRegions>;
using RegionIx = B<1, kRegions>;
using SlotIx = B<1, kMaxSlot>;
using ListIx = B<1, kMaxList>;           // list positions of a species
using TryIx = B<1, kMaxTry>;             // entries of the displacement list
using SelectIx = B<1, kSelect>;          // entries of a selection table
using PatchIx = B<1, kMaxPatch>;         // boundary elements
using GridIx = B<1, kMaxGrid>;
using ZBinIx = B<1, kMaxZBins>;
using ZRegionIx = B<1, kMaxZRegions>;
using ZBoundIx = B<1, kMaxZRegions + 1>; // bounds of the z-regions
using RdfBinIx = B<0, kMaxRdfBins>;      // bin 0 holds the total
using SaveIx = B<1, kMaxSaves>;
using SliceIx = B<1, kMaxSlices>;        // Widom slices or rings
using WidomRegionIx = B<1, kWidomRegions>;
using WidomSlabIx = B<1, kWidomSlabs>;
using OccIx = B<0, kMaxOcc>;             // an ion count of an occupancy bin
using EndIx = B<1, 2>;                   // the two ends of a zone: 1 lower, 2 upper
using TallyIx = B<1, 2>;                 // move counters: 1 attempted, 2 accepted
using NameIx = B<1, kIonNames>;
using ZLevelIx = B<1, kZLevels>;
using RadiusIx = B<1, kRadii>;
using HistoryIx = B<1, kHistories>;
using BlockHistoryIx = B<1, kBlockHistories>;
using CalcomBinIx = B<1, kCalcomBins>;
using NodeIx = B<1, kTableNodes>;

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
    Arr<double, SpeciesIx> d;
    Arr<double, SpeciesIx, SpeciesIx> dd;
    Arr<double, SpeciesIx, SpeciesIx> dd2;
    Arr<double, SpeciesIx> q;
    Arr<double, SpeciesIx> qs;
    Arr<double, SpeciesIx> rborn;
    Arr<double, SpeciesIx> pdisp;
    Arr<double, SpeciesIx> pjump;
    double pmov;
    double pgcs;
    double pgci;
    Arr<double, SlotIx> epsi;
    double qstar;
    Arr<i32, SpeciesIx> ntryi;
    Arr<bool, SpeciesIx> lstr;
    i32 nspec;
    Arr<i32, TryIx> itry;
    i32 ntry;
    i32 nstr;
    i32 nrun;
    Arr<i32, SpeciesIx> nmax;
    Arr<i32, SelectIx> ispt;
    Arr<i32, SelectIx> isat;
    Arr<i32, SpeciesIx, SelectIx> iregt;
};

// ---------------------------------------------------------------- gc
struct gc {
    Arr<double, SaltIx> chemps;
    Arr<double, SaltIx> ctargs;
    Arr<double, RegionIx, SaltIx> vgcs;
    Arr<double, MemberIx, MemberIx> dgrp;
    Arr<double, SpeciesIx> chemp;
    Arr<double, SpeciesIx> ctarg;
    Arr<double, RegionIx, SpeciesIx> vgci;
    Arr<double, MemberIx> xnew;
    Arr<double, MemberIx> ynew;
    Arr<double, MemberIx> znew;
    Arr<double, MemberIx> rnew;
    Arr<double, MemberIx> epsnew;
    Arr<double, SaltIx> chexs;
    Arr<double, SpeciesIx> chexi;
    Arr<double, SaltIx> psalt;
    Arr<double, SpeciesIx> pion;
    Arr<double, RegionIx, SpeciesIx> preg;
    Arr<double, RegionIx, SpeciesIx> zgs1;
    Arr<double, RegionIx, SpeciesIx> zgs2;
    Arr<double, RegionIx, SpeciesIx> rgs;
    Arr<double, RegionIx, SpeciesIx> zgi1;
    Arr<double, RegionIx, SpeciesIx> zgi2;
    Arr<double, RegionIx, SpeciesIx> rgi;
    Arr<i32, MemberIx> idel;
    Arr<i32, SaltIx, MemberOrdIx> isg;
    Arr<i32, SaltIx> nzs;
    Arr<i32, SaltIx> isalt;
    i32 nsalt;
    i32 ntot;
};

// ---------------------------------------------------------------- geom
struct geom {
    Arr<double, ZLevelIx> zl;
    Arr<double, RadiusIx> rl;
    double rvest;
    double rcurv;
    Arr<double, EndIx, SpeciesIx> zst;
    double epsw;
    double epspr;
    double epsch;
    double epsv;
    double zeps1;
    double zeps2;
    Arr<double, SpeciesIx> zstk;
};

// ---------------------------------------------------------------- moove
struct moove {
    double dmaxc;
    double dmaxb;
    Arr<double, SpeciesIx> vjin;
    Arr<double, SpeciesIx> vjout;
    Arr<double, SpeciesIx> rjmp;
    Arr<double, SpeciesIx> zjmp;
};

// ---------------------------------------------------------------- reg3
struct reg3 {
    bool regio3;
    bool regio4;
    bool lhomo;
    bool lpol;
    double rg3par;
    Arr<bool, PatchIx> l3reg;
};

// ---------------------------------------------------------------- names
struct names {
    Arr<Text<2>, NameIx> ionnam;
    Arr<Text<4>, SaltIx> saltnm;
    Text<3> crun;
};

// ---------------------------------------------------------------- conf
struct conf {
    Arr<double, SlotIx> x;
    Arr<double, SlotIx> y;
    Arr<double, SlotIx> z;
    Arr<double, SlotIx> rxy;
    Arr<i32, SpeciesIx, ListIx> islot;
    Arr<double, SlotIx, SlotIx> rij;  // row p contiguous over q
    Arr<i32, SpeciesIx> N;
    Arr<i32, SlotIx> ipos;
};

// ---------------------------------------------------------------- patch
struct patch {
    Arr<double, PatchIx> xc;
    Arr<double, PatchIx> yc;
    Arr<double, PatchIx> zc;
    Arr<double, PatchIx> sig;
    Arr<double, PatchIx> xn;
    Arr<double, PatchIx> yn;
    Arr<double, PatchIx> zn;
    Arr<double, PatchIx> area;
    LuFactors aa;
    Arr<double, PatchIx> rhs;
    Arr<double, PatchIx> deps;
    Arr<double, SlotIx, PatchIx> dpi;  // row p contiguous over k
    // Patch weights area(k)*qs/(2*dpi(p,k)) of the ion in slot p (qs of its
    // species), written with its distances, so that the energy sums of a
    // trial need no division per ion and element.
    Arr<double, SlotIx, PatchIx> wpi;  // row p contiguous over k
    Arr<bool, SlotIx, PatchIx> lpi;
    i32 npatch;
    Arr<i32, PatchIx> indx;
};

// ---------------------------------------------------------------- bufer
struct bufer {
    Arr<double, PatchIx> sigold;
    Arr<double, PatchIx> rhsold;
    Arr<double, SpeciesIx, PatchIx> rnp;
    Arr<double, SpeciesIx, PatchIx> wnp;  // patch weights of the rows of rnp
    Arr<double, SpeciesIx, SlotIx> rni;
    Arr<double, PatchIx> drhs;
    Arr<double, PatchIx> dsig;
    Arr<bool, MemberIx, PatchIx> lnp;  // only trial rows 1..4 exist
    // Sum of the energy changes dUc + dUi of every accepted trial (kT): the
    // change of the total energy that the incremental bookkeeping implies,
    // kept so that it can be checked against energies computed afresh.
    double duacc;
};

// ---------------------------------------------------------------- adj
struct adj {
    Arr<double, TallyIx, SpeciesIx> nmove;
    Arr<double, TallyIx, SpeciesIx> njump;
    Arr<double, TallyIx, SpeciesIx> njin;
    Arr<double, TallyIx, SpeciesIx> njout;
    Arr<double, RegionIx, SaltIx> ncres;
    Arr<double, RegionIx, SaltIx> nacres;
    Arr<double, RegionIx, SaltIx> ndess;
    Arr<double, RegionIx, SaltIx> nadess;
    Arr<double, RegionIx, SpeciesIx> ncrei;
    Arr<double, RegionIx, SpeciesIx> nacrei;
    Arr<double, RegionIx, SpeciesIx> ndesi;
    Arr<double, RegionIx, SpeciesIx> nadesi;
};

// ---------------------------------------------------------------- accu
struct accu {
    Arr<double, SpeciesIx> avn;
    Arr<double, PatchIx> avq;
    Arr<double, RegionIx, SpeciesIx> avn4;
    Arr<double, RegionIx, SpeciesIx> zga1;
    Arr<double, RegionIx, SpeciesIx> zga2;
    Arr<double, RegionIx, SpeciesIx> rga;
    Arr<double, SpeciesIx> cbulk;
    double zcen;
    Arr<i32, AvRegionIx, SpeciesIx, ListIx> lstreg;
    Arr<i32, RegionIx, SpeciesIx> ninreg;
    i32 nreg;
    Arr<Text<4>, RegionIx> regnam;
};

// ---------------------------------------------------------------- occ
struct occ {
    Arr<double, AvRegionIx, OccIx, OccIx, OccIx, OccIx> hocc;
    i32 nfree;
};

// ---------------------------------------------------------------- radf
struct radf {
    Arr<double, AvRegionIx, SpeciesIx, SpeciesIx, RdfBinIx> hrdf;
    double drdf;
    i32 nbrdf;
    bool lrdf;
};

// ---------------------------------------------------------------- profl
struct profl {
    double nblk;
    double nstep;
    Arr<double, ZRegionIx, SpeciesIx> dzg;
    double drg;
    Arr<double, SpeciesIx, ZBinIx> vgz;
    Arr<double, SpeciesIx, GridIx, GridIx> vgin;
    Arr<double, SpeciesIx, ZBinIx> zgz;
    Arr<double, SpeciesIx, ZBinIx> hgz;
    Arr<double, SpeciesIx, GridIx, GridIx> hgin;
    double zgmin;
    double rgmax;
    Arr<double, ZBoundIx, SpeciesIx> zb;
    Arr<double, SpeciesIx, ZBinIx> dzgz;
    Arr<i32, ZRegionIx, SpeciesIx> nzg;
    i32 nrg;
    i32 nrgr;
    i32 nrgz;
    Arr<i32, SpeciesIx> nzgtot;
    Arr<i32, SpeciesIx> nzreg;
    bool lgin;
};

// ---------------------------------------------------------------- bulk
struct bulk {
    double zbk1;
    double zbk2;
    double rbk;
    double vbk;
    Arr<double, SpeciesIx, HistoryIx, SaveIx> runav;
    Arr<double, SpeciesIx, BlockHistoryIx, SaveIx> blkav;
    i32 nsav;
};

// ---------------------------------------------------------------- widom
// The per-cell sums are indexed (s, k, j, l): free-species ordinal, Widom
// region, slice, ring.
struct widom {
    double nwpass;
    Arr<double, WidomRegionIx, SliceIx, SliceIx> wcnt;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> whs;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wchs;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wchsi;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wself;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wmfi;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wmfp;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wacc;
    Arr<double, SpeciesIx, WidomRegionIx, SliceIx, SliceIx> wnum;
    Arr<double, WidomSlabIx> zslab1;
    Arr<double, WidomSlabIx> zslab2;
    Arr<double, WidomSlabIx> delz;
    Arr<double, WidomSlabIx> rslab2;
    Arr<double, WidomSlabIx> delr;
    Arr<double, WidomSlabIx, SliceIx> wz1;
    Arr<double, WidomSlabIx, SliceIx> wz2;
    Arr<double, WidomSlabIx, SliceIx> wdz;
    Arr<double, WidomSlabIx, SliceIx> wr1;
    Arr<double, WidomSlabIx, SliceIx> wr2;
    Arr<double, WidomSlabIx, SliceIx> wdr;
    Arr<double, WidomSlabIx, SliceIx> wr1sq;
    Arr<double, WidomSlabIx, SliceIx> wr2sq;
    i32 nwtry;
    i32 nwreg;
    Arr<i32, WidomSlabIx> nzslc;
    Arr<i32, WidomSlabIx> nrslc;
    bool lwidom;
};

// ---------------------------------------------------------------- np, epsg
// Records of the auxiliary routines calcom and intves.
struct np {
    Arr<double, CalcomBinIx, SpeciesIx> npc5;
    Arr<double, CalcomBinIx, SpeciesIx> npc6;
    Arr<double, CalcomBinIx, SpeciesIx> npc7;
    Arr<double, CalcomBinIx, SpeciesIx> npc8;
    Arr<double, CalcomBinIx, SpeciesIx> npc9;
    Arr<double, CalcomBinIx, SpeciesIx> npc10;
};

struct epsg {
    Arr<double, SpeciesIx, NodeIx> xg;
    Arr<double, SpeciesIx, NodeIx> yg;
    Arr<double, SpeciesIx, NodeIx, NodeIx> gtab;
    Arr<double, SpeciesIx> dxg;
    Arr<double, SpeciesIx> dyg;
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
    Arr<double, SpeciesIx> EPSEFI;
    Arr<double, PatchIx> RIONP;
    Arr<bool, SpeciesIx, PatchIx> OVRLIP;
    Arr<double, SpeciesIx, PatchIx> DCNEW;
    Arr<double, PatchIx> DH;
    Arr<double, SpeciesIx, PatchIx> DHTP;
    Arr<double, SpeciesIx> UOTHER;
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
    Arr<double, SpeciesIx> CZOCC;
    Arr<double, SpeciesIx> CFILT;
    Arr<double, SpeciesIx> CCHAN;
    Arr<double, SpeciesIx> CTOT;
    Arr<double, SpeciesIx, ZBinIx> CZ;
};

// Warnings that the result writer gives once in a run.
struct savewarn {
    bool nonfinite;  // a result file has held a value that is not finite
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
    rec::savewarn savewarn;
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
