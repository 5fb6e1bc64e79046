/*
 * Builds boundary-element tables of any size for a working directory. `read_example` loads the
 * example's element records, `write_tables` repeats and turns them up to n elements, factors a
 * generated matrix with `ludcmp` and writes all seven tables through `Writer`. `make_workdir`
 * copies an example's input files and then either generates the tables or copies the example's
 * own.
 */
#include "tables.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/lu.hpp"

namespace chanbench {

namespace {

struct Element {
    double xc, yc, zc, xn, yn, zn, area, deps;
};

// The four files are read in step, one element at a time, and reading stops at the first element
// that any file lacks, so the count is that of the shortest file.
std::vector<Element> read_example(const std::string& dat) {
    std::ifstream c(dat + "/centers.dat"), nrm(dat + "/normal.dat"), a(dat + "/area.dat"), d(dat + "/deps.dat");
    if (!c || !nrm || !a || !d) throw std::runtime_error("cannot read the example tables in " + dat);
    std::vector<Element> v;
    Element e;
    while (c >> e.xc >> e.yc >> e.zc && nrm >> e.xn >> e.yn >> e.zn && a >> e.area && d >> e.deps) v.push_back(e);
    if (v.empty()) throw std::runtime_error("no elements in " + dat);
    return v;
}

// Splitmix64: a fixed, portable stream of 64-bit values.
struct Mix {
    std::uint64_t s;
    std::uint64_t next() {
        std::uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
};

// Text builds up in a buffer of about 1 MiB and goes to the file in large writes. The destructor
// closes the file without flushing, so buffered text reaches the file only through close.
class Writer {
public:
    explicit Writer(const std::string& path) : f_(std::fopen(path.c_str(), "w")), path_(path) {
        if (!f_) throw std::runtime_error("cannot write " + path);
        buf_.reserve(1 << 20);
    }
    ~Writer() {
        if (f_) std::fclose(f_);
    }
    void num(double x) {
        char t[32];
        auto r = std::to_chars(t, t + sizeof t, x);
        buf_.append(t, r.ptr);
    }
    void num(int x) {
        char t[16];
        auto r = std::to_chars(t, t + sizeof t, x);
        buf_.append(t, r.ptr);
    }
    void text(const char* s) { buf_ += s; }
    // One line of numbers separated by blanks.
    template <class... T>
    void line(T... x) {
        const char* sep = "";
        ((text(sep), num(x), sep = " "), ...);
        end_line();
    }
    void end_line() {
        buf_ += '\n';
        // Flushing 256 bytes before the reserved size usually lets the next line fit without the
        // buffer growing.
        if (buf_.size() > (1u << 20) - 256) flush();
    }
    void close() {
        flush();
        // A failed fclose can report a write that failed late, so it throws here. Clearing f_
        // keeps the destructor from closing the file a second time.
        if (std::fclose(f_) != 0) throw std::runtime_error("cannot write " + path_);
        f_ = nullptr;
    }

private:
    void flush() {
        if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) throw std::runtime_error("cannot write " + path_);
        buf_.clear();
    }
    std::FILE* f_;
    std::string path_;
    std::string buf_;
};

}  // namespace

void write_tables(const std::string& example_dat, const std::string& dat, int n) {
    if (n < 1 || n > chan::kMaxPatch) throw std::runtime_error("element count out of range");
    const std::vector<Element> base = read_example(example_dat);
    const int nb = static_cast<int>(base.size());

    // Copy c of the example's set is turned by c times an angle that no ring
    // of the example repeats, so no two elements coincide.
    std::vector<Element> el(static_cast<std::size_t>(n));
    // For example, with 600 example elements and n = 2000, each area is scaled by 0.3. When n is
    // at most 600, the first n elements are taken unscaled.
    const double scale = n > nb ? static_cast<double>(nb) / n : 1.0;
    for (int k = 0; k < n; ++k) {
        const Element& b = base[static_cast<std::size_t>(k % nb)];
        // k / nb is the copy number, so copy 0 keeps the example's orientation. With nb = 600, k =
        // 1250 falls in copy 2.
        const double phi = 0.3819660112501051 * (k / nb);
        const double c = std::cos(phi), s = std::sin(phi);
        Element& e = el[static_cast<std::size_t>(k)];
        // Centre and normal are both turned about the z axis, and z stays as it was.
        e.xc = c * b.xc - s * b.yc;
        e.yc = s * b.xc + c * b.yc;
        e.zc = b.zc;
        e.xn = c * b.xn - s * b.yn;
        e.yn = s * b.xn + c * b.yn;
        e.zn = b.zn;
        e.area = b.area * scale;
        e.deps = b.deps;
    }

    // Diagonally dominant rows (off-diagonal magnitudes sum to at most 0.3
    // of the diagonal), placed in shuffled order.
    const std::size_t nn = static_cast<std::size_t>(n);
    std::vector<double> a(nn * nn);
    std::vector<int> perm(nn);
    // The seed depends only on n, so every run writes the same matrix for the same element count.
    Mix mix{0x5eed0000ULL + static_cast<std::uint64_t>(n)};
    for (int i = 0; i < n; ++i) perm[static_cast<std::size_t>(i)] = i;
    // Fisher-Yates shuffle: position i swaps with a position drawn from 0 to i.
    for (int i = n - 1; i > 0; --i) std::swap(perm[static_cast<std::size_t>(i)], perm[mix.next() % static_cast<std::uint64_t>(i + 1)]);
    for (int i = 0; i < n; ++i) {
        // Logical row i goes to storage row perm[i], and its large entry stays in column i.
        // Off-diagonal entries are below 0.3/n in size, so each row's sum is below 0.3, while the
        // diagonal lies in [1, 2).
        double* row = a.data() + static_cast<std::size_t>(perm[static_cast<std::size_t>(i)]) * nn;
        for (int j = 0; j < n; ++j) row[j] = 0.3 * (2.0 * mix.uniform() - 1.0) / n;
        row[i] = 1.0 + mix.uniform();
    }
    std::vector<chan::i32> indx(nn);
    double parity = 0.0;
    // The matrix is factored in place and indx records the row interchanges; parity is not written
    // out.
    chan::ludcmp(a.data(), n, n, indx.data(), parity);

    Writer amx(dat + "/amx.dat");
    amx.line(n);
    amx.text(" i j aa(i,j): LU factors of a synthetic boundary-element matrix, row by row");
    amx.end_line();
    // Each entry is a line "i j value" with 1-based indices, and an empty line follows each row.
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j) {
            amx.line(i, j, a[static_cast<std::size_t>(i - 1) * nn + static_cast<std::size_t>(j - 1)]);
        }
        amx.end_line();
    }
    amx.close();

    Writer inx(dat + "/indx.dat"), cen(dat + "/centers.dat"), nor(dat + "/normal.dat"), are(dat + "/area.dat"),
        reg(dat + "/3regio.dat"), dep(dat + "/deps.dat");
    for (int k = 0; k < n; ++k) {
        const Element& e = el[static_cast<std::size_t>(k)];
        inx.line(static_cast<int>(indx[static_cast<std::size_t>(k)]));
        cen.line(e.xc, e.yc, e.zc);
        nor.line(e.xn, e.yn, e.zn);
        are.line(e.area);
        // Every element gets the same single-letter line in 3regio.dat.
        reg.text("F");
        reg.end_line();
        dep.line(e.deps);
    }
    inx.close();
    cen.close();
    nor.close();
    are.close();
    reg.close();
    dep.close();
}

void make_workdir(const std::string& source_dir, const std::string& example, const std::string& dir, int npatch) {
    namespace fs = std::filesystem;
    const fs::path src = fs::path(source_dir) / "examples" / example;
    const fs::path dst(dir);
    // create_directories also makes dst itself, and directories that already exist are left as
    // they are.
    for (const char* sub : {"in", "dat", "conf", "res", "wid"}) fs::create_directories(dst / sub);
    for (const auto& e : fs::directory_iterator(src / "in"))
        fs::copy_file(e.path(), dst / "in" / e.path().filename(), fs::copy_options::overwrite_existing);
    // Generated tables always start from channel-polar's elements, whatever the example. Without
    // npatch, and when the example has no dat/, the dat directory stays empty.
    if (npatch > 0) {
        write_tables((fs::path(source_dir) / "examples" / "channel-polar" / "dat").string(), (dst / "dat").string(),
                     npatch);
    } else if (fs::exists(src / "dat")) {
        for (const auto& e : fs::directory_iterator(src / "dat"))
            fs::copy_file(e.path(), dst / "dat" / e.path().filename(), fs::copy_options::overwrite_existing);
    }
}

}  // namespace chanbench
