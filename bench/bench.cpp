// Benchmarks of the hot paths: one LU substitution, the energy changes of a
// trial with a dielectric boundary, the test-particle energy, a Monte Carlo
// block of the homogeneous example and the reading of the element tables.
//
// The floor of a solve is the time to stream the packed factors from memory
// once (`stream`, a plain sum over the same storage, measured in the same
// run). After the run a summary prints every benchmark's time and its ratio
// to the floor at the same element count.
//
// The dielectric configurations are the example channel-polar after its
// input stage (202 ions), with generated element tables (bench/tables.hpp)
// of 500, 1000 and 2000 elements.
#include <benchmark/benchmark.h>

#include <emmintrin.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "control/program.hpp"
#include "input/lookup.hpp"
#include "input/readin.hpp"
#include "model/geometry.hpp"
#include "model/lu.hpp"
#include "model/simd.hpp"
#include "moves/energy.hpp"
#include "moves/moves.hpp"
#include "sampling/sampling.hpp"
#include "textio/io.hpp"
#include "tables.hpp"

namespace {

namespace fs = std::filesystem;

const int kSizes[] = {500, 1000, 2000};

// Root of the working directories, removed at exit.
struct TempRoot {
    std::string path;
    TempRoot() {
        std::string t = (fs::temp_directory_path() / "channel-bench-XXXXXX").string();
        if (!mkdtemp(t.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path = t;
    }
    ~TempRoot() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

TempRoot& temp_root() {
    static TempRoot r;
    return r;
}

template <class F>
void in_dir(const std::string& dir, F&& f) {
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    f();
    fs::current_path(old);
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "benchmark set-up failed: %s\n", what.c_str());
    std::exit(1);
}

// Splitmix64 draws for trial positions (not the program's stream).
struct Mix {
    std::uint64_t s;
    double uniform() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return static_cast<double>((z ^ (z >> 31)) >> 11) * 0x1.0p-53;
    }
    double sym() { return 2.0 * uniform() - 1.0; }
};

struct Point {
    double x, y, z, r;
};

struct Displacement {
    int s, j;
    Point p;
    double eps;
};

// A state after the input stage in its own working directory, with trial
// data that make no overlap.
struct Setup {
    std::string dir;
    chan::StatePtr st;
    std::vector<Displacement> moves;
    std::vector<Point> inserts;  // single-ion insertions of species 2
    std::vector<Point> salts;    // salt insertions of salt 2, members in a row
    std::vector<Point> tests;    // Widom test points, drawn as the Widom pass draws them
};

void run_input(Setup& u) {
    in_dir(u.dir, [&] {
        textio::Capture cap;
        try {
            chan::readin(*u.st);
        } catch (const textio::Stop& s) {
            fail("input stage stopped: " + s.message);
        } catch (const textio::IoError& e) {
            fail(e.line());
        }
    });
}

// A random point of the cell that the walls allow for species s.
Point cell_point(const chan::State& st, Mix& mix, int s) {
    for (;;) {
        const double r5 = st.geom.rl(5);
        Point p;
        p.x = r5 * mix.sym();
        p.y = r5 * mix.sym();
        p.z = st.geom.zl(4) * mix.sym();
        p.r = std::sqrt(p.x * p.x + p.y * p.y);
        if (p.r < r5 && !chan::wall(st, s, p.z, p.r)) return p;
    }
}

void set_member(chan::State& st, int m, int s, const Point& p) {
    st.gc.xnew(m) = p.x;
    st.gc.ynew(m) = p.y;
    st.gc.znew(m) = p.z;
    st.gc.rnew(m) = p.r;
    st.gc.epsnew(m) = chan::caleps(st, p.z, p.r, s);
}

void make_trials(Setup& u) {
    chan::State& st = *u.st;
    Mix mix{12345};
    const auto& cf = st.conf;
    // Local steps of the free ions, as the moves make them.
    for (int s = 1; s <= st.spec.nspec && u.moves.size() < 64; ++s) {
        if (st.spec.lstr(s)) continue;
        for (int j = 1; j <= cf.N(s) && u.moves.size() < 64; ++j) {
            const int p = cf.islot(s, j);
            const double len = st.moove.dmaxb * st.spec.d(s);
            Displacement d{s, j, {cf.x(p) + len * mix.sym(), cf.y(p) + len * mix.sym(), cf.z(p) + len * mix.sym(), 0.0}, 0.0};
            d.p.r = std::sqrt(d.p.x * d.p.x + d.p.y * d.p.y);
            if (chan::wall(st, s, d.p.z, d.p.r)) continue;
            d.eps = chan::caleps(st, d.p.z, d.p.r, s);
            const chan::EnergyChange e = chan::ergi(st, s, j, d.p.x, d.p.y, d.p.z, d.eps);
            chan::restore_induced(st);
            if (!e.iover) u.moves.push_back(d);
        }
    }
    while (u.inserts.size() < 32) {
        const Point p = cell_point(st, mix, 2);
        set_member(st, 1, 2, p);
        const chan::EnergyChange e = chan::encre1(st, 2);
        chan::restore_induced(st);
        if (!e.iover) u.inserts.push_back(p);
    }
    const int v = 2;
    const int nm = st.gc.nzs(v) + 1;
    while (u.salts.size() < static_cast<std::size_t>(16 * nm)) {
        Point g[chan::kMaxGroup];
        g[0] = cell_point(st, mix, st.gc.isg(v, 0));
        bool ok = true;
        for (int m = 1; m < nm && ok; ++m) {
            g[m] = Point{g[0].x + 4.0 * mix.sym(), g[0].y + 4.0 * mix.sym(), g[0].z + 4.0 * mix.sym(), 0.0};
            g[m].r = std::sqrt(g[m].x * g[m].x + g[m].y * g[m].y);
            ok = g[m].r < st.geom.rl(5) && !chan::wall(st, st.gc.isg(v, m), g[m].z, g[m].r);
        }
        if (!ok) continue;
        for (int m = 0; m < nm; ++m) set_member(st, m + 1, st.gc.isg(v, m), g[m]);
        const chan::EnergyChange e = chan::encrea(st, v);
        chan::restore_induced(st);
        if (!e.iover)
            for (int m = 0; m < nm; ++m) u.salts.push_back(g[m]);
    }
    // Widom test points as the pass draws them: a ring, a radius uniform
    // over its area, an angle and a height in each slice of every region.
    const auto& w = st.widom;
    while (u.tests.size() < 64 && w.nwreg > 0) {
        for (int k = 1; k <= w.nwreg; ++k)
            for (int j = 1; j <= w.nzslc(k); ++j) {
                const int l = static_cast<int>(w.nrslc(k) * mix.uniform()) + 1;
                Point p;
                p.r = std::sqrt(w.wr1sq(k, l) + mix.uniform() * (w.wr2sq(k, l) - w.wr1sq(k, l)));
                const double phi = st.const_.twopi * mix.uniform();
                p.x = p.r * std::cos(phi);
                p.y = p.r * std::sin(phi);
                p.z = w.wz1(k, j) + mix.uniform() * w.wdz(k, j);
                u.tests.push_back(p);
            }
    }
    if (u.tests.empty()) fail("no Widom slices");
    if (u.moves.empty()) fail("no displacement without overlap");
}

// The channel-polar example with generated tables of n elements.
Setup& polar(int n) {
    static std::map<int, std::unique_ptr<Setup>> cache;
    auto& slot = cache[n];
    if (!slot) {
        slot = std::make_unique<Setup>();
        slot->dir = temp_root().path + "/polar-" + std::to_string(n);
        try {
            chanbench::make_workdir(CHANNEL_SOURCE_DIR, "channel-polar", slot->dir, n);
        } catch (const std::exception& e) {
            fail(e.what());
        }
        slot->st = chan::make_state();
        run_input(*slot);
        if (slot->st->patch.npatch != n) fail("element count of the generated tables");
        make_trials(*slot);
    }
    return *slot;
}

// Sum over the n*n stored factors: sixteen partial sums in eight SSE2
// registers, so that the loop waits on memory, not on additions.
double sum_factors(const chan::LuFactors& a, int n) {
    const double* v = a.v;
    const std::size_t m = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    __m128d s[8];
    for (__m128d& x : s) x = _mm_setzero_pd();
    std::size_t i = 0;
    for (; i + 16 <= m; i += 16)
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k) s[k] = _mm_add_pd(s[k], _mm_loadu_pd(v + i + 2 * static_cast<std::size_t>(k)));
    double t[2];
    _mm_storeu_pd(t, _mm_add_pd(_mm_add_pd(_mm_add_pd(s[0], s[1]), _mm_add_pd(s[2], s[3])),
                                _mm_add_pd(_mm_add_pd(s[4], s[5]), _mm_add_pd(s[6], s[7]))));
    double r = t[0] + t[1];
    for (; i < m; ++i) r += v[i];
    return r;
}

// Ratio of the time of op to the time of one stream over the factors,
// measured in alternating pairs so that a drift of the memory bandwidth
// available to this process (other jobs on the machine) cancels: the median
// of 15 pair ratios. Reported as the counter x_stream.
template <class Op>
void stream_ratio(benchmark::State& state, const chan::State& st, Op&& op) {
    using clk = std::chrono::steady_clock;
    const int n = st.patch.npatch;
    std::vector<double> r;
    for (int k = 0; k < 15; ++k) {
        const auto t0 = clk::now();
        benchmark::DoNotOptimize(sum_factors(st.patch.aa, n));
        const auto t1 = clk::now();
        op();
        const auto t2 = clk::now();
        r.push_back(std::chrono::duration<double>(t2 - t1).count() / std::chrono::duration<double>(t1 - t0).count());
    }
    std::sort(r.begin(), r.end());
    state.counters["x_stream"] = r[r.size() / 2];
}

void BM_stream(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const chan::State& st = *polar(n).st;
    for (auto _ : state) benchmark::DoNotOptimize(sum_factors(st.patch.aa, n));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n) * n * 8);
}

