// Runs a check as an ordinary user, whose permissions the system enforces,
// also when the tests run as the superuser.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// The user id that the superuser's checks take on (the user "nobody").
constexpr unsigned kOrdinaryUser = 65534;

// Runs f and returns its text. As an ordinary user f runs in this process; as
// the superuser it runs in a child process that has become kOrdinaryUser, so
// that permissions, which the superuser overrides, apply. Returns nothing when
// the child cannot change its user or cannot reach the folder `dir` that f
// works in (a TMPDIR closed to other users). A child that has not ended
// after kOrdinaryUserSeconds is killed, and its text tells so.
std::optional<std::string> as_ordinary_user(const std::string& dir, const std::function<std::string()>& f);

constexpr int kOrdinaryUserSeconds = 60;

}  // namespace testsupport
