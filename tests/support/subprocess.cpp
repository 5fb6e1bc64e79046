#include "support/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "support/tmpdir.hpp"

namespace testsupport {

RunResult run_program(const std::string& program, const std::string& dir, double seconds) {
    return run_program(program, dir, seconds, std::string(), 0.0);
}

RunResult run_program(const std::string& program, const std::string& dir, double seconds,
                      const std::string& marker, double grace) {
    RunResult r;
    TempDir io;
    const std::string out = io.path() + "/stdout", err = io.path() + "/stderr";
    // Spawned rather than forked: the test process may be large and
    // threaded, and a spawn copies none of its pages.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int status = 0;
    double limit = seconds;
    double next_look = 0.05;  // when to look for the marker next
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        double el = static_cast<double>(t.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec - t0.tv_nsec);
        if (!marker.empty() && el >= next_look) {
            next_look = el + 0.05;
            if (read_text(out).find(marker) != std::string::npos) {
                limit = std::min(limit, el + grace);
                next_look = 1e300;
            }
        }
        if (el > limit) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timed_out = true;
            break;
        }
        // Short runs are looked at often, long ones less so.
        usleep(static_cast<useconds_t>(std::clamp(el * 0.05, 0.001, 0.02) * 1e6));
    }
    if (!r.timed_out) {
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

std::string deliverable(const std::string& tag) { return std::string(CHANNEL_BINARY_DIR) + "/channel-" + tag; }

}  // namespace testsupport