void BM_lubksb(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    chan::State& st = *polar(n).st;
    std::vector<double> b(static_cast<std::size_t>(n));
    auto op = [&] {
        for (int k = 0; k < n; ++k) b[static_cast<std::size_t>(k)] = st.patch.rhs(k + 1);
        chan::lubksb(st.patch.aa, n, st.patch.indx.data(), b.data());
        benchmark::DoNotOptimize(b.data());
    };
    for (auto _ : state) op();
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(n) * n * 8);
    stream_ratio(state, st, op);
}

// Three right-hand sides in one pass (the solve of a Widom test point).
void BM_lubksb3(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    chan::State& st = *polar(n).st;
    std::vector<double> b(3 * static_cast<std::size_t>(n));
    double* rows[3] = {b.data(), b.data() + n, b.data() + 2 * n};
    auto op = [&] {
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < n; ++k) rows[r][k] = st.patch.rhs(k + 1) * (r + 1);
        chan::lubksb_multi(st.patch.aa, n, st.patch.indx.data(), rows, 3);
        benchmark::DoNotOptimize(b.data());
    };
    for (auto _ : state) op();
    stream_ratio(state, st, op);
}

// One displacement trial of a free ion, rejected.
void BM_ergi(benchmark::State& state) {
    Setup& u = polar(static_cast<int>(state.range(0)));
    chan::State& st = *u.st;
    std::size_t i = 0;
    auto op = [&] {
        const Displacement& d = u.moves[i++ % u.moves.size()];
        chan::EnergyChange e = chan::ergi(st, d.s, d.j, d.p.x, d.p.y, d.p.z, d.eps);
        benchmark::DoNotOptimize(e);
        chan::restore_induced(st);
    };
    for (auto _ : state) op();
    stream_ratio(state, st, op);
}

