#include "support/subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // Standard input is an empty pipe, and a standard output that is thrown
    // away goes into a pipe this process drains: no system node (the null
    // device) is opened for the child.
    int in[2], sink[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    // Only the end this process reads does not wait.
    if (options.discard_stdout && (pipe2(sink, O_CLOEXEC) != 0 || fcntl(sink[0], F_SETFL, O_NONBLOCK) != 0))
        throw std::runtime_error("pipe");
    pid_t pid = 0;
    int rc = 0;
    if (options.max_file_bytes > 0) {
        // The limit is the child's own: it is set between fork and exec,
        // where only async-signal-safe calls are made.
        rlimit lim{};
        getrlimit(RLIMIT_FSIZE, &lim);
        lim.rlim_cur = static_cast<rlim_t>(options.max_file_bytes);
        pid = fork();
        if (pid == 0) {
            const int o = options.discard_stdout ? sink[1] : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0 ||
                chdir(dir.c_str()) != 0 || setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(127);
            execve(program.c_str(), argv, environ);
            _exit(127);
        }
        rc = pid < 0 ? errno : 0;
    } else {
        // Spawned rather than forked: the test process may be large and
        // threaded, and a spawn copies none of its pages.
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        if (options.discard_stdout)
            posix_spawn_file_actions_adddup2(&fa, sink[1], 1);
        else
            posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
        rc = posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
    }
    close(in[0]);
    close(in[1]);
    if (sink[1] >= 0) close(sink[1]);
    // Takes what the child has written into the pipe of a discarded output.
    const auto drain = [&] {
        char buf[4096];
        if (sink[0] >= 0)
            while (read(sink[0], buf, sizeof buf) > 0) {
            }
    };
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
        drain();
        // Short runs are looked at often, long ones less so.
        usleep(static_cast<useconds_t>(std::clamp(el * 0.05, 0.001, 0.02) * 1e6));
    }
    if (!r.timed_out) {
        if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    }
    if (sink[0] >= 0) close(sink[0]);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

std::string deliverable(const std::string& tag) { return std::string(CHANNEL_BINARY_DIR) + "/channel-" + tag; }

}  // namespace testsupport
