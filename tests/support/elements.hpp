// A small boundary-element set for the dielectric example's geometry: the
// seven dat/ files of n elements on the filter wall and the membrane faces,
// with a well-conditioned matrix factored by ludcmp. Runs on it are quick and
// reach every reader of the boundary-element tables.
#pragma once

#include <map>
#include <string>

namespace testsupport {

// File name (amx.dat, indx.dat, ...) -> content.
std::map<std::string, std::string> small_element_files(int n);

// Writes the files into dir/dat/.
void write_small_elements(const std::string& dir, int n);

}  // namespace testsupport
