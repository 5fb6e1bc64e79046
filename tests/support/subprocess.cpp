#include "support/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "support/tmpdir.hpp"

namespace testsupport {

RunResult run_program(const std::string& program, const std::string& dir, double seconds) {
    RunOptions o;
    o.seconds = seconds;
    return run_program(program, dir, o);
}

RunResult run_program(const std::string& program, const std::string& dir, double seconds,
                      const std::string& marker, double grace) {
    RunOptions o;
    o.seconds = seconds;
    o.cuts.push_back({marker, grace});
    return run_program(program, dir, o);
}

RunResult run_program(const std::string& program, const std::string& dir, const RunOptions& options) {
    RunResult r;
    TempDir io;
    const std::string out = io.path() + "/stdout", err = io.path() + "/stderr";
    // Spawned rather than forked: the test process may be large and
    // threaded, and a spawn copies none of its pages.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (options.discard_stdout)
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = 0;
    // The child inherits the file-size limit and the ignored SIGXFSZ; both
    // are put back at once.
    rlimit old_limit{};
    struct sigaction old_xfsz {};
    if (options.max_file_bytes > 0) {
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit lim = old_limit;
        lim.rlim_cur = static_cast<rlim_t>(options.max_file_bytes);
        setrlimit(RLIMIT_FSIZE, &lim);
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ign, &old_xfsz);
    }
    int rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
    if (options.max_file_bytes > 0) {
        setrlimit(RLIMIT_FSIZE, &old_limit);
        sigaction(SIGXFSZ, &old_xfsz, nullptr);
    }
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) throw std::runtime_error("cannot start " + program);
    timespec t0;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    int status = 0;
    double limit = options.seconds;
    const std::size_t ncut = options.cuts.size();
    std::vector<double> seen_at(ncut, -1.0);  // when each marker was seen
    std::vector<bool> lifted(ncut, false);    // its `until` was seen
    bool cut = false;
    double next_look = 0.0;  // when to look for the markers next
    for (;;) {
        pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) break;
        timespec t;
        clock_gettime(CLOCK_MONOTONIC, &t);
        double el = static_cast<double>(t.tv_sec - t0.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec - t0.tv_nsec);
        if (ncut > 0 && el >= next_look) {
            next_look = el + 0.01;
            const std::string log = read_text(out);
            limit = options.seconds;
            cut = false;
            for (std::size_t k = 0; k < ncut; ++k) {
                const Cut& c = options.cuts[k];
                if (seen_at[k] < 0.0 && log.find(c.marker) != std::string::npos) seen_at[k] = el;
                if (seen_at[k] >= 0.0 && !c.until.empty() && log.find(c.until) != std::string::npos) lifted[k] = true;
                if (seen_at[k] >= 0.0 && !lifted[k] && seen_at[k] + c.grace < limit) {
                    limit = seen_at[k] + c.grace;
                    cut = true;
                }
            }
        }
        if (el > limit) {
            kill(pid, cut ? options.cut_signal : SIGKILL);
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
