/*
 * Runs a check in a forked child that first calls a caller-given `become` predicate to take on an
 * identity, then sends the check's text back through a pipe. The parent reads the pipe under a
 * poll time bound, kills the child on timeout, and reaps it. It then maps the exit status to the
 * text, to nothing (status kCannotBecome), or to a message. The other three functions differ only
 * in the predicate they pass to in_child.
 */
#include "support/child.hpp"

#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

namespace testsupport {

namespace {

// The exit status of a child that could not take the identity asked for.
constexpr int kCannotBecome = 77;

}  // namespace

std::optional<std::string> in_child(const std::function<bool()>& become, const std::function<std::string()>& f) {
    // Flushes stdio before the fork, so that text still buffered in the parent is not written a
    // second time by the child.
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0) return "(no pipe for the child)";
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return "(no child process)";
    }
    if (pid == 0) {
        close(fds[0]);
        // _exit leaves the copied stdio buffers and exit handlers alone; status kCannotBecome is
        // what the parent turns into nullopt.
        if (!become()) _exit(kCannotBecome);
        std::string text;
        try {
            text = f();
        } catch (const std::exception& e) {
            text = std::string("exception: ") + e.what();
        }
        // Loops over short writes; a failed write exits with status 1, which the parent reports as
        // an abnormal end.
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t n = write(fds[1], text.data() + at, text.size() - at);
            if (n <= 0) _exit(1);
            at += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    // The parent must close its write end, or read never sees end of file and only the timeout
    // ends the loop.
    close(fds[1]);
    // The child's text, until it closes its end, within the time bound.
    std::string text;
    char buf[512];
    bool cut = false;
    for (pollfd p{fds[0], POLLIN, 0};;) {
        // Both a timeout (0) and a poll error kill the child; the bound applies to each wait, not
        // to the whole run.
        if (poll(&p, 1, kChildSeconds * 1000) <= 0) {
            kill(pid, SIGKILL);
            cut = true;
            break;
        }
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    // Reaps the child in every case, the killed one included, so that no zombie is left.
    waitpid(pid, &status, 0);
    if (cut) return "(the check did not end within " + std::to_string(kChildSeconds) + " s)";
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotBecome) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "(the check ended abnormally)";
    return text;
}

std::string bounded(const std::function<std::string()>& f) {
    return *in_child([] { return true; }, f);
}

std::optional<std::string> as_ordinary_user(const std::string& dir, const std::function<std::string()>& f) {
    // Someone other than the superuser runs f here, without a time bound, and never gets nullopt.
    if (geteuid() != 0) return f();
    return in_child(
        [&] {
            // Supplementary groups and the group must be dropped before setuid, which removes the
            // right to change them; access then checks that the new user can reach dir.
            return setgroups(0, nullptr) == 0 && setgid(kOrdinaryUser) == 0 && setuid(kOrdinaryUser) == 0 &&
                   access(dir.c_str(), X_OK) == 0;
        },
        f);
}

std::optional<std::string> in_new_user_namespace(const std::function<std::string()>& f) {
    return in_child([] { return unshare(CLONE_NEWUSER) == 0; }, f);
}

}  // namespace testsupport
