// Runs a piece of the program and reports how it stopped.
#pragma once

#include <functional>
#include <vector>
#include <string>

#include "textio/io.hpp"

namespace testsupport {

// The message of the stop that f ends with, or "(no stop)" when f returns.
inline std::string stop_message(const std::function<void()>& f) {
    try {
        f();
    } catch (const textio::Stop& s) {
        return s.message;
    }
    return "(no stop)";
}

// The lines of a captured log, without their line ends.
inline std::vector<std::string> log_lines(const std::string& log) {
    std::vector<std::string> lines;
    for (std::size_t a = 0, b; (b = log.find('\n', a)) != std::string::npos; a = b + 1)
        lines.push_back(log.substr(a, b - a));
    return lines;
}

}  // namespace testsupport