// One single-ion insertion trial, rejected.
void BM_encre1(benchmark::State& state) {
    Setup& u = polar(static_cast<int>(state.range(0)));
    chan::State& st = *u.st;
    std::size_t i = 0;
    auto op = [&] {
        set_member(st, 1, 2, u.inserts[i++ % u.inserts.size()]);
        chan::EnergyChange e = chan::encre1(st, 2);
        benchmark::DoNotOptimize(e);
        chan::restore_induced(st);
    };
    for (auto _ : state) op();
    stream_ratio(state, st, op);
}

// One salt insertion trial (CaCl2: three members), rejected.
void BM_encrea(benchmark::State& state) {
    Setup& u = polar(static_cast<int>(state.range(0)));
    chan::State& st = *u.st;
    const int v = 2;
    const std::size_t nm = static_cast<std::size_t>(st.gc.nzs(v) + 1);
    std::size_t i = 0;
    auto op = [&] {
        const Point* g = &u.salts[(i++ % (u.salts.size() / nm)) * nm];
        for (std::size_t m = 0; m < nm; ++m) set_member(st, static_cast<int>(m) + 1, st.gc.isg(v, static_cast<int>(m)), g[m]);
        chan::EnergyChange e = chan::encrea(st, v);
        benchmark::DoNotOptimize(e);
        chan::restore_induced(st);
    };
    for (auto _ : state) op();
    stream_ratio(state, st, op);
}

// One Widom test point: three free species.
void BM_ergtp(benchmark::State& state) {
    Setup& u = polar(static_cast<int>(state.range(0)));
    chan::State& st = *u.st;
    chan::TestEnergies out;
    std::size_t i = 0;
    auto op = [&] {
        const Point& p = u.tests[i++ % u.tests.size()];
        chan::ergtp(st, p.x, p.y, p.z, p.r, out);
        benchmark::DoNotOptimize(out);
    };
    for (auto _ : state) op();
    state.counters["nfree"] = st.occ.nfree;
    stream_ratio(state, st, op);
}

