/*
 * Makes the text of the seven boundary-element dat files for n elements and writes them under
 * dir/dat/. Elements alternate between a cylinder wall and two flat faces, placed at a fixed angle
 * step. The matrix is LU-factored with ludcmp, and the factors and pivot indices are written out.
 */
#include "support/elements.hpp"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <vector>

#include "model/lu.hpp"

namespace testsupport {

namespace {

// %.17g keeps enough digits for the double to read back to the same value.
std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

}  // namespace

std::map<std::string, std::string> small_element_files(int n) {
    std::map<std::string, std::string> f;
    // Odd elements on the filter wall (radius 3.5, |z| < 5, normals toward
    // the axis), even ones on the membrane faces (|z| = 10, radius 9..19).
    for (int k = 1; k <= n; ++k) {
        const double phi = 2.39996 * k;
        const double c = std::cos(phi), s = std::sin(phi);
        double x, y, z, nx, ny, nz;
        if (k % 2 == 1) {
            x = 3.5 * c;
            y = 3.5 * s;
            // With n = 4, element 1 gets z = -5 + 10·0.5/4 = -3.75 and element 3 gets 1.25, so z
            // stays inside ±5.
            z = -5.0 + 10.0 * (k - 0.5) / n;
            nx = -c;
            ny = -s;
            nz = 0.0;
        } else {
            // With n = 4, element 2 has r = 12.75 and element 4 has r = 17.75, inside 9..19.
            const double r = 9.0 + 10.0 * (k - 0.5) / n;
            // k = 2 gives k/2 = 1, so side -1; k = 4 gives side +1, so even elements alternate
            // faces.
            const double side = (k / 2) % 2 == 0 ? 1.0 : -1.0;
            x = r * c;
            y = r * s;
            z = 10.0 * side;
            nx = 0.0;
            ny = 0.0;
            nz = side;
        }
        f["centers.dat"] += num(x) + " " + num(y) + " " + num(z) + "\n";
        f["normal.dat"] += num(nx) + " " + num(ny) + " " + num(nz) + "\n";
        f["area.dat"] += num(2.0 + 0.5 * std::sin(0.7 * k)) + "\n";
        f["3regio.dat"] += "F\n";
        f["deps.dat"] += "1.5555555555555556\n";
    }
    // Each diagonal entry is at least 1.85 and each off-diagonal entry at most 0.15, so rows are
    // diagonally dominant up to n = 13.
    std::vector<double> a(static_cast<std::size_t>(n) * n);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[static_cast<std::size_t>(i) * n + j] = (i == j ? 2.0 : 0.0) + 0.15 * std::sin(1.0 + 7 * i + 3 * j);
    std::vector<chan::i32> indx(static_cast<std::size_t>(n) + 1);
    double d = 1.0;
    // For n = 0, ludcmp is skipped and the files hold only the count and header.
    if (n > 0) chan::ludcmp(a.data(), n, n, indx.data(), d);
    // The count, a header line, then 1-based "i j value" lines with an end-of-row marker after
    // each row.
    std::string amx = std::to_string(n) + "\n i j aa(i,j)\n";
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= n; ++j)
            amx += std::to_string(i) + " " + std::to_string(j) + " " +
                   num(a[static_cast<std::size_t>(i - 1) * n + (j - 1)]) + "\n";
        amx += " end of row\n";
        f["indx.dat"] += std::to_string(indx[static_cast<std::size_t>(i - 1)]) + "\n";
    }
    f["amx.dat"] = amx;
    return f;
}

void write_small_elements(const std::string& dir, int n) {
    // dir/dat/ must already exist; a file that cannot be opened gets no text, and nothing reports
    // it.
    for (const auto& [name, text] : small_element_files(n)) std::ofstream(dir + "/dat/" + name) << text;
}

}  // namespace testsupport
