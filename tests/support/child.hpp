// Runs a check in a child process: with a time bound, so that a check that
// would wait without end (on a named pipe, say) fails instead of hanging the
// suite; and as an ordinary user or in a user namespace of its own, whose
// permissions the system then enforces, also when the tests run as the
// superuser.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace testsupport {

// The user id that the superuser's checks take on (the user "nobody").
constexpr unsigned kOrdinaryUser = 65534;

// How long a check in a child may take before it is killed.
constexpr int kChildSeconds = 60;

// Runs f in a child process that has first called `become` and returns f's
// text. Returns nothing when `become` returns false (the child cannot take
// the identity asked for). A child that ends abnormally, or has not ended
// after kChildSeconds and is killed, gives a text that tells so.
std::optional<std::string> in_child(const std::function<bool()>& become, const std::function<std::string()>& f);

// f's text from a child process, with the time bound.
std::string bounded(const std::function<std::string()>& f);

// Runs f as an ordinary user: in this process when it is one; as the
// superuser in a child that has become kOrdinaryUser. Returns nothing when
// the child cannot change its user or cannot reach the folder `dir` that f
// works in (a TMPDIR closed to other users).
std::optional<std::string> as_ordinary_user(const std::string& dir, const std::function<std::string()>& f);

// Runs f in a child in a user namespace of its own in which no user or
// group id of the system is mapped: the child holds every capability there,
// but only over files whose owners are mapped, which none is. Returns
// nothing where this process may not make a user namespace.
std::optional<std::string> in_new_user_namespace(const std::function<std::string()>& f);

}  // namespace testsupport