// 1000 Monte Carlo steps of the homogeneous example (the state goes on from
// block to block).
void BM_mc_block(benchmark::State& state) {
    static Setup u;
    if (!u.st) {
        u.dir = temp_root().path + "/channel";
        chanbench::make_workdir(CHANNEL_SOURCE_DIR, "channel", u.dir, 0);
        u.st = chan::make_state();
        run_input(u);
    }
    chan::State& st = *u.st;
    for (auto _ : state)
        for (int step = 1; step <= chan::kStepsPerBlock; ++step) chan::tryeq(st);
}

// The boundary-element set-up: the seven tables read again, distances, first
// solve.
void BM_lookup(benchmark::State& state) {
    Setup& u = polar(static_cast<int>(state.range(0)));
    in_dir(u.dir, [&] {
        textio::Capture cap;
        for (auto _ : state) chan::lookup(*u.st);
    });
}

double min_of(const std::vector<double>& v) {
    double m = v.empty() ? 0.0 : v[0];
    for (double x : v) m = x < m ? x : m;
    return m;
}

// Console output plus a summary of times and ratios to the floor.
class Summary : public benchmark::ConsoleReporter {
public:
    // Keeps, per benchmark and argument, the fastest time per call and the
    // paired ratios, from the single runs or, when only aggregates are
    // reported, from the "min" and "median" aggregates.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const std::string& fn = r.run_name.function_name;
            const std::string& arg = r.run_name.args;
            const double sec = r.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(r.time_unit);
            auto x = r.counters.find("x_stream");
            const bool agg = r.run_type == Run::RT_Aggregate;
            if (!agg || r.aggregate_name == "min") {
                auto t = times_[fn].find(arg);
                if (t == times_[fn].end() || sec < t->second) times_[fn][arg] = sec;
            }
            if (x != r.counters.end() && (!agg || r.aggregate_name == "median")) {
                auto& v = ratios_[fn][arg];
                if (!agg || v.empty()) v.push_back(x->second.value);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nTime per call (fastest repetition) and ratio to the stream floor at the same element count\n(median of paired runs, see stream_ratio)\n");
        std::printf("%-10s", "npatch");
        for (int n : kSizes) std::printf(" %22d", n);
        std::printf("\n");
        const char* rows[] = {"stream", "lubksb", "lubksb3", "ergi", "encre1", "encrea", "ergtp", "lookup"};
        for (const char* row : rows) {
            auto it = times_.find(std::string("BM_") + row);
            if (it == times_.end()) continue;
            std::printf("%-10s", row);
            for (int n : kSizes) {
                const std::string a = std::to_string(n);
                auto t = it->second.find(a);
                if (t == it->second.end()) {
                    std::printf(" %22s", "-");
                    continue;
                }
                double ratio = std::string(row) == "stream" ? 1.0 : 0.0;
                auto f = ratios_.find(std::string("BM_") + row);
                if (f != ratios_.end() && f->second.count(a)) {
                    std::vector<double> v = f->second[a];
                    std::sort(v.begin(), v.end());
                    ratio = v[v.size() / 2];
                }
                char cell[64];
                if (ratio > 0.0)
                    std::snprintf(cell, sizeof cell, "%9.3f ms %6.2fx", t->second * 1e3, ratio);
                else
                    std::snprintf(cell, sizeof cell, "%9.3f ms", t->second * 1e3);
                std::printf(" %22s", cell);
            }
            std::printf("\n");
        }
        auto mc = times_.find("BM_mc_block");
        if (mc != times_.end())
            for (const auto& [args, sec] : mc->second)
                std::printf("mc_block   %9.3f ms per 1000 steps (homogeneous example)\n", sec * 1e3);
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
    std::map<std::string, std::map<std::string, std::vector<double>>> ratios_;
};

}  // namespace

BENCHMARK(BM_stream)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lubksb)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_lubksb3)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ergi)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_encre1)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_encrea)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ergtp)->ComputeStatistics("min", min_of)->Arg(500)->Arg(1000)->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_mc_block)->ComputeStatistics("min", min_of)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_lookup)->ComputeStatistics("min", min_of)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // --simd=0|1|2: at most SSE2, AVX2 or AVX-512 vectors (default: the
    // widest the processor has).
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--simd=", 0) != 0) continue;
        chan::simd::set_level(static_cast<chan::simd::Level>(std::atoi(a.c_str() + 7)));
        for (int k = i; k + 1 < argc; ++k) argv[k] = argv[k + 1];
        --argc;
        --i;
    }
    benchmark::Initialize(&argc, argv);
    static const char* names[] = {"SSE2", "AVX2", "AVX-512"};
    benchmark::AddCustomContext("vector width", names[chan::simd::level()]);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();
    return 0;
}
