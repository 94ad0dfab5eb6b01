// Running a program on POSIX systems: fork, set up the child, execv; both output pipes
// are drained together with poll, so a child filling one of them never blocks.
#include "run_tool.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace cli_test {
namespace {

int fd_of(intptr_t handle) { return static_cast<int>(handle); }
pid_t pid_of(intptr_t handle) { return static_cast<pid_t>(handle); }

// In the child, where only async-signal-safe calls may be made: reports `what` on the
// standard error (the test sees it as output of the program) and ends the child.
[[noreturn]] void child_failed(const char* what) {
  const char prefix[] = "run_tool: cannot ";
  const iovec parts[2] = {{const_cast<char*>(prefix), sizeof prefix - 1},
                          {const_cast<char*>(what), strlen(what)}};
  const ssize_t ignored = writev(STDERR_FILENO, parts, 2);
  static_cast<void>(ignored);
  _exit(127);
}

void child_limit(int resource, long long bytes) {
  if (bytes < 0) return;
  const rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  if (setrlimit(resource, &lim) != 0) child_failed("set a resource limit");
}

// Appends what is ready on `fd` to `to`; false at the end of the stream.
bool drain(int fd, std::string& to) {
  char buf[4096];
  for (;;) {
    const ssize_t got = read(fd, buf, sizeof buf);
    if (got > 0) {
      to.append(buf, static_cast<size_t>(got));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

running_tool::running_tool(const std::string& program, const std::vector<std::string>& args,
                           const run_options& opts)
    : timeout_seconds_(opts.timeout_seconds) {
  // Everything the child needs is prepared here: after fork it may not allocate.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return;
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return;
  }
  if (opts.stdout_closed) {
    close(out[0]);  // before the fork, so that no process ever holds the reading end
    out[0] = -1;
  }

  const pid_t pid = fork();
  if (pid == 0) {
    // dup2 leaves the new descriptors open across exec; the pipes themselves close.
    if (dup2(out[1], STDOUT_FILENO) < 0 || dup2(err[1], STDERR_FILENO) < 0) _exit(127);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDIN_FILENO) < 0) child_failed("open /dev/null");
    if (!opts.cwd.empty() && chdir(opts.cwd.c_str()) != 0) child_failed("change folder");
    child_limit(RLIMIT_FSIZE, opts.file_size_limit);
    child_limit(RLIMIT_AS, opts.address_space_limit);
    if (opts.umask >= 0) umask(static_cast<mode_t>(opts.umask));
    if (opts.uid >= 0 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(opts.uid)) != 0 ||
                          setuid(static_cast<uid_t>(opts.uid)) != 0))
      child_failed("change the user");
    if (opts.dropped_capability >= 0 && prctl(PR_CAPBSET_DROP, opts.dropped_capability, 0, 0, 0) != 0)
      child_failed("drop a capability");
    // Ignored signals and the signal mask survive exec; a program must meet them as a
    // shell starts it.
    for (int sig : {SIGPIPE, SIGXFSZ, SIGINT, SIGTERM, SIGHUP}) signal(sig, SIG_DFL);
    if (opts.sigint_ignored) signal(SIGINT, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execv(program.c_str(), argv.data());
    child_failed("start the program");
  }

  close(out[1]);
  close(err[1]);
  if (pid < 0) {
    if (out[0] >= 0) close(out[0]);
    close(err[0]);
    return;
  }
  process_ = pid;
  pid_ = static_cast<unsigned long>(pid);
  out_ = out[0];
  err_ = err[0];
}

running_tool::~running_tool() {
  if (process_ >= 0 && !reaped_) {
    kill(pid_of(process_), SIGKILL);
    waitpid(pid_of(process_), nullptr, 0);
  }
  if (out_ >= 0) close(fd_of(out_));
  if (err_ >= 0) close(fd_of(err_));
}

bool running_tool::send_signal(int sig) {
  return process_ >= 0 && !reaped_ && kill(pid_of(process_), sig) == 0;
}

bool running_tool::wait_for_output(int timeout_seconds) {
  if (process_ < 0 || reaped_ || out_ < 0) return false;
  pollfd fd{fd_of(out_), POLLIN, 0};
  int ready = 0;
  while ((ready = poll(&fd, 1, timeout_seconds * 1000)) < 0 && errno == EINTR) {
  }
  // A pipe whose writer has closed is ready too, with nothing in it.
  int waiting = 0;
  return ready > 0 && ioctl(fd_of(out_), FIONREAD, &waiting) == 0 && waiting > 0;
}

run_result running_tool::wait() {
  run_result result;
  if (process_ < 0) {
    result.err = "run_tool: cannot start the program";
    return result;
  }

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::seconds(timeout_seconds_);
  pollfd fds[2] = {{fd_of(out_), POLLIN, 0}, {fd_of(err_), POLLIN, 0}};
  std::string* into[2] = {&result.out, &result.err};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (!result.timed_out && left.count() <= 0) {
      result.timed_out = true;
      kill(pid_of(process_), SIGKILL);  // its pipes close, which ends this loop
    }
    // poll skips entries with a negative descriptor.
    const int ready = poll(fds, 2, result.timed_out ? -1 : static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno != EINTR) break;
    for (int i = 0; i < 2 && ready > 0; ++i) {
      if (fds[i].fd >= 0 && fds[i].revents != 0 && !drain(fds[i].fd, *into[i])) fds[i].fd = -1;
    }
  }

  int status = 0;
  while (waitpid(pid_of(process_), &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

run_result run_tool(const std::string& program, const std::vector<std::string>& args,
                    const run_options& opts) {
  return running_tool(program, args, opts).wait();
}

}  // namespace cli_test
